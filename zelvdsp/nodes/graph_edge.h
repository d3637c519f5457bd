// One connection of the node graph: an output port feeding an input port.
#pragma once

#include <cstdint>

#include "zelvdsp/dsp/node_id.h"

namespace zelv {

// One connection derived from two adjacent cells.
struct Edge {
    NodeId from;
    uint8_t from_out = 0;
    NodeId to;
    uint8_t to_in = 0;
    bool operator==(const Edge&) const = default;
};

}  // namespace zelv
