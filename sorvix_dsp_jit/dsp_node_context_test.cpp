/*
 * Checks what survives from one compiled function to the next and what starts afresh. The context
 * tests drive the build steps by hand, in the order init_dsp_function, add or look up,
 * finalize_dsp_function, and pass null for the entry and module where no code has to run. The
 * function tests compile small syntax trees through a runner and compare the value returned for
 * each sample. Within a test the steps build on each other, since indices, uids and buffer lengths
 * remain in the shared context, so reordering them changes the expected numbers.
 */
#include "sorvix_dsp_jit/dsp_node_context.h"

#include <gtest/gtest.h>

#include <string>

#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "testkit/rt_probe.h"

namespace sorvix::jit {
namespace {

using namespace testing;
using K = ASTBufOp::Kind;

DSPNodeTypeRef std_type(std::string_view name) {
    // Looking up with at() throws for a name the library lacks, so a typo fails the test at once
    // instead of passing a null type on.
    return get_standard_library().borrow()->by_name.at(std::string(name));
}

// Frees the context at the end of a test, which keeps the destructor's warning out of the output.
// Tests declare their borrowed ctx after this object, so it goes out of scope before the
// destructor borrows again.
struct Ctx {
    DSPNodeContextRef ref = DSPNodeContext::new_ref();
    ~Ctx() { ref.borrow_mut()->free(); }
};

TEST(DSPNodeContext, NewContextDefaults) {
    Ctx c;
    const auto ctx = c.ref.borrow();
    EXPECT_EQ(ctx->atoms.size(), 32u);
    EXPECT_EQ(ctx->state->srate, 44100.0);
    EXPECT_EQ(ctx->state->israte, 1.0 / 44100.0);
    // Compares shared pointers: the context and the runtime state must hold the same atom, not two
    // atoms of equal value.
    EXPECT_EQ(ctx->state->atoms[5], ctx->atoms[5]);
    ASSERT_EQ(ctx->state->buffers.len(), 16u);
    EXPECT_EQ(ctx->state->buffers.lengths[15], 16u);
    // The pointer array handed to compiled code has to point into the vectors that own the
    // samples.
    EXPECT_EQ(ctx->state->buffers.pointers[3], ctx->state->buffers.data[3].data());
    ASSERT_EQ(ctx->state->tables.len(), 16u);
    EXPECT_EQ(ctx->state->tables.lengths[0], 1u);
    EXPECT_EQ(ctx->buffer_lengths, std::vector<size_t>(16, 16));
    EXPECT_EQ(ctx->requested_buffer_lengths, ctx->buffer_lengths);
    EXPECT_EQ(ctx->function_counter, 0u);
    EXPECT_FALSE(ctx->debug);
}

TEST(DSPNodeContext, PersistentIndicesAreNeverReused) {
    Ctx c;
    auto ctx = c.ref.borrow_mut();
    // Without a function the name still gets its index.
    EXPECT_EQ(ctx->get_persistent_variable_index("*a"),
              std::unexpected(std::string("No DSPFunction in DSPNodeContext")));
    ctx->init_dsp_function();
    // The failed lookup above already took index 0 for *a, so *b gets 1 and the vector grows to
    // two slots at once.
    EXPECT_EQ(ctx->get_persistent_variable_index("*b"), 1u);
    EXPECT_EQ(ctx->get_persistent_variable_index("*a"), 0u);
    EXPECT_EQ(ctx->dsp_fun->persistent_vars.size(), 2u);
    ctx->init_dsp_function();
    EXPECT_EQ(ctx->function_counter, 2u);
    EXPECT_EQ(ctx->get_persistent_variable_index("*b"), 1u);
    // The new function starts with its own zeros; old values would only arrive through init, which
    // is not called here.
    EXPECT_EQ(ctx->dsp_fun->persistent_vars, std::vector<double>(2, 0.0));
}

TEST(DSPNodeContext, NodeInstanceErrors) {
    Ctx c;
    auto ctx = c.ref.borrow_mut();
    EXPECT_EQ(ctx->add_dsp_node_instance(std_type("accum"), 1),
              std::unexpected(std::string("No DSPFunction in DSPNodeContext")));
    ctx->init_dsp_function();
    EXPECT_EQ(ctx->add_dsp_node_instance(std_type("accum"), 4), 0u);
    EXPECT_EQ(ctx->add_dsp_node_instance(std_type("phase"), 9), 1u);
    // The duplicate is found before the state map is consulted, so the same type under the same
    // uid is refused too.
    EXPECT_EQ(
        ctx->add_dsp_node_instance(std_type("accum"), 4),
        std::unexpected(std::string("node_state_uid has been used multiple times in same AST: 4")));
    // A fresh function has no uids yet, which gets the call past the duplicate check and on to the
    // type comparison.
    ctx->init_dsp_function();
    void* before = ctx->node_states.at(4)->ptr;
    EXPECT_EQ(ctx->add_dsp_node_instance(std_type("s&h"), 4),
              std::unexpected(std::string("Different DSPNodeType for uid 4: accum != s&h")));
    // The refused request must neither replace nor reallocate the state that accum already owns.
    EXPECT_EQ(ctx->node_states.at(4)->ptr, before);
    EXPECT_EQ(ctx->node_states.at(4)->node_type->name(), "accum");
}

TEST(DSPNodeContext, NewStatesAreResetOnceAndKeptAfterwards) {
    Ctx c;
    auto ctx = c.ref.borrow_mut();
    ctx->init_dsp_function();
    ASSERT_TRUE(ctx->add_dsp_node_instance(std_type("accum"), 1));
    auto f1 = ctx->finalize_dsp_function(nullptr, nullptr);
    EXPECT_EQ(f1->node_state_init_reset, std::vector<size_t>{0});
    EXPECT_TRUE(ctx->node_states.at(1)->initialized);

    ctx->init_dsp_function();
    ASSERT_TRUE(ctx->add_dsp_node_instance(std_type("phase"), 2));
    ASSERT_TRUE(ctx->add_dsp_node_instance(std_type("accum"), 1));
    auto f2 = ctx->finalize_dsp_function(nullptr, nullptr);
    // The 0 now stands for the phase instance, added first under uid 2. The accum instance sits at
    // position 1 and was initialised by the first function, so it is not listed.
    EXPECT_EQ(f2->node_state_init_reset, std::vector<size_t>{0});
    EXPECT_EQ(f2->node_state_uids, (std::vector<uint64_t>{2, 1}));
    // Both functions point at the same memory block, though at different positions.
    EXPECT_EQ(f2->node_state_ptrs[1], f1->node_state_ptrs[0]);
    EXPECT_EQ(ctx->node_states.at(1)->function_state_index, 1u);
    EXPECT_EQ(ctx->node_states.at(1)->function_index, 2u);
}

TEST(DSPNodeContext, StateOfAFailedCompileIsResetByTheFirstFunctionUsingIt) {
    Ctx c;
    auto ctx = c.ref.borrow_mut();
    ctx->init_dsp_function();
    ASSERT_TRUE(ctx->add_dsp_node_instance(std_type("phase"), 7));
    // That compile failed; the next one does not use uid 7.
    ctx->init_dsp_function();
    // This function has no nodes, so finalizing it must not mark uid 7 as initialised.
    auto other = ctx->finalize_dsp_function(nullptr, nullptr);
    EXPECT_FALSE(ctx->node_states.at(7)->initialized);
    ctx->init_dsp_function();
    ASSERT_TRUE(ctx->add_dsp_node_instance(std_type("phase"), 7));
    auto user = ctx->finalize_dsp_function(nullptr, nullptr);
    EXPECT_EQ(user->node_state_init_reset, std::vector<size_t>{0});
}

TEST(DSPNodeContext, FinalizeWithoutFunctionGivesNone) {
    Ctx c;
    EXPECT_EQ(c.ref.borrow_mut()->finalize_dsp_function(nullptr, std::make_unique<JitModule>()),
              nullptr);
}

TEST(DSPNodeContext, DroppedWithoutFreeWarns) {
    ::testing::internal::CaptureStderr();
    {
        auto ctx = DSPNodeContext::new_ref();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Velmor JIT DSPNodeContext not cleaned up on exit. Forgot to call free() or keep it "
              "alive long enough?\n");
    ::testing::internal::CaptureStderr();
    {
        auto ctx = DSPNodeContext::new_ref();
        ctx.borrow_mut()->free();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DSPFunction, PersistentValuesSurviveRecompilation) {
    JitRunner r;
    ASSERT_TRUE(r.compile(set("*count", bin(ASTBinOp::Add, var("*count"), lit(1)))));
    r.run();
    // The first run returns 1 and the second 2, each reading the value stored by the one before.
    EXPECT_EQ(r.run(), 2.0);
    // A new variable starts at 0.0; *count keeps index and value.
    ASSERT_TRUE(r.compile(seq(set("*other", bin(ASTBinOp::Add, var("*other"), lit(10))),
                              set("*count", bin(ASTBinOp::Add, var("*count"), lit(1))))));
    // A sequence returns its last expression: *count goes from 2 to 3, while *other, at index 1,
    // becomes 10.
    EXPECT_EQ(r.run(), 3.0);
    EXPECT_EQ(r.fun().persistent_vars, (std::vector<double>{3.0, 10.0}));
    // A program that does not reach index 1 carries only *count over; *other keeps its index
    // but comes back at 0.0.
    ASSERT_TRUE(r.compile(var("*count")));
    // This program only reads *count, so its vector has a single slot and the 10.0 at index 1 is
    // not copied.
    EXPECT_EQ(r.run(), 3.0);
    ASSERT_TRUE(r.compile(var("*other")));
    EXPECT_EQ(r.run(), 0.0);
    EXPECT_EQ(r.ctx().borrow()->persistent_variables.at("*other"), 1u);
}

TEST(DSPFunction, NodeStatesSurviveRecompilation) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("accum", 5, lit(1), lit(0))));
    r.run();
    r.run();
    ASSERT_TRUE(r.compile(bin(ASTBinOp::Mul, call("accum", 5, lit(1), lit(0)), lit(10))));
    // The two earlier runs brought the sum to 2; this one makes it 3, times 10. A state that had
    // been reset would give 10.
    EXPECT_EQ(r.run(), 30.0);
    // Another uid is a new, reset instance.
    ASSERT_TRUE(r.compile(call("accum", 6, lit(1), lit(0))));
    EXPECT_EQ(r.run(), 1.0);
}

