// One node run outside the engine, for tests and benchmarks: its own input, setting and output
// buffers, LED and phase cells, host outputs and execution context. Inputs and settings start at
// their defaults; everything is addressed by port name.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/panic.h"
#include "zelvdsp/dsp/node.h"
#include "zelvdsp/dsp/node_table.h"

namespace zelv {

class NodeRig {
public:
    explicit NodeRig(NodeId id, float srate = 44100.0f)
        : id_(id), def_(node_type_def(id.type())), ectx_(std::make_unique<NodeExecContext>()) {
        auto made = node_factory(id);
        if (made) node_ = std::move(made->second);
        in_bufs_.resize(def_.inputs.size());
        out_bufs_.resize(def_.outputs.size());
        for (size_t k = 0; k < def_.inputs.size(); ++k) {
            in_handles_.push_back(in_bufs_[k].handle());
            in_handles_.back().fill(id.inp_param(def_.inputs[k].name)->norm_def());
        }
        for (size_t k = 0; k < def_.settings.size(); ++k) {
            atoms_.push_back(id.inp_param(def_.settings[k].name)->as_atom_def());
        }
        for (const OwnedProcBuf& b : out_bufs_) out_handles_.push_back(b.handle());
        set_sample_rate(srate);
    }

    NodeId id() const { return id_; }
    Node& node() { return node_; }
    NodeExecContext& ectx() { return *ectx_; }
    NodePortContext& ports() { return ports_; }

    void set_sample_rate(float srate) {
        ectx_->set_sample_rate(srate);
        node_.set_sample_rate(srate);
    }

    // Every frame of the input gets the normalised value.
    NodeRig& set(std::string_view input, float norm) {
        in_handles_[in_idx(input)].fill(norm);
        return *this;
    }
    // The input's frames for the next block, to be written by the caller.
    std::span<float, kBlockLen> input(std::string_view name) {
        return std::span<float, kBlockLen>(in_handles_[in_idx(name)].data(), kBlockLen);
    }
    NodeRig& set_atom(std::string_view setting, SAtom value) {
        for (size_t k = 0; k < def_.settings.size(); ++k) {
            if (def_.settings[k].name == setting) {
                atoms_[k] = std::move(value);
                return *this;
            }
        }
        fail("no such setting");
    }
    NodeRig& set_setting(std::string_view setting, int64_t v) {
        return set_atom(setting, SAtom::setting(v));
    }
    // Marks the input as fed by an edge.
    NodeRig& connect(std::string_view input) {
        ports_.in_connected |= uint64_t{1} << in_idx(input);
        return *this;
    }

    void run(size_t nframes) {
        last_n_ = nframes;
        AudioIoContext io;
        io.nframes = nframes;
        io.output = {std::span<float>(host_out_[0].data(), nframes),
                     std::span<float>(host_out_[1].data(), nframes)};
        node_.process(nframes, io, *ectx_, ports_, atoms_, in_handles_, out_handles_,
                      LedPhaseVals{(*cells_)[0], (*cells_)[1]});
    }

    // The output's frames of the last block.
    std::span<const float> out(std::string_view name) const {
        for (size_t k = 0; k < def_.outputs.size(); ++k) {
            if (def_.outputs[k] == name) return {out_handles_[k].data(), last_n_};
        }
        fail("no such output");
    }
    // The output's whole buffer, also frames the last block did not reach.
    std::span<float, kBlockLen> out_buffer(std::string_view name) {
        for (size_t k = 0; k < def_.outputs.size(); ++k) {
            if (def_.outputs[k] == name)
                return std::span<float, kBlockLen>(out_handles_[k].data(), kBlockLen);
        }
        fail("no such output");
    }
    // Runs blocks of `block` frames (inputs as they stand) and collects one output.
    std::vector<float> render(std::string_view output, size_t frames, size_t block = kBlockLen) {
        std::vector<float> r;
        r.reserve(frames);
        while (r.size() < frames) {
            const size_t n = std::min(block, frames - r.size());
            run(n);
            const auto o = out(output);
            r.insert(r.end(), o.begin(), o.end());
        }
        return r;
    }
    std::span<const float> host_out(size_t ch) const { return {host_out_[ch].data(), last_n_}; }

    float led() const { return (*cells_)[0].get(); }
    float phase() const { return (*cells_)[1].get(); }
    void set_led(float v) { (*cells_)[0].set(v); }
    void set_phase(float v) { (*cells_)[1].set(v); }

private:
    [[noreturn]] static void fail(const char* what) { zv::panic(what); }
    size_t in_idx(std::string_view name) const {
        for (size_t k = 0; k < def_.inputs.size(); ++k) {
            if (def_.inputs[k].name == name) return k;
        }
        fail("no such input");
    }

    NodeId id_;
    const NodeTypeDef& def_;
    Node node_;
    std::unique_ptr<NodeExecContext> ectx_;
    NodePortContext ports_;
    std::vector<OwnedProcBuf> in_bufs_;
    std::vector<ProcBuf> in_handles_;
    std::vector<SAtom> atoms_;
    std::vector<OwnedProcBuf> out_bufs_;
    std::vector<ProcBuf> out_handles_;
    std::array<std::array<float, kBlockLen>, 2> host_out_{};
    // Apart, so that a rig can be moved.
    std::unique_ptr<std::array<sorvix::AtomicFloat, 2>> cells_ =
        std::make_unique<std::array<sorvix::AtomicFloat, 2>>();
    size_t last_n_ = 0;
};

}  // namespace zelv
