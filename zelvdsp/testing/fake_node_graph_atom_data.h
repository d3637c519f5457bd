// A stand-in for the editor's graph model, for tests: the preview curve of one node reads its
// values from a shared matrix, locking the matrix's mutex for every call, so a curve must be
// evaluated while the caller does not hold that mutex.
#pragma once

#include <mutex>
#include <optional>

#include "zelvdsp/dsp/graph_atom_data.h"
#include "zelvdsp/matrix.h"

namespace zelv {

class FakeNodeGraphAtomData final : public GraphAtomData {
public:
    FakeNodeGraphAtomData(std::mutex& mutex, Matrix& matrix, NodeId node)
        : mutex_(mutex), matrix_(matrix), node_(node) {}

    std::optional<SAtom> get(size_t param_idx) override {
        std::lock_guard lock(mutex_);
        return value(param_idx);
    }
    float get_norm(size_t param_idx) override {
        std::lock_guard lock(mutex_);
        const auto v = value(param_idx);
        return v ? v->f() : 0.0f;
    }
    float get_denorm(size_t param_idx) override {
        std::lock_guard lock(mutex_);
        const auto p = node_.param_by_idx(param_idx);
        const auto v = value(param_idx);
        return p && v ? p->denorm(v->f()) : 0.0f;
    }
    float get_phase() override {
        std::lock_guard lock(mutex_);
        return matrix_.phase_value_for(node_);
    }
    float get_led() override {
        std::lock_guard lock(mutex_);
        return matrix_.led_value_for(node_);
    }

private:
    std::optional<SAtom> value(size_t param_idx) const {
        const auto p = node_.param_by_idx(param_idx);
        if (!p) return std::nullopt;
        return matrix_.get_param(*p);
    }

    std::mutex& mutex_;
    Matrix& matrix_;
    NodeId node_;
};

}  // namespace zelv
