/*
 * Builds block functions cell by cell or from whole snapshots, compiles them, and compares the
 * resulting JIT tree, the error text or the captured dumps with exact strings. The first fixture
 * turns both success and failure into one string, so a test states a single expected value. The
 * second fixture extends it by passing the tree on to a native runner and checking numbers. A few
 * tests skip the block function and hand-build trees for the translation steps, the dump and the
 * teardown. Expected strings depend on placement order, because block ids count up from 1 as
 * blocks are placed and appear in calls and diagnostics.
 */
#include "zelvdsp/velmor/block2jit_compiler.h"

#include "common/float_text.h"
#include "sorvix_dsp_jit/standard_library.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "zelvdsp/velmor/dsp_block_set.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace zelv;
using sorvix::jit::ASTNode;
using Error = BlkJITCompileError;

// The JIT tree in a compact form: [a; b] statements, x=v assignments, add(l, r), name#uid(args).
std::string show(const ASTNode& n) {
    // Recurses through the payload variant, one branch per node kind. The exact text is what the
    // expectations below compare, so changing a separator or a number format here breaks nearly
    // every tree test.
    return std::visit(
        [&n](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ASTNode::Lit>) {
                return zv::float_positional(p.value);
            } else if constexpr (std::is_same_v<P, ASTNode::Var>) {
                return p.name;
            } else if constexpr (std::is_same_v<P, ASTNode::Assign>) {
                return p.name + "=" + show(*p.value);
            } else if constexpr (std::is_same_v<P, ASTNode::BinOp>) {
                std::string op(sorvix::jit::debug_name(p.op));
                // Lowers the first letter only, by ASCII arithmetic, and so relies on the debug
                // name starting with a capital: "Sub" gives 'S' - 'A' + 'a' = 's', hence "sub".
                op[0] = static_cast<char>(op[0] - 'A' + 'a');
                return op + "(" + show(*p.left) + ", " + show(*p.right) + ")";
            } else if constexpr (std::is_same_v<P, ASTNode::Call>) {
                // The uid is the id of the block that made the call, so expectations such as sin#3
                // also check that a stateful node keeps its block's identity.
                std::string s = fmt::format("{}#{}(", p.name, p.uid);
                for (size_t i = 0; i < p.args.size(); ++i) s += (i ? ", " : "") + show(*p.args[i]);
                return s + ")";
            } else if constexpr (std::is_same_v<P, ASTNode::Stmts>) {
                std::string s = "[";
                for (size_t i = 0; i < p.stmts.size(); ++i)
                    s += (i ? "; " : "") + show(*p.stmts[i]);
                return s + "]";
            } else {
                // Node kinds without a compact form get a leading "?", so one that turns up
                // unexpectedly stands out in the failed comparison.
                return "?" + n.to_string();
            }
        },
        n.payload);
}

Block block_of(const BlockLanguage& lang, std::string_view typ, uint64_t id,
               std::optional<std::string> lbl = std::nullopt) {
    // The generator hands out the number after its start value. Starting it at id - 1 gives the
    // block exactly the requested id: 4 starts at 3 and the block becomes 4, the number the
    // diagnostics then show.
    BlockIDGenerator ids(id - 1);
    const BlockType* t = lang.get_type(typ);
    EXPECT_NE(t, nullptr) << typ;
    return t->instantiate_block(lbl, ids);
}

// Holds a language, an empty function over it and the text of the last compile. Tests may replace
// lang and fun, but then fun has to be rebuilt from the new language, since compile_quietly gives
// the compiler whatever lang is at that moment.
class Block2JITTest : public ::testing::Test {
protected:
    // Goes through the function's own instantiation, as opposed to load, which takes finished
    // blocks. Ids follow call order, so the sixth place call in a test makes block 6.
    void place(int64_t x, int64_t y, std::string_view typ,
               std::optional<std::string_view> input = std::nullopt) {
        auto r = fun.instantiate_at(0, x, y, typ, input);
        ASSERT_TRUE(r) << typ << ": " << r.error().diagnostic();
    }

