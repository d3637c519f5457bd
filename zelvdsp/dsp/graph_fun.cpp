// The preview curves the editor draws for BOsc, VOsc, Ad, TsLFO and Test: each computes its
// node's shape from the instance's current values, with state of its own.
#include <cmath>
#include <string_view>

#include "sorvix_dsp/lfo.h"
#include "sorvix_dsp/oscillators.h"
#include "zelvdsp/dsp/node_block.h"
#include "zelvdsp/dsp/node_curves.h"
#include "zelvdsp/dsp/node_id.h"

namespace zelv {

namespace {

size_t param_index(NodeId id, std::string_view name) { return id.inp_param(name)->inp(); }

// A setting's value as the node reads it; 0 when the node has no value for it.
int64_t setting_value(GraphAtomData& data, const ParamId& p) {
    const auto atom = data.get(p.inp());
    return atom ? setting_in_range(*p.setting_def(), *atom) : 0;
}

// Two periods over 128 points.
GraphFun bosc_curve(NodeId id) {
    return [osc = sorvix::PolyBlepOscillator(0.0f), pw = param_index(id, "pw"),
            wtype = *id.inp_param("wtype")](GraphAtomData& data, bool init, float, float) mutable {
        constexpr float kFreq = 2.0f;
        constexpr float kIsrate = 1.0f / 128.0f;
        const int64_t wt = setting_value(data, wtype);
        const float width = data.get_denorm(pw);
        if (init) {
            osc = sorvix::PolyBlepOscillator(osc.init_phase());
            // Four whole periods settle the triangle's integrator; the phase ends where it began.
            if (wt == 1) {
                for (int k = 0; k < 256; ++k) osc.next_tri(kFreq, kIsrate);
            }
        }
        float v;
        switch (wt) {
            case 0: v = osc.next_sin(kFreq, kIsrate); break;
            case 1: v = osc.next_tri(kFreq, kIsrate); break;
            case 2: v = osc.next_saw(kFreq, kIsrate); break;
            default: v = osc.next_pulse(kFreq, kIsrate, width); break;
        }
        return (v + 1.0f) * 0.5f * 0.9f + 0.05f;
    };
}

// One period over 128 points, without oversampling.
GraphFun vosc_curve(NodeId id) {
    return [osc = sorvix::VPSOscillator(0.0f), d_idx = param_index(id, "d"),
            v_idx = param_index(id, "v"), vs_idx = param_index(id, "vs"),
            damt_idx = param_index(id, "damt"),
            dist = *id.inp_param("dist")](GraphAtomData& data, bool init, float, float) mutable {
        const float d = clampf(data.get_denorm(d_idx), 0.0f, 1.0f);
        const float v = clampf(data.get_denorm(v_idx), 0.0f, 1.0f);
        const float vs = clampf(data.get_denorm(vs_idx), 0.0f, 20.0f);
        const float a = clampf(data.get_denorm(damt_idx), 0.0f, 1.0f);
        const int64_t dt = setting_value(data, dist);
        if (init) osc = sorvix::VPSOscillator(osc.init_phase());
        const float s =
            vosc_sample(osc, 1.0f, 1.0f / 128.0f, d, vosc_vertical_point(d, v, vs), dt, a);
        return (s + 1.0f) * 0.5f;
    };
}

// The attack takes the first half of the plot at most, the decay the next half.
GraphFun ad_curve(NodeId id) {
    return
        [atk = param_index(id, "atk"), dcy = param_index(id, "dcy"), ashp = param_index(id, "ashp"),
         dshp = param_index(id, "dshp")](GraphAtomData& data, bool, float x, float xn) {
            const float a = 0.5f * data.get_norm(atk);
            const float d = 0.5f * data.get_norm(dcy);
            const float sa = data.get_denorm(ashp);
            const float sd = data.get_denorm(dshp);
            if (x <= a) {
                // The point just before the peak is drawn at the peak.
                if (xn > a) return 1.0f;
                if (a < 0.0001f) return 0.0f;
                return ad_shape(1.0f - (a - x) / a, sa);
            }
            if (d >= x - a && d >= 0.0001f) return ad_shape((d - (x - a)) / d, sd);
            return 0.0f;
        };
}

// 160 points; the shortest time shows five periods, the longest one.
GraphFun tslfo_curve(NodeId id) {
    return [lfo = sorvix::TriSawLFO(0.0), time = param_index(id, "time"),
            rev = param_index(id, "rev")](GraphAtomData& data, bool init, float, float) mutable {
        if (init) {
            lfo = sorvix::TriSawLFO(0.0);
            lfo.set_sample_rate(160.0);
            const float h = std::sqrt(data.get_norm(time));
            lfo.set((1.0f - h) * 5.0f + h, data.get_norm(rev));
        }
        return static_cast<float>(lfo.next());
    };
}

}  // namespace

std::optional<GraphFun> NodeId::graph_fun() const {
    if (!has_graph_fun()) return std::nullopt;
    switch (type_) {
        case NodeType::BOsc: return bosc_curve(*this);
        case NodeType::VOsc: return vosc_curve(*this);
        case NodeType::Ad: return ad_curve(*this);
        case NodeType::TsLFO: return tslfo_curve(*this);
        case NodeType::Test:
            return GraphFun([](GraphAtomData&, bool, float x, float) { return x; });
        default: return std::nullopt;
    }
}

}  // namespace zelv
