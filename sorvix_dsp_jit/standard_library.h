// The nine node types every code engine offers to compiled code: sine, division with remainder,
// accumulator, phase oscillator, shared atom access and two sample-and-hold variants.
#pragma once

#include "sorvix_dsp_jit/dsp_node_type.h"

namespace sorvix::jit {

// A node type described by fixed tables: its signature text ("vvSr": two values, the instance
// state, a return value), its input and output names and its native function.
class TableNodeType : public DSPNodeType {
public:
    struct Desc {
        std::string_view name;
        std::string_view documentation;
        std::string_view signature;
        std::vector<std::string_view> inputs;
        std::vector<std::string_view> outputs;
        const void* function;
    };

    explicit TableNodeType(Desc desc) : desc_(std::move(desc)) {}

    std::string_view name() const override { return desc_.name; }
    std::string_view documentation() const override { return desc_.documentation; }
    std::optional<std::string_view> input_names(size_t index) const override;
    std::optional<std::string_view> output_names(size_t index) const override;
    std::optional<size_t> input_index_by_name(std::string_view name) const override;
    std::optional<size_t> output_index_by_name(std::string_view name) const override;
    size_t input_count() const override { return desc_.inputs.size(); }
    size_t output_count() const override { return desc_.outputs.size(); }
    const void* function_ptr() const override { return desc_.function; }
    std::optional<SignatureBit> signature(size_t index) const override;
    bool has_return_value() const override;

private:
    Desc desc_;
};

// A new library holding the nine standard types in their fixed order.
DSPNodeTypeLibraryRef get_standard_library();

}  // namespace sorvix::jit
