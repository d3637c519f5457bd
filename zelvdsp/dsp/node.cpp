// Dispatch of block processing and sample-rate changes to the node states.
#include "zelvdsp/dsp/node.h"

#include <type_traits>
#include <utility>

#include "zelvdsp/dsp/node_block.h"

namespace zelv {

namespace {

// Compares each state's own `type` with its position in the variant. Node::type() casts the
// variant index to a NodeType, so two swapped alternatives would make nodes report each other's
// type.
template <size_t... I>
constexpr bool states_in_type_order(std::index_sequence<I...>) {
    return ((static_cast<size_t>(std::variant_alternative_t<I, Node::State>::type) == I) && ...);
}
static_assert(states_in_type_order(std::make_index_sequence<NODE_TYPE_COUNT>{}));

}  // namespace

void Node::set_sample_rate(float srate) {
    std::visit(
        [srate](auto& s) {
            // States without a rate, such as Amp, compile to an empty branch.
            if constexpr (requires { s.set_sample_rate(srate); }) s.set_sample_rate(srate);
        },
        state_);
}

void Node::process(size_t nframes, const AudioIoContext& ctx, NodeExecContext& ectx,
                   NodePortContext nctx, std::span<const SAtom> atoms,
                   std::span<const ProcBuf> inputs, std::span<ProcBuf> outputs, LedPhaseVals led) {
    if (is_nop() || nframes == 0) return;
    const NodeTypeDef& def = node_type_def(type());
    if (nframes > kBlockLen) contract_broken("Node::process: block longer than 128 frames");
    // Longer slices pass. This must precede the loops below, which index up to the definition's
    // counts.
    if (inputs.size() < def.inputs.size() || atoms.size() < def.settings.size() ||
        outputs.size() < def.outputs.size()) {
        contract_broken("Node::process: port slices shorter than the node type's ports");
    }
    for (size_t k = 0; k < def.inputs.size(); ++k) {
        if (inputs[k].is_null()) contract_broken("Node::process: input without a buffer");
    }
    for (size_t k = 0; k < def.outputs.size(); ++k) {
        if (outputs[k].is_null()) contract_broken("Node::process: output without a buffer");
    }
    const NodeBlock b{def, nframes, ctx, ectx, nctx, atoms, inputs, outputs, led};
    std::visit(
        [&b](auto& s) {
            // Only Nop declares no process, and it has returned above. A state whose process took
            // other arguments would still compile here and silently render nothing.
            if constexpr (requires { s.process(b); }) s.process(b);
        },
        state_);
}

}  // namespace zelv
