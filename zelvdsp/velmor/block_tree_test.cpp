/*
 * Builds small block functions on a grid, or loads them from JSON snapshots, then generates their
 * trees and compares a one-line text form. A simple shared node type plays the part of the
 * compiler's, so the generation runs on its own. The fixture carries the common path: place() adds
 * a block, and tree() generates with "zero" as the filler and returns either the dumped tree or
 * the error text. Ids follow the order of the place() calls, so the first block placed shows as
 * #1, the second as #2.
 */
#include "zelvdsp/velmor/block_fun.h"

#include "common/json.h"
#include "zelvdsp/testing/test_block_language.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zelv;
using Error = RarurIDOError;

// Declared ahead because the two types need each other: a node points to its data, and the data
// holds edges that contain nodes.
struct TestNodeData;

// A shared node handle as the compiler's would be.
struct TestNode {
    // Copies of a node share this data, so a child added through one copy shows in all of them.
    // The generator relies on that: it links a block's node to its parent first and adds the
    // children later.
    std::shared_ptr<TestNodeData> d;

    static TestNode from(uint64_t id, std::string_view typ, std::string_view lbl);
    void add_node(std::string in, std::string out, const TestNode& child);
};

struct TestEdge {
    std::string in;
    std::string out;
    TestNode node;
};

struct TestNodeData {
    uint64_t id;
    std::string typ;
    std::string lbl;
    std::vector<TestEdge> nodes;
};

TestNode TestNode::from(uint64_t id, std::string_view typ, std::string_view lbl) {
    return {
        std::make_shared<TestNodeData>(TestNodeData{id, std::string(typ), std::string(lbl), {}})};
}

void TestNode::add_node(std::string in, std::string out, const TestNode& child) {
    d->nodes.push_back({std::move(in), std::move(out), child});
}

static_assert(BlockASTNode<TestNode>);

// typ#id[lbl]{in:out=child ...}; the labels only when one is not empty.
std::string dump(const TestNode& n) {
    std::string s = n.d->typ;
    // Structural and filler nodes are made with id 0 and print without a number.
    if (n.d->id != 0) s += "#" + std::to_string(n.d->id);
    if (!n.d->lbl.empty()) s += "[" + n.d->lbl + "]";
    if (n.d->nodes.empty()) return s;
    s += "{";
    for (size_t k = 0; k < n.d->nodes.size(); ++k) {
        const TestEdge& e = n.d->nodes[k];
        if (k) s += " ";
        // The colon stays when only one label is set: "a:=zero" has just an input name,
        // ":rem=/%#1" just an output name.
        if (!e.in.empty() || !e.out.empty()) s += e.in + ":" + e.out + "=";
        // A shared node is written out again for each edge that reaches it, so the text cannot
        // show sharing; a test for that has to compare the data pointers.
        s += dump(e.node);
    }
    return s + "}";
}

class BlockTreeTest : public ::testing::Test {
protected:
    void place(size_t area, int64_t x, int64_t y, std::string_view typ,
               std::optional<std::string_view> input = std::nullopt) {
        auto r = fun.instantiate_at(area, x, y, typ, input);
        // A failed assertion leaves only this helper, so the calling test still runs its remaining
        // lines.
        ASSERT_TRUE(r) << typ << ": " << r.error().diagnostic();
    }

    std::string tree() {
        auto root = fun.generate_tree<TestNode>("zero");
        if (!root) return "error " + root.error().diagnostic();
        return dump(*root);
    }

    void load(const char* snapshot_text) {
        auto v = zv::json::parse(snapshot_text);
        ASSERT_TRUE(v) << snapshot_text;
        fun.load_snapshot(BlockFunSnapshot::deserialize(*v));
    }

    // The test framework makes a new fixture for each test, so every test starts with its own
    // function.
    BlockFun fun{zelv::testing::make_test_block_language()};
};

TEST_F(BlockTreeTest, EmptyFunctionIsRootOverAnEmptyArea) { EXPECT_EQ(tree(), "<r>{<a>}"); }

TEST_F(BlockTreeTest, LooseOutputBecomesAResult) {
    place(0, 0, 0, "value", "0.5");
    EXPECT_EQ(tree(), "<r>{<a>{<res>{value#1[0.5]}}}");
}

TEST_F(BlockTreeTest, UnfedInputsGetFillerNodesWithTheInputName) {
    place(0, 1, 0, "-");
    EXPECT_EQ(tree(), "<r>{<a>{<res>{-#1[-]{a:=zero b:=zero}}}}");
}

TEST_F(BlockTreeTest, BlockFeedingSeveralInputsIsOneSharedNode) {
    // Its two output rows lie directly left of the two input rows of "+", so both inputs find the
    // same block.
    place(0, 0, 0, "->2");
    place(0, 1, 0, "+");
    auto root = fun.generate_tree<TestNode>("zero");
    ASSERT_TRUE(root);
    EXPECT_EQ(dump(*root), "<r>{<a>{<res>{+#2[+]{->2#1[->2]{zero} ->2#1[->2]{zero}}}}}");
    // Steps from the root through the area and the result to the "+" node.
    const TestNode& plus = root->d->nodes[0].node.d->nodes[0].node.d->nodes[0].node;
    ASSERT_EQ(plus.d->nodes.size(), 2u);
    EXPECT_EQ(plus.d->nodes[0].node.d, plus.d->nodes[1].node.d);
    EXPECT_EQ(plus.d->nodes[0].node.d->nodes.size(), 1u);  // expanded once
}

