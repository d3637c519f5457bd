// How a node type's preview curve reads the current values of the node instance it is drawn for,
// and the curve itself. GUI side only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "zelvdsp/dsp/satom.h"

namespace zelv {

// Implemented by the editor's graph model over the locked matrix. Parameter indices are those of
// the node's ParamIds: signal inputs first, then settings.
class GraphAtomData {
public:
    virtual ~GraphAtomData() = default;
    // None when the index names no parameter of the node.
    virtual std::optional<SAtom> get(size_t param_idx) = 0;
    virtual float get_denorm(size_t param_idx) = 0;
    virtual float get_norm(size_t param_idx) = 0;
    virtual float get_phase() = 0;
    virtual float get_led() = 0;
};

// A preview curve with state of its own: (data, init, x, xn) -> y, y meant for 0..1. The caller
// walks x from 0 to 1 over the plot's points, init true at the first one, xn the next point's x.
using GraphFun = std::move_only_function<float(GraphAtomData& data, bool init, float x, float xn)>;

}  // namespace zelv