TEST(DSPFunction, DeclaredBufferKeepsItsOldContents) {
    JitRunner r;
    ASSERT_TRUE(r.compile(buf(K::Write, 3, var("in1"), var("in2"))));
    // Fills all 16 samples, in1 being the index and in2 the value, so sample 15 holds 15.5.
    for (int i = 0; i < 16; ++i) r.run({double(i), i + 0.5});
    ASSERT_TRUE(r.compile(seq(buf_decl(3, 64), len(ASTLenOp::Kind::Buffer, 3))));
    EXPECT_EQ(r.run(), 64.0);
    const auto& b = r.state().buffers.data[3];
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(b[15], 15.5);
    // Sample 16 is the first one past the old length and shows the zero fill.
    EXPECT_EQ(b[16], 0.0);
    // The replaced vector rides back inside the function that swapped it in.
    ASSERT_EQ(r.fun().pending_buffers.size(), 1u);
    EXPECT_EQ(r.fun().pending_buffers[0].second.size(), 16u);

    // The same length again allocates nothing.
    ASSERT_TRUE(r.compile(seq(buf_decl(3, 64), lit(0))));
    // The recorded length is already 64, so finalize sees no difference and queues nothing.
    EXPECT_TRUE(r.fun().pending_buffers.empty());
    EXPECT_TRUE(r.fun().buffers_ready);
}