    // Replaces the function by one main area holding the blocks as they stand, the way a patch
    // file from elsewhere may hold them.
    void load(std::vector<PlacedBlock> blocks, size_t extra_areas = 0) {
        // The chain is placed at the positions stored in the blocks. The starting size is no limit
        // on them: the chain tests below use columns far beyond 16.
        BlockArea main(16, 16);
        BlockChain chain;
        chain.load = std::move(blocks);
        chain.place_load(main);
        BlockFunSnapshot snap;
        snap.areas.push_back(std::move(main));
        for (size_t k = 0; k < extra_areas; ++k) snap.areas.emplace_back(1, 1);
        snap.current_block_id_counter = 1000;
        fun.load_snapshot(snap);
    }

    // Captures standard output around the compile, since both dumps go there, and keeps it in
    // stdout_text for the dump tests. Each call makes a new compiler, so temporaries start again
    // at _tmp1 and the step and label budgets at zero.
    Block2JITCompiler::JITTree compile_quietly() {
        ::testing::internal::CaptureStdout();
        Block2JITCompiler compiler(lang);
        auto r = compiler.compile(fun);
        stdout_text = ::testing::internal::GetCapturedStdout();
        return r;
    }

    // A failure becomes "error " plus its diagnostic, so one string comparison covers trees and
    // errors alike.
    std::string compiled() {
        auto r = compile_quietly();
        if (!r) return "error " + r.error().diagnostic();
        return show(**r);
    }

    // Declared before fun, whose initializer uses it; members are initialized in declaration
    // order.
    BlockLanguageRef lang = setup_zvdsp_block_language(sorvix::jit::get_standard_library());
    BlockFun fun{lang};
    std::string stdout_text;
};

// The outer list always has two parts here: the statements of the main area, then a read of _res_
// as the function's value. With no blocks the first part is an empty list.
TEST_F(Block2JITTest, EmptyFunctionReadsTheResultVariable) { EXPECT_EQ(compiled(), "[[]; _res_]"); }

TEST_F(Block2JITTest, UnconnectedValueBecomesTheResult) {
    place(0, 0, "value", "0.5");
    EXPECT_EQ(compiled(), "[[_res_=0.5]; _res_]");
}

// Both values are sinks for _res_. Row 2 is assigned before row 0, so the topmost sink has the
// last word.
TEST_F(Block2JITTest, LowerSinksAreAssignedFirst) {
    place(0, 0, "value", "1");
    place(0, 2, "value", "2");
    EXPECT_EQ(compiled(), "[[_res_=2; _res_=1]; _res_]");
}

TEST_F(Block2JITTest, OperatorsTakeNamedInputsByNameAndUnnamedOnesByRow) {
    place(0, 0, "value", "1");
    place(0, 1, "value", "2");
    place(1, 0, "-");
    EXPECT_EQ(compiled(), "[[_res_=sub(1, 2)]; _res_]");

    // Only the operator goes; the two values stay, so "/" in the same cell is fed by the same rows
    // as "-" was.
    ASSERT_TRUE(fun.remove_at(0, 1, 0));
    place(1, 0, "/");
    EXPECT_EQ(compiled(), "[[_res_=div(1, 2)]; _res_]");
}

// The value sits in row 0 and feeds the first input. Nothing stands in row 1, so the second
// argument becomes the literal 0 and the call still has both operands.
TEST_F(Block2JITTest, UnfedOperatorInputGetsZero) {
    place(0, 0, "value", "3");
    place(1, 0, "+");
    EXPECT_EQ(compiled(), "[[_res_=add(3, 0)]; _res_]");
}

// Row 1, the remainder, is reached first through "set". That first use carries the whole
// computation: the call's own value goes to _tmp1_div_, the second output is copied from %1, and
// the list ends with the output that was asked for. The later use for _res_ then only reads
// _tmp1_div_.
TEST_F(Block2JITTest, BlockWithTwoOutputsIsComputedOnceIntoTemporaries) {
    place(0, 0, "/%");
    place(1, 1, "set", "x");
    EXPECT_EQ(compiled(),
              "[[x=[_tmp1_div_=/%#1(0, 0); _tmp2_rem_=%1; _tmp2_rem_]; _res_=_tmp1_div_]; _res_]");
}

