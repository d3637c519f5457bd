/*
 * Pins down the expression tree's text forms, kind numbers, walk order, copying and ownership, and
 * the local names that a function body yields. Small trees are built with the helpers of the test
 * support header and mostly checked through to_string and dump, so a change in either text form
 * breaks tests that are about something else. The ASTFun cases rest on the walk order tested
 * before them, because local names are listed in the order in which the walk first meets them.
 */
#include "sorvix_dsp_jit/ast.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sorvix_dsp_jit/testing/jit_test_support.h"

namespace sorvix::jit {
namespace {

using namespace testing;
using K = ASTBufOp::Kind;

TEST(ASTNode, OneLineTextOfEveryKind) {
    // The nodes are move-only, so the cases sit in a plain array initialised in place; a vector
    // filled from a braced list would have to copy them.
    const struct {
        ASTNodePtr node;
        const char* text;
    } cases[] = {
        {lit(1.0), "lit:1.0000"},
        {lit(-0.25), "lit:-0.2500"},
        {lit(1234.5), "lit:1234.5000"},
        {lit(0.0), "lit:0.0000"},
        {var("x"), "var:x"},
        {set("y", lit(1.0)), "assign:y"},
        {bin(ASTBinOp::Add, lit(1), lit(2)), "binop:Add"},
        {bin(ASTBinOp::Ge, lit(1), lit(2)), "binop:Ge"},
        {if_(lit(1), lit(2)), "if"},
        {call("sin", 3, lit(1)), "call3:sin"},
        {buf_decl(0, 16), "bufdecl0:16"},
        {buf(K::Read, 0, lit(1)), "buf:Read(0)"},
        {buf(K::TableReadLin, 2, lit(1)), "buf:TableReadLin(2)"},
        {len(ASTLenOp::Kind::Table, 1), "len:Table(1)"},
        {len(ASTLenOp::Kind::Buffer, 3), "len:Buffer(3)"},
        {seq(), "stmts:0"},
        {seq(lit(1), lit(2)), "stmts:2"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.node->to_string(), c.text);
}

TEST(ASTNode, DebugNamesOfOperators) {
    const char* names[] = {"Add", "Sub", "Mul", "Div", "Eq", "Ne", "Lt", "Le", "Gt", "Ge"};
    // The cast relies on the enumerators counting up from 0 in declared order, so inserting an
    // operator in the middle shifts every later name.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(debug_name(static_cast<ASTBinOp>(i)), names[i]);
    const char* bufops[] = {"Write(1)", "Read(1)", "ReadLin(1)", "TableRead(1)", "TableReadLin(1)"};
    for (int i = 0; i < 5; ++i) {
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        EXPECT_EQ((ASTBufOp{static_cast<K>(i), 1}.debug_text()), bufops[i]);
    }
}

TEST(ASTNode, KindNumbersFollowTheDeclaredOrder) {
    // kind() is the index of the payload's variant alternative, so these numbers move when an
    // alternative of Payload is inserted or reordered.
    EXPECT_EQ(static_cast<int>(lit(1)->kind()), 0);
    EXPECT_EQ(static_cast<int>(var("a")->kind()), 1);
    EXPECT_EQ(static_cast<int>(call("sin", 1)->kind()), 5);
    EXPECT_EQ(static_cast<int>(seq()->kind()), 9);
}

TEST(ASTNode, DumpOfOneAssignment) {
    // Each level adds three spaces and the root already gets one step: depth 0 gives 3, its child
    // 6, the literal 9.
    EXPECT_EQ(seq(set("x", lit(1.0)))->dump(0),
              "   stmts:1\n"
              "      assign:x\n"
              "         lit:1.0000\n");
}

TEST(ASTNode, DumpPutsArgumentPositionsBeforeTheirBlocks) {
    auto tree = call("sin", 7, bin(ASTBinOp::Mul, var("a"), lit(2)), var("b"));
    // The tag and one space go in front of an argument's finished block, so just its first line
    // shifts: binop:Mul follows "[0] " and six spaces, while its children keep the usual nine.
    EXPECT_EQ(tree->dump(0),
              "   call7:sin\n"
              "[0]       binop:Mul\n"
              "         var:a\n"
              "         lit:2.0000\n"
              "[1]       var:b\n");
    // Starting at depth 1 puts the root at six spaces. The parts of an If carry no position tags,
    // unlike call arguments.
    EXPECT_EQ(if_(var("c"), lit(1), lit(2))->dump(1),
              "      if\n"
              "         var:c\n"
              "         lit:1.0000\n"
              "         lit:2.0000\n");
}

TEST(ASTNode, WalkVisitsNodeBeforeChildrenInOrder) {
    auto tree = seq(set("x", bin(ASTBinOp::Sub, var("a"), lit(1))),
                    if_(var("c"), call("f", 1, var("p"), var("q")), var("e")),
                    buf(K::Write, 0, var("i"), var("v")), buf_decl(1, 2));
    std::vector<std::string> seen;
    walk_ast(*tree, [&](const ASTNode& n) { seen.push_back(n.to_string()); });
    // Condition comes before branches, left before right, and a buffer's index before its value.
    // The buffer declaration is a leaf, so it adds a single entry.
    const std::vector<std::string> expected = {
        "stmts:4", "assign:x",     "binop:Sub", "var:a", "lit:1.0000",
        "if",      "var:c",        "call1:f",   "var:p", "var:q",
        "var:e",   "buf:Write(0)", "var:i",     "var:v", "bufdecl1:2"};
    EXPECT_EQ(seen, expected);
}

TEST(ASTNode, CloneIsDeep) {
    // The If is built without an else branch, so cloning is also tried on a node with an optional
    // part left out.
    auto tree = seq(set("x", lit(1)), if_(var("c"), lit(2)));
    auto copy = tree->clone();
    EXPECT_EQ(copy->dump(0), tree->dump(0));
    // Emptying the copy's list destroys the copy's children; the original must still count two
    // statements.
    std::get<ASTNode::Stmts>(copy->payload).stmts.clear();
    EXPECT_EQ(tree->to_string(), "stmts:2");
}

TEST(ASTBuild, ListConstructorsCopyAndOthersTakeOver) {
    std::vector<ASTNodePtr> nodes = list(var("a"), lit(2));
    // The raw address identifies the node later: an equal address means the node was moved, a
    // different one that it was cloned.
    const ASTNode* first = nodes[0].get();
    auto s = build::stmts(nodes);
    auto c = build::call("sin", 4, nodes);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].get(), first);
    EXPECT_EQ(nodes[0]->to_string(), "var:a");
    EXPECT_NE(std::get<ASTNode::Stmts>(s->payload).stmts[0].get(), first);
    EXPECT_EQ(std::get<ASTNode::Call>(c->payload).args.size(), 2u);

