// Compile-time scopes: slots, blocks, upvalue capture through nested functions, globals and
// constants, and the argument limits that function literals get.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

std::string pos_text(const VarPos& p) { return p.to_string(); }

TEST(CompileScope, RedefinitionInOneBlockReusesTheSlotAndFreesItOnce) {
    Rc<CompileEnv> ce = CompileEnv::create_top(GlobalEnv::create());
    EXPECT_EQ(pos_text(ce->def("outer", false)), "Local(0)");
    ce->push_block_env();
    EXPECT_EQ(pos_text(ce->def("x", false)), "Local(1)");
    EXPECT_EQ(pos_text(ce->def("x", false)), "Local(1)");
    // An inner definition of an outer name shadows it with a slot of its own.
    EXPECT_EQ(pos_text(ce->def("outer", false)), "Local(2)");
    // Two slots are freed, those of x and of the inner outer. Had the repeated definition of x
    // been counted, the range would start at 0 and take the slot of the enclosing block with it.
    EXPECT_EQ(ce->pop_block_env(), (std::pair<size_t, size_t>(1, 3)));
    EXPECT_EQ(pos_text(ce->get("outer")), "Local(0)");
    EXPECT_EQ(pos_text(ce->get("x")), "NoPos");
    // This is the peak and not the current number: one slot is left in use, but a frame must have
    // room for three.
    EXPECT_EQ(ce->local_count, 3u);
    // A block that defines nothing frees nothing.
    ce->push_block_env();
    EXPECT_EQ(ce->pop_block_env(), (std::pair<size_t, size_t>(1, 1)));
    // The index freed by the first block is given out again.
    EXPECT_EQ(pos_text(ce->def("y", false)), "Local(1)");
}

TEST(CompileScope, CapturesRunThroughEveryEnclosingFunction) {
    Rc<CompileEnv> outer = CompileEnv::create_top(GlobalEnv::create());
    outer->def("a", false);
    Rc<CompileEnv> middle = CompileEnv::create_env(outer);
    Rc<CompileEnv> inner = CompileEnv::create_env(middle);
    inner->push_block_env();
    // The lookup passes through middle, which first captures Local(0) of outer; inner then
    // captures the upvalue 0 of middle.
    EXPECT_EQ(pos_text(inner->get("a")), "UpValue(0)");
    EXPECT_EQ(pos_text(inner->get("a")), "UpValue(0)");  // once per block
    inner->pop_block_env();
    EXPECT_EQ(pos_text(inner->get("a")), "UpValue(1)");  // captured again after it closed
    // middle bound the name in its own body block, which is still open, so the second capture by
    // inner found it there and added nothing to middle.
    ASSERT_EQ(middle->upvalues.size(), 1u);
    EXPECT_EQ(pos_text(middle->upvalues[0]), "Local(0)");
    ASSERT_EQ(inner->upvalues.size(), 2u);
    EXPECT_EQ(pos_text(inner->upvalues[0]), "UpValue(0)");
    EXPECT_EQ(pos_text(inner->get("nothing")), "NoPos");
}

TEST(CompileScope, GlobalsAndConstantsResolveFromTheGlobalTable) {
    Rc<CompileEnv> ce = CompileEnv::create_top(GlobalEnv::create());
    Rc<CompileEnv> fn = CompileEnv::create_env(ce);
    // No function on the way and no table entry has the name yet, so NoPos comes back through the
    // parent.
    EXPECT_EQ(fn->get("g").kind, VarPos::Kind::NoPos);
    const VarPos cell = ce->def("g", true);
    EXPECT_EQ(fn->get("g").kind, VarPos::Kind::Global);
    // Equal payload pointers show that fn reaches the very cell that ce defined and not a copy of
    // its value.
    EXPECT_EQ(fn->get("g").val.payload_ptr(), cell.val.payload_ptr());
    // The constant takes the place of the cell in the table, so the same name resolves to another
    // kind from here on.
    ce->def_const("g", VVal::new_int(7));
    const VarPos c = fn->get("g");
    EXPECT_EQ(c.kind, VarPos::Kind::Const);
    EXPECT_EQ(c.val.s(), "7");
    // Neither lookup of a global nor that of a constant goes through def_up.
    EXPECT_TRUE(fn->upvalues.empty());
}