// The left operand holds the assignment and the right one just reads the temporary, so the tree is
// correct only while the left operand is evaluated first. The output has no name, which leaves the
// doubled underscore in _tmp1__.
TEST_F(Block2JITTest, ForwardingToSeveralConsumersEvaluatesTheInputOnce) {
    place(0, 0, "value", "5");
    place(1, 0, "->2");
    place(2, 0, "*");
    EXPECT_EQ(compiled(), "[[_res_=mul([_tmp1__=5; _tmp1__], _tmp1__)]; _res_]");
}

// "->" leaves no trace in the tree, though it uses up id 2, so "sin" is 3 and "accum" is 6. Sinks
// again run from the bottom row up: 2π at row 4, the accumulator at row 2, then the signal output
// at row 0.
TEST_F(Block2JITTest, RoutingVariablesAndCalls) {
    place(0, 0, "get", "in1");
    place(1, 0, "->");
    place(2, 0, "sin");
    place(3, 0, "set", "&sig1");
    place(0, 2, "π");
    place(1, 2, "accum");
    place(0, 4, "2π");
    EXPECT_EQ(compiled(), fmt::format("[[_res_={}; _res_=accum#6({}, 0); &sig1=sin#3(in1)]; _res_]",
                                      zv::float_positional(2.0 * std::numbers::pi),
                                      zv::float_positional(std::numbers::pi)));
}

// The generated tree lists block 1 under both of its consumers. In the second dump only the first
// use still computes it, and the use for _res_ has turned into a read of _tmp1_div_.
TEST_F(Block2JITTest, WritesBothTreesToStandardOutput) {
    place(0, 0, "/%");
    place(1, 1, "set", "x");
    ASSERT_TRUE(compile_quietly());
    EXPECT_EQ(stdout_text,
              "   0#<r>[] \n"
              "      0#<a>[] \n"
              "         2#set[x] \n"
              "            1#/%[/%] (out: rem)\n"
              "               0#zero[] (in: a)\n"
              "               0#zero[] (in: b)\n"
              "         0#<res>[] \n"
              "            1#/%[/%] (out: div)\n"
              "               0#zero[] (in: a)\n"
              "               0#zero[] (in: b)\n"
              "\n"
              "R:    <= Area\n"
              "      <= Area\n"
              "         <= set 'x'=\n"
              "            <= Area\n"
              "               <= set '_tmp1_div_'=\n"
              "                  <= /% (id=1/rem)\n"
              "                     a<= zero[] (id=0)\n"
              "                     b<= zero[] (id=0)\n"
              "               <= set '_tmp2_rem_'=\n"
              "                  <= get '%1' (id=0)\n"
              "               <= get '_tmp2_rem_' (id=0)\n"
              "         <= set '_res_'=\n"
              "            <= get '_tmp1_div_' (id=0)\n"
              "      <= get '_res_' (id=0)\n"
              "\n");
}

// The first dump prints the label as typed, 1.0, while the second prints the parsed number, 1.
TEST_F(Block2JITTest, TreeDumpShowsEdgeLabelsAndLiteralsInShortestForm) {
    place(0, 0, "value", "1.0");
    place(0, 1, "value", "0.25");
    place(1, 0, "-");
    ASSERT_TRUE(compile_quietly());
    EXPECT_EQ(stdout_text,
              "   0#<r>[] \n"
              "      0#<a>[] \n"
              "         0#<res>[] \n"
              "            3#-[-] \n"
              "               1#value[1.0] (in: a)\n"
              "               2#value[0.25] (in: b)\n"
              "\n"
              "R:    <= Area\n"
              "      <= Area\n"
              "         <= set '_res_'=\n"
              "            <= - (id=3)\n"
              "               a<= 1\n"
              "               b<= 0.25\n"
              "      <= get '_res_' (id=0)\n"
              "\n");
}

// Cases that can be made by placing blocks. A literal must be a number from its first character,
// so " 1" fails because of the leading space, and "if" is refused even with its input fed.
TEST_F(Block2JITTest, ErrorsOfTheEditor) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> row0;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"bad literal", {{"value", "abc"}}, "BadLiteralNumber(\"abc\")"},
        {"blank literal", {{"value", " 1"}}, "BadLiteralNumber(\" 1\")"},
        {"if", {{"value", "1"}, {"if", std::nullopt}}, "UnknownError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh function per case drops the previous blocks and restarts the ids.
        fun = BlockFun(lang);
        for (size_t x = 0; x < c.row0.size(); ++x) {
            place(static_cast<int64_t>(x), 0, c.row0[x].first, c.row0[x].second);
        }
        EXPECT_EQ(compiled(), std::string("error ") + c.diagnostic);
    }
}

