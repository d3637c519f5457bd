/*
 * Compares the language that setup_zvdsp_block_language builds with a hand-written table of
 * expected block types. The main test goes both ways: it looks up each table row in the language,
 * then looks up each listed type in the table, so a missing, changed or extra type fails. Further
 * tests cover the identifiers, the output lookups and a library with one hand-made node type. The
 * last test hands the language to a BlockFun and checks that placed blocks take their height and
 * sub-areas from it.
 */
#include "zelvdsp/velmor/dsp_block_set.h"

#include "sorvix_dsp_jit/standard_library.h"
#include "zelvdsp/velmor/block_fun.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zelv;
using sorvix::jit::DSPNodeTypeLibrary;
using sorvix::jit::DSPNodeTypeLibraryRef;
using UI = BlockUserInput;

const std::string u;  // a port without a name

// One expected block type. The fields mirror those of BlockType, so the first test can compare
// them one by one.
struct TypeCase {
    const char* category;
    const char* name;
    // Height in cells. In this table it equals the larger of the two port counts: "/" has two
    // inputs and one output and is 2 high, "->3" has one input and three outputs and is 3 high.
    uint64_t rows;
    PortList inputs;
    PortList outputs;
    // Number of sub-areas a placed block brings along; in this table only "if" has them, one for
    // each branch.
    uint64_t area_count;
    UI user_input;
    const char* description;  // null: the node type's documentation
    uint64_t color;
};

// The order of the rows is free, because the tests search by name. A type added to the fixed set
// or to the standard library needs a row here, or the size comparison fails.
std::vector<TypeCase> standard_block_set() {
    const char* kFwd = "Forwards the value one block and sends it to multiple destinations";
    const char* kArith = "A binary arithmetics operation";
    return {
        {"literals", "zero", 1, {}, {u}, 0, UI::None, "The 0.0 value", 1},
        {"literals", "π", 1, {}, {u}, 0, UI::None, "The PI number", 1},
        {"literals", "2π", 1, {}, {u}, 0, UI::None, "2 * PI == TAU", 1},
        {"literals",
         "value",
         1,
         {},
         {u},
         0,
         UI::Float,
         "A literal value, typed in by the user.",
         1},
        {"routing", "->", 1, {u}, {u}, 0, UI::None, "Forwards the value one block", 6},
        {"routing", "->2", 2, {u}, {u, u}, 0, UI::None, kFwd, 6},
        {"routing", "->3", 3, {u}, {u, u, u}, 0, UI::None, kFwd, 6},
        {"variables", "set", 1, {u}, {}, 0, UI::Identifier, "Stores into a variable", 2},
        {"variables", "get", 1, {}, {u}, 0, UI::Identifier, "Loads a variable", 12},
        {"variables",
         "if",
         1,
         {u},
         {u},
         2,
         UI::None,
         "Divides the controlflow based on a true (>= 0.5) or false (< 0.5) input value.",
         0},
        {"arithmetics", "+", 2, {u, u}, {u}, 0, UI::None, kArith, 4},
        {"arithmetics", "-", 2, {"a", "b"}, {u}, 0, UI::None, kArith, 4},
        {"arithmetics", "*", 2, {u, u}, {u}, 0, UI::None, kArith, 4},
        {"arithmetics", "/", 2, {"a", "b"}, {u}, 0, UI::None, kArith, 4},
        {"functions", "sin", 1, {u}, {u}, 0, UI::None, nullptr, 16},
        {"nodes", "accum", 2, {"input", "reset"}, {"sum"}, 0, UI::None, nullptr, 8},
        {"functions", "/%", 2, {"a", "b"}, {"div", "rem"}, 0, UI::None, nullptr, 16},
        {"nodes", "phase", 2, {"freq", "reset"}, {"phase"}, 0, UI::None, nullptr, 8},
        {"functions", "atomw", 2, {"index", "value"}, {"value"}, 0, UI::None, nullptr, 16},
        {"functions", "atomr", 1, {"index"}, {"value"}, 0, UI::None, nullptr, 16},
        {"functions", "atomr~", 1, {"index"}, {"value"}, 0, UI::None, nullptr, 16},
        {"nodes", "s&h", 2, {"input", "set"}, {"value"}, 0, UI::None, nullptr, 8},
        {"nodes", "s&h~", 2, {"input", "set"}, {"value"}, 0, UI::None, nullptr, 8},
    };
}

