// The DSP block set: fixed blocks the compiler gives a meaning by name, and one block type per
// node type of the code engine's library, which compiles to a call of that node type.
#include "zelvdsp/velmor/dsp_block_set.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace zelv {

namespace {

// The row count is taken as given, not worked out from the ports. Tree generation looks at inputs
// only in rows 0 to rows - 1, so rows must cover the longer port list. The texts are copied, so
// the views need not outlive the call.
BlockType block_type(std::string_view category, std::string_view name, uint64_t rows,
                     PortList inputs, PortList outputs, uint64_t area_count,
                     BlockUserInput user_input, std::string_view description, uint64_t color) {
    BlockType t;
    t.category = category;
    t.name = name;
    t.rows = rows;
    t.inputs = std::move(inputs);
    t.outputs = std::move(outputs);
    t.area_count = area_count;
    t.user_input = user_input;
    t.description = description;
    t.color = color;
    return t;
}

void define_fixed_types(BlockLanguage& lang) {
    const std::string u;  // a port without a name
    constexpr auto kNone = BlockUserInput::None;
    lang.define(block_type("literals", "zero", 1, {}, {u}, 0, kNone, "The 0.0 value", 1));
    lang.define(block_type("literals", "π", 1, {}, {u}, 0, kNone, "The PI number", 1));
    lang.define(block_type("literals", "2π", 1, {}, {u}, 0, kNone, "2 * PI == TAU", 1));
    lang.define(block_type("literals", "value", 1, {}, {u}, 0, BlockUserInput::Float,
                           "A literal value, typed in by the user.", 1));
    lang.define(
        block_type("routing", "->", 1, {u}, {u}, 0, kNone, "Forwards the value one block", 6));
    // The input sits in row 0 and the outputs in rows 0 and 1, so the block needs two rows for a
    // single value.
    lang.define(block_type("routing", "->2", 2, {u}, {u, u}, 0, kNone,
                           "Forwards the value one block and sends it to multiple destinations",
                           6));
    lang.define(block_type("routing", "->3", 3, {u}, {u, u, u}, 0, kNone,
                           "Forwards the value one block and sends it to multiple destinations",
                           6));
    // With no outputs, nothing can read from this block. The variable's name is the user input,
    // which ends up as the block's label.
    lang.define(block_type("variables", "set", 1, {u}, {}, 0, BlockUserInput::Identifier,
                           "Stores into a variable", 2));
    lang.define(block_type("variables", "get", 1, {}, {u}, 0, BlockUserInput::Identifier,
                           "Loads a variable", 12));
    lang.define(block_type(
        "variables", "if", 1, {u}, {u}, 2, kNone,
        "Divides the controlflow based on a true (>= 0.5) or false (< 0.5) input value.", 0));
    // "-" and "/" name their inputs, so the compiler takes "a" and "b" by name, not by row.
    for (std::string_view op : {"+", "-", "*", "/"}) {
        // Swapping the operands changes a difference or a quotient, but not a sum or a product.
        const bool named = op == "-" || op == "/";
        PortList inputs = named ? PortList{"a", "b"} : PortList{u, u};
        lang.define(block_type("arithmetics", op, 2, std::move(inputs), {u}, 0, kNone,
                               "A binary arithmetics operation", 4));
    }
}

// Names from index 0 up to the first index without one.
template <class NameAt>
PortList port_names(NameAt&& name_at) {
    PortList ports;
    // The callback must give nothing at some index, as that is the only way out of the loop.
    for (size_t i = 0;; ++i) {
        std::optional<std::string_view> name = name_at(i);
        if (!name) return ports;
        ports.emplace_back(std::string(*name));
    }
}

// The block is as tall as its longer side: a node with 2 inputs and 1 output takes 2 rows. Whether
// the node is stateful decides both the category and the color.
BlockType node_block_type(const sorvix::jit::DSPNodeType& node) {
    const bool stateful = node.is_stateful();
    return block_type(stateful ? "nodes" : "functions", node.name(),
                      std::max<uint64_t>(node.input_count(), node.output_count()),
                      port_names([&](size_t i) { return node.input_names(i); }),
                      port_names([&](size_t i) { return node.output_names(i); }), 0,
                      BlockUserInput::None, node.documentation(), stateful ? 8 : 16);
}

// The size is written out, so it has to change with the list: an extra name would not compile, and
// a missing one would leave an empty entry that is then defined as an identifier.
constexpr std::array<std::string_view, 10> kIdentifiers = {
    "in1", "in2", "israte", "srate", "alpha", "beta", "delta", "gamma", "&sig1", "&sig2"};

}  // namespace

BlockLanguageRef setup_zvdsp_block_language(sorvix::jit::DSPNodeTypeLibraryRef library) {
    auto lang = std::make_shared<BlockLanguage>();
    // The fixed types go in first. Since define() replaces a type of the same name, a library node
    // named like a fixed block takes that block's place.
    define_fixed_types(*lang);
    {
        // The inner braces end the borrow as soon as the node types have been turned into block
        // types.
        auto lib = library.borrow();
        (void)lib->for_each<std::monostate>(
            [&](const sorvix::jit::DSPNodeTypeRef& node) -> std::expected<void, std::monostate> {
                // This callback never returns an error, so the result of the loop carries nothing
                // and is dropped.
                lang->define(node_block_type(*node));
                return {};
            });
    }
    // Identifiers are kept in a map apart from the types, so a name may appear in both without a
    // clash.
    for (std::string_view id : kIdentifiers) lang->define_identifier(id);
    return lang;
}

}  // namespace zelv