TEST_F(Block2JITTest, ErrorsOfBlocksFromAPatchFile) {
    const std::string u;
    // Takes the block by value and returns the edited copy, so a case can alter a stored block
    // inside the initializer list.
    auto with = [&](Block b, auto&& edit) {
        edit(b);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<PlacedBlock> blocks;
        const char* diagnostic;
    };
    // Each case breaks a different match between a stored block and its type. With inputs a and c,
    // "-" has no edge for b. "+" has unnamed inputs, so only the count can be wrong. "/%" gets
    // temporaries for the outputs of its type, div and rem, so a request for "x" finds none. Area
    // 9 does not exist, which already stops tree generation, before any translation.
    const Case cases[] = {
        {"unknown type",
         {{with(block_of(*lang, "sin", 4), [](Block& b) { b.typ = "sinx"; }), 0, 0}},
         "UnknownType(\"sinx\")"},
        {"named input missing",
         {{with(block_of(*lang, "-", 4), [](Block& b) { b.inputs = {"a", "c"}; }), 0, 0}},
         "UnassignedInput(\"-\", 4, \"Some(\\\"b\\\")\")"},
        {"more edges than inputs",
         {{with(block_of(*lang, "sin", 4),
                [&](Block& b) {
                    // The second row gives the extra port a place of its own, so the block has two
                    // edges where "sin" takes one.
                    b.rows = 2;
                    b.inputs = {u, u};
                }),
           0, 0}},
         "TooManyInputs(\"sin\", 4)"},
        {"fewer positional edges",
         {{with(block_of(*lang, "+", 4), [&](Block& b) { b.inputs = {u}; }), 0, 0}},
         "WrongNumberOfChilds(\"+\", 4, 1)"},
        {"output the type does not have",
         {{with(block_of(*lang, "/%", 4), [](Block& b) { b.outputs = {"x", "rem"}; }), 0, 0},
          {block_of(*lang, "set", 5, "r"), 1, 1}},
         "NoTmpVarForOutput(4, \"x\")"},
        {"sub-area beyond the list",
         {{with(block_of(*lang, "if", 4), [](Block& b) { b.contains = {9, std::nullopt}; }), 0, 0}},
         "TreeGenerationFailed(UnknownArea(9))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.blocks);
        EXPECT_EQ(compiled(), std::string("error ") + c.diagnostic);
    }

    // An id of 0 reaches the JIT as no instance at all.
    Block zero_id = block_of(*lang, "sin", 4);
    // Overwritten afterwards, because asking block_of for 0 would wrap id - 1 around to the
    // largest 64-bit value.
    zero_id.id = 0;
    load({{zero_id, 0, 0}});
    EXPECT_EQ(compiled(), "error NodeWithoutID(\"sin\")");
}

// A language whose types contradict what the compiler expects of them.
BlockLanguageRef odd_language() {
    // Edits copies of two types. Redefining "+" under its own name replaces it, and its three
    // edges then match the type but not a binary operator. "dup" is "->2" under a name the
    // compiler does not treat as routing, so its two unnamed outputs cannot be told apart by
    // label.
    BlockLanguageRef lang = setup_zvdsp_block_language(sorvix::jit::get_standard_library());
    BlockType plus3 = *lang->get_type("+");
    plus3.rows = 3;
    plus3.inputs = {"", "", ""};
    lang->define(plus3);
    BlockType dup = *lang->get_type("->2");
    dup.name = "dup";
    lang->define(dup);
    return lang;
}

TEST_F(Block2JITTest, ErrorsOfLanguagesThatDoNotFitTheCompiler) {
    // The language has to change before the function is rebuilt, so that placing and compiling see
    // the same types.
    lang = odd_language();
    fun = BlockFun(lang);
    place(0, 0, "+");
    EXPECT_EQ(compiled(), "error WrongNumberOfChilds(\"+\", 1, 3)");

    fun = BlockFun(lang);
    place(0, 0, "dup");
    EXPECT_EQ(compiled(), "error ASTMissingOutputLabel(1)");
}

// The edge for b is added first. Matching by position would give sub(2, 1); matching by name gives
// sub(1, 2). Both translation steps run on the same compiler, as in a full compile.
TEST(Block2JIT, NamedInputsMatchWhateverTheOrderOfTheEdges) {
    BlockLanguageRef lang = setup_zvdsp_block_language(sorvix::jit::get_standard_library());
    ASTNodeRef minus = ASTNodeRef::from(3, "-", "-");
    ASTNodeRef b = ASTNodeRef::from(2, "value", "2");
    ASTNodeRef a = ASTNodeRef::from(1, "value", "1");
    minus.add_node("b", "", b);
    minus.add_node("a", "", a);
    Block2JITCompiler compiler(lang);
    auto blk = compiler.trans2bjit(minus, std::nullopt);
    ASSERT_TRUE(blk);
    auto jit = compiler.bjit2jit(*blk);
    ASSERT_TRUE(jit);
    EXPECT_EQ(show(**jit), "sub(1, 2)");
}

// Feeds childless nodes straight to trans2bjit. Each type here passes on or stores a child's
// value, so without one there is nothing to translate, and the error carries the id, type and
// label of the node.
TEST(Block2JIT, RoutingWithoutAChildIsABadTree) {
    BlockLanguageRef lang = setup_zvdsp_block_language(sorvix::jit::get_standard_library());
    for (const char* typ : {"->", "->2", "->3", "set", "<res>", "<r>"}) {
        Block2JITCompiler compiler(lang);
        auto r = compiler.trans2bjit(ASTNodeRef::from(7, typ, "x"), std::nullopt);
        ASSERT_FALSE(r) << typ;
        EXPECT_EQ(r.error().diagnostic(),
                  fmt::format("BadTree(7, {}, \"x\")", fmt::format("\"{}\"", typ)));
    }
}

// Needs no block types, so an empty language will do. The counter is shared by all names: _tmp2__
// follows _tmp1_div_.
TEST(Block2JIT, TemporaryNamesAndTheOutputMap) {
    Block2JITCompiler compiler(std::make_shared<BlockLanguage>());
    EXPECT_EQ(compiler.next_tmpvar_name("div"), "_tmp1_div_");
    EXPECT_EQ(compiler.next_tmpvar_name(""), "_tmp2__");
    EXPECT_EQ(compiler.next_tmpvar_name(""), "_tmp3__");
    compiler.store_idout_var(12, "rem", "_tmp1_div_");
    EXPECT_EQ(compiler.get_var_for_idout(12, "rem"), std::optional<std::string>("_tmp1_div_"));
    EXPECT_EQ(compiler.get_var_for_idout(12, ""), std::nullopt);
    // The lookup key is "1/2/rem", which must not be mistaken for "12/rem" stored above.
    EXPECT_EQ(compiler.get_var_for_idout(1, "2/rem"), std::nullopt);
}

TEST(Block2JIT, DiagnosticsOfTheOtherVariants) {
    EXPECT_EQ(Error(Error::NoSorvixDSPJit{}).diagnostic(), "NoSorvixDSPJit");
    EXPECT_EQ(Error(Error::NoOutputAtIdx{"/%", 1}).diagnostic(), "NoOutputAtIdx(\"/%\", 1)");
    EXPECT_EQ(Error(Error::JITCompileError{sorvix::jit::JITCompileError::UndefinedDSPNode{"q"}})
                  .diagnostic(),
              "JITCompileError(UndefinedDSPNode(\"q\"))");
    EXPECT_EQ(Error(Error::UnassignedInput{"t", 2, "None"}).diagnostic(),
              "UnassignedInput(\"t\", 2, \"None\")");
}

// Compiles the block function all the way to native code and runs it like the Code node does.
class Block2JITRunTest : public Block2JITTest {
protected:
    // The tree is checked before it is dereferenced, then moved into the runner, so it cannot be
    // used here afterwards.
    void compile_and_load() {
        auto tree = compile_quietly();
        ASSERT_TRUE(tree) << tree.error().diagnostic();
        auto r = runner.compile(std::move(*tree));
        ASSERT_TRUE(r) << r.error().diagnostic();
    }

    sorvix::jit::testing::JitRunner runner{sorvix::jit::get_standard_library()};
};

TEST_F(Block2JITRunTest, ArithmeticRoutingAndAStatefulNode) {
    // in1 * 3 goes to the first signal output and into an accumulator, whose sum is the result.
    place(0, 0, "get", "in1");
    place(0, 1, "value", "3");
    place(1, 0, "*");
    place(2, 0, "->2");
    place(3, 0, "set", "&sig1");
    place(3, 1, "accum");
    compile_and_load();
    // 2 * 3 = 6 reaches both the signal and the sum. The next run adds 1 * 3 = 3, so the sum is 9
    // while the signal shows only 3: the accumulator's state lives on between runs.
    EXPECT_EQ(runner.run({2.0}), 6.0);
    EXPECT_EQ(runner.sig1, 6.0);
    EXPECT_EQ(runner.run({1.0}), 9.0);
    EXPECT_EQ(runner.sig1, 3.0);
}

TEST_F(Block2JITRunTest, FurtherOutputsAndConstants) {
    place(0, 0, "value", "7");
    place(0, 1, "value", "2");
    place(1, 0, "/%");
    place(2, 0, "set", "&sig2");
    place(2, 1, "set", "&sig1");
    place(0, 3, "π");
    // Covers a sign and an exponent in one literal. Less the 0 of the unfed input it gives -15,
    // which goes to _res_ first and is then overwritten by π.
    place(0, 5, "value", "-1.5e1");
    place(1, 5, "-");
    compile_and_load();
    // The row 3 sink is assigned last.
    EXPECT_EQ(runner.run(), std::numbers::pi);
    // 7 and 2 give remainder 1 at row 1 and quotient 3.5 at row 0; the quotient is not truncated.
    EXPECT_EQ(runner.sig1, 1.0);
    EXPECT_EQ(runner.sig2, 3.5);
}

TEST_F(Block2JITRunTest, LowerSinkIsOverwrittenByTheUpperOne) {
    place(0, 0, "value", "1");
    place(0, 2, "value", "2");
    compile_and_load();
    EXPECT_EQ(runner.run(), 1.0);
}

// Nothing assigns _res_, so the final read returns its initial 0 whatever the inputs are.
TEST_F(Block2JITRunTest, EmptyFunctionOutputsZero) {
    compile_and_load();
    EXPECT_EQ(runner.run({0.5, 0.5}), 0.0);
}

// A row of blocks of one type, each feeding the next.
std::vector<PlacedBlock> chain_of(const BlockLanguage& lang, std::string_view typ, size_t n,
                                  int64_t x0 = 0) {
    // Ids run from 1 to n in column order. With x0 = 1 column 0 stays free for a source block,
    // whose id must lie outside that range.
    std::vector<PlacedBlock> blocks;
    blocks.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        blocks.push_back({block_of(lang, typ, k + 1), x0 + static_cast<int64_t>(k), 0});
    }
    return blocks;
}