// Sinks are collected as a, b, c, d and put on a stack, so they come off as d, c, b, a. The free
// column between "get" and "set" keeps one from feeding the other, so "set" reads the filler.
// Having no output, "set" hangs directly below the area without a result node.
TEST_F(BlockTreeTest, SinksComeBottomRowFirstAndRightToLeft) {
    place(0, 0, 0, "value", "a");
    place(0, 3, 0, "value", "b");
    place(0, 0, 3, "get", "c");
    place(0, 2, 3, "set", "d");
    EXPECT_EQ(tree(),
              "<r>{<a>{set#4[d]{zero} <res>{get#3[c]} <res>{value#2[b]} <res>{value#1[a]}}}");
}

TEST_F(BlockTreeTest, NamedOutputsLabelTheEdgesAndMultiOutputBlocksAreShared) {
    place(0, 0, 0, "/%");
    // Row 1 faces the second output, "rem", while "div" in row 0 is read by nobody and becomes a
    // result.
    place(0, 1, 1, "set", "x");
    EXPECT_EQ(tree(),
              "<r>{<a>{set#2[x]{:rem=/%#1[/%]{a:=zero b:=zero}} "
              "<res>{:div=/%#1[/%]{a:=zero b:=zero}}}}");
}

TEST_F(BlockTreeTest, SubAreasFollowTheInputFeeds) {
    place(0, 0, 0, "value", "c");
    place(0, 1, 0, "if");  // areas 1 and 2
    place(1, 0, 0, "value", "1");
    place(2, 0, 0, "get", "y");
    place(2, 1, 0, "->");
    // The condition's feed comes first, then the sub-areas in slot order, because the generator
    // pushes them in reverse onto its stack.
    EXPECT_EQ(tree(),
              "<r>{<a>{<res>{if#2[if]{value#1[c] <a>{<res>{value#3[1]}} "
              "<a>{<res>{->#5[->]{get#4[y]}}}}}}}");
}

TEST_F(BlockTreeTest, RowWithoutOutputPortFeedsAFiller) {
    place(0, 0, 0, "sum3");  // output in row 0 only
    place(0, 1, 1, "->");    // its input faces the port-less row 1
    // A block is found in the cell, but it has no port in that row, so the input gets the filler
    // just as it would beside an empty cell.
    EXPECT_EQ(tree(),
              "<r>{<a>{<res>{->#2[->]{zero}} <res>{:s=sum3#1[sum3]{x:=zero y:=zero z:=zero}}}}");
}

TEST_F(BlockTreeTest, FillerMustBeALanguageType) {
    // The filler is looked up before anything is walked, so the call fails even though the
    // function is still empty.
    auto root = fun.generate_tree<TestNode>("nope");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), Error(Error::UnknownLanguageType{"nope"}));
    // Any type serves, its name labels the nodes.
    place(0, 0, 0, "->");
    auto other = fun.generate_tree<TestNode>("get");
    ASSERT_TRUE(other);
    EXPECT_EQ(dump(*other), "<r>{<a>{<res>{->#1[->]{get}}}}");
}

TEST_F(BlockTreeTest, SubAreaBeyondTheAreaListFails) {
    // The list holds areas 0 and 1, so 40 is out of range. The cycle check passes over such an
    // index and the walk then reports it.
    load(R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"id":1,"typ":"if","lbl":"if",)"
         R"("inputs":[""],"outputs":[""],"contains":[1,40]}}]},{}]})");
    EXPECT_EQ(tree(), "error UnknownArea(40)");
}

TEST_F(BlockTreeTest, AreasReferringToEachOtherFailInsteadOfLooping) {
    const char* texts[] = {
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"id":1,"typ":"loop","contains":[1]}}]},)"
        R"({"blocks":[{"x":0,"y":0,"block":{"id":2,"typ":"loop","contains":[0]}}]}]})",
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"id":1,"typ":"loop","contains":[0]}}]}]})",
    };
    // The pair names the area holding the block and the area it leads back to: 0 leads to 1 and 1
    // back to 0 in the first text, while area 0 contains itself in the second.
    const char* expect[] = {"error CircularAction(1, 0)", "error CircularAction(0, 0)"};
    for (size_t k = 0; k < 2; ++k) {
        load(texts[k]);
        EXPECT_EQ(tree(), expect[k]);
    }
}

TEST_F(BlockTreeTest, AreaOwnedTwiceIsWalkedForEachOwner) {
    load(R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"id":1,"typ":"if","lbl":"if",)"
         R"("inputs":[""],"contains":[1,1]}}]},)"
         R"({"blocks":[{"x":0,"y":0,"block":{"id":2,"typ":"value","lbl":"5","outputs":[""]}}]}]})");
    // Area 1 is already finished when the second slot reaches it, so this is no cycle. Each slot
    // gets its own area and result nodes, but the value block is one node, since blocks are
    // remembered by area and cell.
    EXPECT_EQ(tree(), "<r>{<a>{if#1[if]{zero <a>{<res>{value#2[5]}} <a>{<res>{value#2[5]}}}}}");
}

TEST_F(BlockTreeTest, GenerationOnlyReads) {
    place(0, 0, 0, "value", "1");
    const std::string before = zv::json::write_compact(fun.snapshot().serialize());
    const uint64_t gen = fun.generation();
    ASSERT_TRUE(fun.generate_tree<TestNode>("zero"));
    EXPECT_EQ(fun.generation(), gen);
    EXPECT_EQ(zv::json::write_compact(fun.snapshot().serialize()), before);
}

}  // namespace