    auto value = lit(5);
    // Taken before the move, since a moved-from unique_ptr is null.
    const ASTNode* v = value.get();
    auto a = build::assign("x", std::move(value));
    EXPECT_EQ(std::get<ASTNode::Assign>(a->payload).value.get(), v);
    auto left = var("l");
    const ASTNode* l = left.get();
    auto sum = build::op_add(std::move(left), lit(1));
    EXPECT_EQ(std::get<ASTNode::BinOp>(sum->payload).left.get(), l);
    EXPECT_EQ(build::op_sub(lit(1), lit(2))->to_string(), "binop:Sub");
    EXPECT_EQ(build::op_mul(lit(1), lit(2))->to_string(), "binop:Mul");
    EXPECT_EQ(build::op_div(lit(1), lit(2))->to_string(), "binop:Div");
}

TEST(ASTFun, HasTheSeventeenParametersInOrder) {
    ASTFun f(lit(0));
    // The first six are passed as values, the eleven names starting with & as pointers. Compiled
    // code depends on this order as well as on the names.
    const std::vector<std::string> expected = {
        "in1",    "in2",     "alpha", "beta", "delta", "gamma",     "&sig1",   "&sig2",      "&aux",
        "&state", "&fstate", "&pv",   "&rv",  "&bufs", "&buf_lens", "&tables", "&table_lens"};
    EXPECT_EQ(f.params, expected);
}

TEST(ASTFun, CollectsLocalsInOrderOfFirstAppearance) {
    const struct {
        ASTNodePtr body;
        std::vector<std::string> locals;
    } cases[] = {
        // Read only: still a local.
        {var("ghost"), {"ghost"}},
        {seq(set("a", lit(1)), set("b", var("a")), set("a", var("c"))), {"a", "b", "c"}},
        // Read in the condition first, assigned in the branch.
        {if_(var("x"), set("y", var("x"))), {"x", "y"}},
        // Parameters and persistent names are never locals.
        {seq(set("in1", lit(1)), set("*p", var("*p")), set("&sig1", var("alpha"))), {}},
        // Special and constant names are collected like any other.
        {seq(var("$srate"), var("%1"), var("PI"), set("PI", lit(3))), {"$srate", "%1", "PI"}},
        // The assignment is visited before its value.
        {set("z", var("w")), {"z", "w"}},
        {var(""), {""}},
    };
    for (const auto& c : cases) {
        // ASTFun takes ownership of its body and collects the names while being constructed. The
        // clone leaves the case's own tree intact for the failure message.
        ASTFun f(c.body->clone());
        EXPECT_EQ(f.local_variables, c.locals) << c.body->dump(0);
    }
}

TEST(ASTFun, LocalNameTest) {
    ASTFun f(lit(0));
    EXPECT_FALSE(f.name_is_local_var("in2"));
    EXPECT_FALSE(f.name_is_local_var("&table_lens"));
    EXPECT_FALSE(f.name_is_local_var("*x"));
    // A leading & does not exclude a name by itself; it has to match a parameter exactly. A
    // leading * excludes whatever follows it.
    EXPECT_TRUE(f.name_is_local_var("&other"));
    EXPECT_TRUE(f.name_is_local_var("x"));
    EXPECT_TRUE(f.name_is_local_var(""));
}

TEST(ASTFun, RetrieveRecomputesAfterTheBodyChanged) {
    ASTFun f(var("a"));
    // Swapping the body does not touch the list, which still holds "a" from construction.
    // Expecting "b" first shows that the list is rebuilt and not appended to.
    f.ast = seq(var("b"), var("a"));
    f.retrieve_local_variable_names();
    EXPECT_EQ(f.local_variables, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace sorvix::jit