TEST_F(Block2JITRunTest, LongChainsWithinTheDepthLimitRunNatively) {
    // 990 sines, the "get" and the three levels <r>, <a> and <res> come to 994, just under
    // kMaxTreeDepth.
    std::vector<PlacedBlock> sines = chain_of(*lang, "sin", 990, 1);
    sines.push_back({block_of(*lang, "get", 5000, "in1"), 0, 0});
    load(std::move(sines));
    compile_and_load();
    double expected = 0.5;
    for (int k = 0; k < 990; ++k) expected = std::sin(expected);
    EXPECT_DOUBLE_EQ(runner.run({0.5}), expected);

    // Each forwarding block nests a statement list and an assignment in the JIT tree.
    std::vector<PlacedBlock> forwards = chain_of(*lang, "->2", 990, 1);
    forwards.push_back({block_of(*lang, "get", 5000, "in1"), 0, 0});
    load(std::move(forwards));
    compile_and_load();
    // Forwarding does no arithmetic, so the value must come back exactly.
    EXPECT_EQ(runner.run({0.25}), 0.25);
}

TEST_F(Block2JITTest, ChainBeyondTheDepthLimitIsAnError) {
    // 1000 blocks exceed the limit only through the structural levels above them. 100,000 shows
    // that a far longer chain also ends in the error instead of exhausting the stack.
    for (size_t n : {size_t{1000}, size_t{100'000}}) {
        SCOPED_TRACE(n);
        load(chain_of(*lang, "->", n));
        EXPECT_EQ(compiled(),
                  fmt::format("error TreeTooDeep({})", Block2JITCompiler::kMaxTreeDepth));
    }
}

TEST_F(Block2JITRunTest, DumpOfASharedTreeIsCutButTheCompileGoesOn) {
    // Every stage, a "->2" feeding both inputs of a "+", doubles the value. The generated tree
    // shares each "->2" under both inputs, so its dump doubles per stage too.
    constexpr int kStages = 24;
    std::vector<PlacedBlock> blocks;
    blocks.push_back({block_of(*lang, "get", 1, "in1"), 0, 0});
    for (int k = 0; k < kStages; ++k) {
        // Stage k takes ids 2 + 2k and 3 + 2k and columns 1 + 2k and 2 + 2k: stage 0 has ids 2 and
        // 3 in columns 1 and 2, stage 1 has ids 4 and 5 in columns 3 and 4.
        blocks.push_back({block_of(*lang, "->2", 2 + 2 * k), 1 + 2 * k, 0});
        blocks.push_back({block_of(*lang, "+", 3 + 2 * k), 2 + 2 * k, 0});
    }
    load(std::move(blocks));
    compile_and_load();
    // 24 doublings of 1 give 16,777,216, which a double holds exactly. The compile stays small
    // because the second use of each "->2" reads its temporary instead of translating the input
    // again.
    EXPECT_EQ(runner.run({1.0}), static_cast<double>(1 << kStages));

    // The second dump begins with "R: " after a blank line, so everything before that is the first
    // dump, including its last newline.
    const std::string first_dump = stdout_text.substr(0, stdout_text.find("\nR: "));
    EXPECT_GE(first_dump.size(), ASTNodeRef::kMaxDumpBytes);
    EXPECT_LT(first_dump.size(), ASTNodeRef::kMaxDumpBytes + 1000);
    const size_t lines = std::count(first_dump.begin(), first_dump.end(), '\n');
    // The notice is a line itself and is counted above, hence lines - 1.
    EXPECT_TRUE(first_dump.ends_with(fmt::format("... (cut after {} lines)\n", lines - 1)));
}

TEST_F(Block2JITTest, BlocksWhosePortsContradictTheirTypeCannotMultiplyTheWork) {
    // "+" blocks stored with two outputs, each feeding both inputs of the next: without the
    // temporaries of a two-output type, every block is translated once per path.
    const std::string u;
    std::vector<PlacedBlock> blocks;
    // Every block is reached twice from the next one, so 40 of them make on the order of 2^40
    // steps. Only the step bound ends the walk.
    for (int k = 0; k < 40; ++k) {
        Block b = block_of(*lang, "+", k + 1);
        b.outputs = {u, u};
        blocks.push_back({std::move(b), k, 0});
    }
    load(std::move(blocks));
    EXPECT_EQ(compiled(),
              fmt::format("error TreeTooLarge({})", Block2JITCompiler::kMaxTranslations));
}

TEST_F(Block2JITTest, AFunctionPastTheSizeBoundIsRefused) {
    // Each unconnected value is a sink: two steps, its result and the literal.
    const auto values = [&](size_t n) {
        std::vector<PlacedBlock> blocks;
        for (size_t k = 0; k < n; ++k) {
            // Lays the values out 100 to a row, on every second row: k = 250 lands in column 50,
            // row 4.
            blocks.push_back({block_of(*lang, "value", k + 1, "1"), static_cast<int64_t>(k % 100),
                              static_cast<int64_t>(k / 100) * 2});
        }
        return blocks;
    };
    // 1990 values take 3980 steps, which leaves room for the few structural ones below 4000. 2010
    // values take 4020 and go over.
    load(values(Block2JITCompiler::kMaxTranslations / 2 - 10));
    EXPECT_TRUE(compile_quietly());
    load(values(Block2JITCompiler::kMaxTranslations / 2 + 10));
    EXPECT_EQ(compiled(),
              fmt::format("error TreeTooLarge({})", Block2JITCompiler::kMaxTranslations));
}

TEST_F(Block2JITTest, SharedSubAreasCannotMultiplyALongLabel) {
    // Areas 0..16, in each an "if" whose two sub-areas are both the next area; the last holds a
    // "get" with a long label, which the translation reaches once per path (2^16 of them).
    BlockFunSnapshot snap;
    for (size_t k = 0; k <= 16; ++k) {
        BlockArea area(16, 16);
        BlockChain chain;
        if (k < 16) {
            Block b = block_of(*lang, "if", k + 1);
            // Both branches name the same next area, so the number of paths doubles with each
            // level although only 17 areas are stored.
            b.contains = {k + 1, k + 1};
            chain.load.push_back({std::move(b), 0, 0});
        } else {
            chain.load.push_back({block_of(*lang, "get", 100, std::string(1 << 20, 'v')), 0, 0});
        }
        chain.place_load(area);
        snap.areas.push_back(std::move(area));
    }
    snap.current_block_id_counter = 1000;
    fun.load_snapshot(snap);
    // Each visit copies a label of 1 MiB, so about 32 visits use up the 32 MiB budget, long before
    // the step bound. The sub-areas are translated before the "if" around them is refused, which
    // is why this error appears and not UnknownError.
    EXPECT_EQ(compiled(),
              fmt::format("error TreeLabelsTooLarge({})", Block2JITCompiler::kMaxLabelBytes));
}

TEST_F(Block2JITTest, ALongLabelIsCutInBothDumps) {
    // 10 MiB stays within the label budget, so the compile gets as far as writing both trees. Its
    // result does not matter here.
    place(0, 0, "get", std::string(10 << 20, 'x'));
    (void)compile_quietly();
    // One line for the label in each dump, each cut.
    EXPECT_LT(stdout_text.size(), 3 * DumpText::kMaxLineBytes);
    EXPECT_NE(stdout_text.find("\nR: "), std::string::npos);
    size_t cut_lines = 0;
    // Moving one character past each match keeps the search from finding the same one again.
    for (size_t at = 0; (at = stdout_text.find(" ...\n", at)) != std::string::npos; ++at)
        ++cut_lines;
    EXPECT_EQ(cut_lines, 2u);
}

TEST(BlkASTNodeDump, IsCutAfterTheLineThatReachesTheBound) {
    // One flat area with many children, so the output grows by lines and not by depth, and the cut
    // falls between two children.
    std::vector<BlkASTNodeRef> gets;
    for (int k = 0; k < 300'000; ++k) gets.push_back(BlkASTNode::new_get(k, "v"));
    const std::string dump = BlkASTNode::new_area(std::move(gets))->dump(0, std::nullopt);
    EXPECT_GE(dump.size(), DumpText::kMaxBytes);
    EXPECT_LT(dump.size(), DumpText::kMaxBytes + 1000);
    const size_t lines = std::count(dump.begin(), dump.end(), '\n');
    EXPECT_TRUE(dump.ends_with(fmt::format("... (cut after {} lines)\n", lines - 1)));
}

TEST(Block2JIT, DroppingAVeryDeepGeneratedTreeDoesNotRecurse) {
    ASTNodeRef root = ASTNodeRef::from(0, "<r>", "");
    ASTNodeRef tip = root;
    // Appends below the current tip, so building takes no recursion and node k sits k levels under
    // the root. Releasing such a chain with one nested destructor call per level would need a
    // million stack frames.
    for (uint64_t k = 1; k <= 1'000'000; ++k) {
        ASTNodeRef next = ASTNodeRef::from(k, "->", "->");
        tip.add_node("", "", next);
        tip = next;
    }
    // A node still shared elsewhere survives the teardown with its own children.
    ASTNodeRef kept = root.first_child()->node;
    tip = root;
    root = ASTNodeRef::from(0, "<r>", "");
    EXPECT_EQ(kept.borrow()->id, 1u);
    ASSERT_TRUE(kept.first_child());
    EXPECT_EQ(kept.first_child()->node.borrow()->id, 2u);
}

}  // namespace