// The argument limits of the function a literal evaluates to.
std::pair<ArgLimit, ArgLimit> limits(const char* src) {
    testing::ScriptContext s;
    EvalResult r = s.ctx.eval_string(src, "t.qo");
    if (!r || !r->is_fun()) {
        // Recorded without ending the test, so the table loop goes on to the next source text.
        ADD_FAILURE() << src << ": " << testing::outcome(r);
        return {};
    }
    return {r->fun().min_args, r->fun().max_args};
}

TEST(CompileScope, ArgumentReadsImplyTheArity) {
    struct Case {
        const char* src;
        ArgLimit min, max;
    };
    // The highest argument read decides: `_1` needs 2 arguments and `_3` needs 4, whatever was
    // read before. A declared arity wins over the reads, so `{|1| _3 }` stays at 1.
    const Case cases[] = {
        {"{ 1 }", 0, 0},
        {"{ _1 }", 2, 2},
        {"{ _; _3 }", 4, 4},
        {"{ _2 }", 3, 3},
        {"{ @ }", 0, std::nullopt},
        {"{ !(a, b) = @; a }", 2, 2},
        {"{ { _ } }", 0, 0},  // the inner function's reads are its own
        {"{|2<3| 1 }", 2, 3},
        {"{|| _1 }", 0, std::nullopt},
        {"{|1| _3 }", 1, 1},
    };
    for (const Case& c : cases) {
        const auto [min, max] = limits(c.src);
        EXPECT_EQ(min, c.min) << c.src;
        EXPECT_EQ(max, c.max) << c.src;
    }
}

TEST(CompileScope, FunctionLiteralsAreNamedAfterWhatTheyAreStoredIn) {
    struct Case {
        const char* src;
        const char* name;
    };
    // In a map literal, compile_map sets the name from the key just before it compiles the value,
    // which is how both symbol-like and quoted keys reach the function.
    const Case cases[] = {
        {"!f = { 1 }; f", "f"},
        {"!o = ${ m = { 1 } }; o.m", "m"},
        {"!o = ${ \"s k\" = { 1 } }; o.(\"s k\")", "s k"},
        {"!o = ${}; o.k = { 1 }; o.k", "k"},
        // A destructuring definition names nothing: the name stays the last one set.
        {"!g = 0; !(a, b) = $[{ 1 }, 2]; a", "g"},
    };
    for (const Case& c : cases) {
        testing::ScriptContext s;
        EvalResult r = s.ctx.eval_string(c.src, "t.qo");
        // Ends the whole test at the first bad case, because the lines after it dereference r.
        ASSERT_TRUE(r && r->is_fun()) << c.src << ": " << testing::outcome(r);
        ASSERT_TRUE(r->fun().syn_pos) << c.src;
        EXPECT_EQ(r->fun().syn_pos->info().name.value_or("<none>"), c.name) << c.src;
    }
}

TEST(CompileScope, ClosuresRecordWhereTheirUpvaluesLive) {
    testing::ScriptContext s;
    EvalResult outer = s.ctx.eval_string("!x = 1; { { x } }", "t.qo");
    ASSERT_TRUE(outer && outer->is_fun()) << testing::outcome(outer);
    // The outer function doesn't read x itself, but it must capture it all the same: the function
    // inside it can take upvalues from its direct parent only.
    ASSERT_EQ(outer->fun().upvalue_pos->pos.size(), 1u);
    EXPECT_EQ(outer->fun().upvalue_pos->pos[0].to_string(), "Local(0)");
    // The inner closure comes into being when the outer function runs, so it has to be called to
    // get at it.
    VResult inner = s.ctx.call(*outer, {});
    ASSERT_TRUE(inner && inner->is_fun());
    ASSERT_EQ(inner->fun().upvalue_pos->pos.size(), 1u);
    // Counted in the upvalues of the outer function, not in the slots of the top level.
    EXPECT_EQ(inner->fun().upvalue_pos->pos[0].to_string(), "UpValue(0)");
    // The top-level local became a cell shared with the closure.
    EXPECT_EQ(s.ctx.env().stack[0].tag(), VTag::HRef);
}

}  // namespace
}  // namespace qorla