TEST(DspBlockSet, DefinesTheFixedTypesAndOneTypePerNodeType) {
    DSPNodeTypeLibraryRef lib = sorvix::jit::get_standard_library();
    BlockLanguageRef lang = setup_zvdsp_block_language(lib);
    const auto cases = standard_block_set();
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed lookup gives null, so the assertion has to stop the test before the fields are
        // read.
        const BlockType* t = lang->get_type(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->category, c.category);
        EXPECT_EQ(t->name, c.name);
        EXPECT_EQ(t->rows, c.rows);
        EXPECT_EQ(t->inputs, c.inputs);
        EXPECT_EQ(t->outputs, c.outputs);
        EXPECT_EQ(t->area_count, c.area_count);
        EXPECT_EQ(t->user_input, c.user_input);
        if (c.description != nullptr) {
            EXPECT_EQ(t->description, c.description);
        } else {
            // Node types take their text from the library itself, so rewording the documentation
            // there does not break this test. The at() call throws when the library lacks the
            // name, which also fails the test.
            EXPECT_EQ(t->description, lib.borrow()->by_name.at(c.name)->documentation());
        }
        EXPECT_EQ(t->color, c.color);
    }

    // 14 fixed types and the 9 of the standard library, nothing else.
    auto list = lang->get_type_list();
    // Equal sizes close the gap left by the loop above, which would not notice an additional type.
    // The search below then shows that each listed name belongs to a table row.
    ASSERT_EQ(list.size(), cases.size());
    for (const auto& entry : list) {
        const auto it = std::find_if(cases.begin(), cases.end(),
                                     [&](const TypeCase& c) { return entry.name == c.name; });
        ASSERT_NE(it, cases.end()) << entry.name;
        EXPECT_EQ(entry.category, it->category) << entry.name;
        EXPECT_EQ(entry.user_input, it->user_input) << entry.name;
    }
}

// The identifiers are pairs of a name and a copy of it, and both halves must agree.
TEST(DspBlockSet, DefinesTheTenIdentifiersAndReleasesTheLibrary) {
    DSPNodeTypeLibraryRef lib = sorvix::jit::get_standard_library();
    BlockLanguageRef lang = setup_zvdsp_block_language(lib);
    std::vector<std::string> ids;
    for (const auto& [name, copy] : lang->identifiers()) {
        EXPECT_EQ(name, copy);
        ids.push_back(name);
    }
    std::vector<std::string> expected = {"in1",  "in2",   "israte", "srate", "alpha",
                                         "beta", "delta", "gamma",  "&sig1", "&sig2"};
    // Only the expected names are sorted, so the test also requires identifiers() to iterate in
    // ascending order. The '&' character sorts before the letters, which puts "&sig1" and "&sig2"
    // first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The language is still alive here, so a count of 1 shows that it kept no reference to the
    // library; the local variable is the sole owner.
    EXPECT_EQ(lib.use_count(), 1);
}

// An output index starts at 0 and must stay below the output count: for "->3" index 2 is the last
// valid one and index 3 gives nullopt. A port without a name still gives a value, which keeps it
// distinct from a port that does not exist.
TEST(DspBlockSet, OutputLookups) {
    BlockLanguageRef lang = setup_zvdsp_block_language(sorvix::jit::get_standard_library());
    EXPECT_EQ(lang->type_output_count("->3"), 3u);
    EXPECT_EQ(lang->get_output_name_at_index("->3", 2), std::optional<std::string>(""));
    EXPECT_EQ(lang->get_output_name_at_index("->3", 3), std::nullopt);
    EXPECT_EQ(lang->type_output_count("set"), 0u);
    EXPECT_EQ(lang->get_output_name_at_index("/%", 1), std::optional<std::string>("rem"));
}

