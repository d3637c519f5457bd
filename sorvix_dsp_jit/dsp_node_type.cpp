// Defaults of the node-type interface and the library registry.
#include "sorvix_dsp_jit/dsp_node_type.h"

namespace sorvix::jit {

std::optional<SignatureBit> signature_bit_from_char(char c) {
    switch (c) {
        case 'v': return SignatureBit::Value;
        case 'D': return SignatureBit::DSPStatePtr;
        case 'S': return SignatureBit::NodeStatePtr;
        case 'M': return SignatureBit::OutputPtr;
        // An unknown character is reported as none, leaving the caller to decide whether that is
        // an error.
        default: return std::nullopt;
    }
}

// Counts names from index 0 up to the first none, so a type must number its inputs without gaps
// and must return none at some index.
size_t DSPNodeType::input_count() const {
    size_t i = 0;
    while (input_names(i)) ++i;
    return i;
}

size_t DSPNodeType::output_count() const {
    size_t i = 0;
    while (output_names(i)) ++i;
    return i;
}

bool DSPNodeType::is_stateful() const {
    for (size_t i = 0;; ++i) {
        const auto bit = signature(i);
        // The first none ends the signature; for "vS" the walk returns true at index 1.
        if (!bit) return false;
        if (*bit == SignatureBit::NodeStatePtr) return true;
    }
}

void DSPNodeTypeLibrary::add(DSPNodeTypeRef type) {
    // The list takes a copy and the name is read out before the last line moves the reference
    // away.
    types.push_back(type);
    std::string name(type->name());
    by_name.insert_or_assign(std::move(name), std::move(type));
}

}  // namespace sorvix::jit