TEST(DSPFunction, ResetFlagIsSetForTheFirstRunOnly) {
    JitRunner r;
    ASSERT_TRUE(r.compile(var("$reset")));
    EXPECT_EQ(r.run(), 1.0);
    EXPECT_EQ(r.run(), 0.0);
    // A function that follows another starts without a reset.
    ASSERT_TRUE(r.compile(var("$reset")));
    EXPECT_EQ(r.run(), 0.0);
}

TEST(DSPFunction, InitAndExecStayOffTheHeap) {
    JitRunner r;
    ASSERT_TRUE(r.compile(
        seq(set("*p", call("phase", 1, lit(441), lit(0))), buf(K::Write, 2, lit(3), var("*p")))));
    // A second compiler on the runner's library and context makes *p and uid 1 refer to the same
    // index and state, so init has real values to carry over.
    JIT jit(r.lib(), r.ctx());
    auto next =
        jit.compile(ASTFun(seq(buf_decl(2, 32), var("*p"), call("phase", 1, lit(1), lit(0)))));
    ASSERT_TRUE(next);
    double s1 = 0, s2 = 0;
    {
        // The probe covers only init and exec. Compiling allocates, and the replaced buffer is
        // freed with next, so both have to stay outside this scope.
        testkit::RtProbe probe;
        (*next)->init(&r.fun(), 48000.0);
        for (int i = 0; i < 64; ++i) (*next)->exec(0, 0, 0, 0, 0, 0, s1, s2);
        EXPECT_TRUE(probe.counts().clean());
    }
}

}  // namespace
}  // namespace sorvix::jit
