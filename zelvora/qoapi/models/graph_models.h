// The display widgets' models over the shared matrix: a node's preview curve, the signal
// monitor's min/max trace, a Scope node's buffers and a key-mask setting. Each matrix read takes
// the matrix lock for that one call.
#pragma once

#include <memory>
#include <optional>

#include "zelvdsp/dsp/graph_atom_data.h"
#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/scope_handle.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/graph.h"
#include "zelvtk/widgets/octave_keys.h"

namespace zelvora::qoapi {

using zelv::MatrixRef;

// What a preview curve reads of one node.
class NodeGraphAtomData final : public zelv::GraphAtomData {
public:
    NodeGraphAtomData(MatrixRef matrix, zelv::NodeId node)
        : matrix_(std::move(matrix)), node_(node) {}
    std::optional<zelv::SAtom> get(size_t param_idx) override;
    float get_denorm(size_t param_idx) override;
    float get_norm(size_t param_idx) override;
    float get_phase() override;
    float get_led() override;

private:
    MatrixRef matrix_;
    zelv::NodeId node_;
};

class NodeGraphModel final : public zelvtk::GraphModel {
public:
    NodeGraphModel(MatrixRef matrix, zelv::NodeId node);
    uint64_t get_generation() override;
    double f(bool init, double x, double x_next) override;
    std::optional<double> vline1_pos() override { return std::nullopt; }
    std::optional<double> vline2_pos() override { return std::nullopt; }

private:
    MatrixRef matrix_;
    NodeGraphAtomData atom_data_;
    std::optional<zelv::GraphFun> graph_fun_;
};

// One of the six monitored signals of the monitored cell: 0 top, 1 top-left, 2 bottom-left (the
// inputs in1..in3), 3 top-right, 4 bottom-right, 5 bottom (the outputs out1..out3).
class MonitorMinMaxData final : public zelvtk::GraphMinMaxModel {
public:
    MonitorMinMaxData(MatrixRef matrix, size_t index) : matrix_(std::move(matrix)), index_(index) {}
    // False while the monitored cell has no port on this edge; without the matrix lock the
    // previous read stands.
    bool read(std::span<std::pair<float, float>> pairs) override;
    // No text while there is no signal.
    size_t fmt_val(std::span<char> buf) override;
    uint64_t get_generation() override { return 0; }

private:
    MatrixRef matrix_;
    size_t index_;
    bool shown_ = false;
    float min_ = 0.0f, max_ = 0.0f, avg_ = 0.0f, last_ = 0.0f;
};

// Reads the Scope node's buffers without the matrix lock: the audio thread writes them lock-free.
class ScopeData final : public zelvtk::ScopeModel {
public:
    ScopeData(MatrixRef matrix, zelv::NodeId node);
    // Takes the node's scope handle (instance 0's when that instance has none).
    void set_node_id(zelv::NodeId node);

    size_t signal_count() override { return 3; }
    size_t signal_len() override { return zelv::ScopeHandle::kLen; }
    std::pair<float, float> get(size_t signal, size_t index) override {
        return handle_->read(signal, index);
    }
    std::pair<float, float> get_offs_gain(size_t signal) override {
        return handle_->get_offs_gain(signal);
    }
    std::optional<float> get_threshold() override { return handle_->get_threshold(); }
    bool is_active(size_t signal) override { return handle_->is_active(signal); }
    size_t fmt_val(size_t signal, std::span<char> buf) override;

private:
    MatrixRef matrix_;
    std::shared_ptr<zelv::ScopeHandle> handle_;
    zelv::NodeId node_;
};

// A setting edited as a key mask.
class OctaveKeysNodeData final : public zelvtk::OctaveKeysModel {
public:
    OctaveKeysNodeData(MatrixRef matrix, zelv::ParamId param)
        : matrix_(std::move(matrix)), param_(param), node_(param.node_id()) {}
    uint64_t key_mask() override;
    double phase_value() override;
    uint64_t get_generation() override;
    void change(uint64_t mask) override;

private:
    MatrixRef matrix_;
    zelv::ParamId param_;
    zelv::NodeId node_;
};

}  // namespace zelvora::qoapi
