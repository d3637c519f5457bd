// A settable stand-in for the editor's graph model, for tests of the preview curves: it answers
// like the real one over a matrix holding the given parameter values.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>

#include "zelvdsp/dsp/graph_atom_data.h"
#include "zelvdsp/dsp/node_id.h"

namespace zelv {

class FakeGraphAtomData final : public GraphAtomData {
public:
    // Every parameter of the node starts at its default.
    explicit FakeGraphAtomData(NodeId node) : node_(node) {
        for (size_t i = 0; auto p = node_.param_by_idx(i); ++i) values_[i] = p->as_atom_def();
    }

    // By parameter name; a name the node does not have is ignored.
    FakeGraphAtomData& set(std::string_view name, SAtom value) {
        for (size_t i = 0; auto p = node_.param_by_idx(i); ++i) {
            if (p->name() == name) values_[i] = value;
        }
        return *this;
    }
    void set_phase(float v) { phase_ = v; }
    void set_led(float v) { led_ = v; }

    std::optional<SAtom> get(size_t param_idx) override {
        const auto it = values_.find(param_idx);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    float get_norm(size_t param_idx) override {
        const auto v = get(param_idx);
        return v ? v->f() : 0.0f;
    }
    float get_denorm(size_t param_idx) override {
        const auto p = node_.param_by_idx(param_idx);
        const auto v = get(param_idx);
        return p && v ? p->denorm(v->f()) : 0.0f;
    }
    float get_phase() override { return phase_; }
    float get_led() override { return led_; }

private:
    NodeId node_;
    std::map<size_t, SAtom> values_;
    float phase_ = 0.0f;
    float led_ = 0.0f;
};

}  // namespace zelv
