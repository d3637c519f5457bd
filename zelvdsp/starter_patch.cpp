/*
 * Places three cells in neighbouring columns, each output 0 feeding the next cell's third input,
 * then sets the amplifier's gain.
 */
#include "zelvdsp/starter_patch.h"

#include <optional>

namespace zelv {

void place_starter_patch(Matrix& m) {
    constexpr auto none = std::nullopt;
    m.place(0, 1, Cell::empty(NodeId(NodeType::Sin)).out(0, none, none));
    m.place(1, 0, Cell::empty(NodeId(NodeType::Amp)).out(0, none, none).input(none, none, 0));
    m.place(2, 0, Cell::empty(NodeId(NodeType::Out)).input(none, none, 0));
    // The lookup result is dereferenced unchecked, so Amp must keep a parameter named "gain".
    const ParamId gain = *NodeId(NodeType::Amp).inp_param("gain");
    m.set_param(gain, SAtom::param(gain.norm(0.06f)));
}

}  // namespace zelv