// A node type without inputs and with three outputs, as a code engine's own library may have.
class ThreeOutputs final : public sorvix::jit::DSPNodeType {
public:
    std::string_view name() const override { return "tri"; }
    std::string_view documentation() const override { return "three values"; }
    std::optional<std::string_view> input_names(size_t) const override { return std::nullopt; }
    // Answering nullopt from index 3 on marks the end of the outputs.
    std::optional<std::string_view> output_names(size_t i) const override {
        static constexpr std::string_view kNames[] = {"x", "y", "z"};
        if (i < 3) return kNames[i];
        return std::nullopt;
    }
    std::optional<size_t> input_index_by_name(std::string_view) const override {
        return std::nullopt;
    }
    std::optional<size_t> output_index_by_name(std::string_view) const override {
        return std::nullopt;
    }
    // The type is only described to the language and never run in these tests, so it needs no
    // function.
    const void* function_ptr() const override { return nullptr; }
    // Two output pointers plus the return value make up the three outputs named above. Keep these
    // in step when changing the number of names.
    std::optional<sorvix::jit::SignatureBit> signature(size_t i) const override {
        if (i < 2) return sorvix::jit::SignatureBit::OutputPtr;
        return std::nullopt;
    }
    bool has_return_value() const override { return true; }
};

TEST(DspBlockSet, NodeTypeWithoutInputsGivesABlockAsTallAsItsOutputs) {
    auto lib = DSPNodeTypeLibraryRef::make();
    lib.borrow_mut()->add(std::make_shared<ThreeOutputs>());
    BlockLanguageRef lang = setup_zvdsp_block_language(lib);
    const BlockType* t = lang->get_type("tri");
    ASSERT_NE(t, nullptr);
    // With no inputs the height comes from the outputs alone, max(0, 3) = 3.
    EXPECT_EQ(t->rows, 3u);
    EXPECT_TRUE(t->inputs.empty());
    EXPECT_EQ(t->outputs, (PortList{"x", "y", "z"}));
    EXPECT_EQ(t->category, "functions");
    EXPECT_EQ(t->color, 16u);
    // The 14 fixed types do not depend on the library, so one node type makes 15.
    EXPECT_EQ(lang->get_type_list().size(), 15u);
}

TEST(DspBlockSet, PlacedBlocksTakeTheirShapeFromTheSet) {
    BlockFun fun(setup_zvdsp_block_language(sorvix::jit::get_standard_library()));
    // Placing an "if" in area 0 creates its two sub-areas at once: area 0 plus two gives three
    // areas, and the block refers to the new ones by their indices 1 and 2.
    ASSERT_TRUE(fun.instantiate_at(0, 1, 1, "if", std::nullopt));
    ASSERT_EQ(fun.areas().size(), 3u);
    const Block* cond = fun.block_ref(0, 1, 1);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->contains[0], std::optional<size_t>(1));
    EXPECT_EQ(cond->contains[1], std::optional<size_t>(2));

    // Three rows starting at y = 2 cover the cells y = 2, 3 and 4. Each of them leads back to the
    // origin (4, 2), while y = 5 is free.
    ASSERT_TRUE(fun.instantiate_at(0, 4, 2, "->3", std::nullopt));
    for (int64_t y = 2; y <= 4; ++y) {
        EXPECT_EQ(fun.origin_at(0, 4, y), (std::optional<std::pair<int64_t, int64_t>>({4, 2})));
    }
    EXPECT_EQ(fun.origin_at(0, 4, 5), std::nullopt);
    // The cell (4, 4) is the lowest row of the "->3" block, not its origin, and still counts as
    // occupied.
    EXPECT_FALSE(fun.instantiate_at(0, 4, 4, "zero", std::nullopt));
}

}  // namespace
