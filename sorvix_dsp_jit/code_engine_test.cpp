/*
 * Plays the GUI side and the audio side in turn on one thread: upload queues a compiled function,
 * process_updates installs it, and exec computes one sample. Because nothing runs concurrently,
 * the tests can look at the state between those steps. Results are chosen as exact binary
 * fractions, such as a phase step of 0.25, so they can be compared for equality. The later tests
 * build a backend over rings of their own to send messages that upload never produces, and probe
 * the audio side for allocations and locks.
 */
#include "sorvix_dsp_jit/code_engine.h"

#include <gtest/gtest.h>

#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "testkit/rt_probe.h"

namespace sorvix::jit {
namespace {

using namespace testing;
using Op = ASTBinOp;

// Computes one sample and drops both signal outputs; tests that need those call exec themselves.
double run(CodeEngineBackend& b, double in1 = 0.0) {
    double s1 = 0, s2 = 0;
    return b.function->exec(in1, 0, 0, 0, 0, 0, s1, s2);
}

TEST(CodeEngine, BackendStartsSilentAndSwitchesAtTheNextBlock) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    EXPECT_EQ(backend.sample_rate, 0.0f);
    backend.set_sample_rate(44100);
    EXPECT_EQ(run(backend, 5), 0.0);
    ASSERT_TRUE(engine.upload(bin(Op::Mul, var("in1"), lit(2))));
    // The upload is merely queued at this point, so the silent function still answers.
    EXPECT_EQ(run(backend, 5), 0.0);
    backend.process_updates();
    EXPECT_EQ(run(backend, 5), 10.0);
}

TEST(CodeEngine, FailedCompileKeepsThePreviousFunctionRunning) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    ASSERT_TRUE(engine.upload(lit(3)));
    backend.process_updates();
    auto err = engine.upload(call("nope", 1));
    ASSERT_FALSE(err);
    // The unknown node stops compilation before anything is pushed, so the following
    // process_updates finds an empty ring and the constant 3 keeps playing.
    EXPECT_EQ(err.error().diagnostic(), "UndefinedDSPNode(\"nope\")");
    backend.process_updates();
    EXPECT_EQ(run(backend), 3.0);
}

TEST(CodeEngine, FullUpdateRingIsAnErrorAndCommitsNothing) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    // Fills the update ring to its capacity of 128, as the backend takes nothing out meanwhile.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(engine.upload(lit(i))) << i;

    // The 129th brings a new phase instance and a longer buffer 2; neither may count as done.
    auto err = engine.upload(seq(buf_decl(2, 64), call("phase", 9, lit(11025), lit(0))));
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().diagnostic(), "UpdateRingFull");
    {
        const auto ctx = engine.context().borrow();
        // The failed upload leaves an entry for instance 9 in the context, but not marked as
        // initialized, so the next upload still has to deliver its state.
        EXPECT_FALSE(ctx->node_states.at(9)->initialized);
        // The length is back at 16, not the requested 64; otherwise the repeated upload would see
        // no change and send no buffer.
        EXPECT_EQ(ctx->buffer_lengths[2], 16u);
    }

    backend.process_updates();
    // Installing the 128 functions one after another ends with the constant 127. They displace the
    // silent function and the constants 0 to 126, which is 128 objects and just fits the return
    // ring.
    EXPECT_EQ(run(backend), 127.0);
    engine.query_returns();

    // Sent again, the function resets its new state and brings the buffer.
    ASSERT_TRUE(engine.upload(seq(buf_decl(2, 64), call("phase", 9, lit(11025), lit(0)))));
    backend.process_updates();
    EXPECT_EQ(run(backend), 0.0);
    // The phase advances by 11025 / 44100 = 0.25 per sample, starting from 0.
    EXPECT_EQ(run(backend), 0.25);
    EXPECT_EQ(engine.context().borrow()->state->buffers.lengths[2], 64u);
}

TEST(CodeEngine, UploadsBeforeAnyBackendFillTheRing) {
    auto engine = CodeEngine::new_stdlib();
    // With no backend the functions collect in the rings made by the engine's constructor, and the
    // next upload is refused.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(engine.upload(lit(i)));
    EXPECT_FALSE(engine.upload(lit(0)));
    // A backend brings fresh rings.
    auto backend = engine.get_backend();
    EXPECT_TRUE(engine.upload(lit(1)));
}

TEST(CodeEngine, OnlyTheNewestBackendReceivesUploads) {
    auto engine = CodeEngine::new_stdlib();
    auto old_backend = engine.get_backend();
    // This call replaces the engine's rings; the first backend is left with the old pair.
    auto backend = engine.get_backend();
    old_backend.set_sample_rate(44100);
    backend.set_sample_rate(44100);
    ASSERT_TRUE(engine.upload(lit(7)));
    old_backend.process_updates();
    backend.process_updates();
    EXPECT_EQ(run(old_backend), 0.0);
    EXPECT_EQ(run(backend), 7.0);
}

TEST(CodeEngine, SampleRateChangeResetsStatesAndPersistentValues) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    // One body exposes three things: a persistent counter on the first signal, $reset on the
    // second, and a phase instance as the return value.
    ASSERT_TRUE(
        engine.upload(seq(set("*n", bin(Op::Add, var("*n"), lit(1))), set("&sig1", var("*n")),
                          set("&sig2", var("$reset")), call("phase", 1, lit(12000), lit(0)))));
    backend.process_updates();
    double s1 = 0, s2 = 0;
    for (int i = 0; i < 3; ++i) backend.function->exec(0, 0, 0, 0, 0, 0, s1, s2);
    EXPECT_EQ(s1, 3.0);

    backend.set_sample_rate(48000);
    // The phase restarts at 0 and then steps by 12000 / 48000 = 0.25, which shows that the node
    // state was reset with the new rate. At 44100 the step would be about 0.272.
    EXPECT_EQ(backend.function->exec(0, 0, 0, 0, 0, 0, s1, s2), 0.0);
    EXPECT_EQ(s1, 1.0);
    // $reset reads 1 for the first sample after the change and 0 from the next one on.
    EXPECT_EQ(s2, 1.0);
    EXPECT_EQ(backend.function->exec(0, 0, 0, 0, 0, 0, s1, s2), 0.25);
    EXPECT_EQ(s2, 0.0);
    EXPECT_EQ(backend.function->state->srate, 48000.0);
    EXPECT_EQ(backend.function->aux[1], 1.0 / 48000.0);
}

TEST(CodeEngine, StatesAndPersistentValuesSurviveAnEdit) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    ASSERT_TRUE(engine.upload(
        seq(set("*t", bin(Op::Add, var("*t"), lit(1))), call("phase", 4, lit(11025), lit(0)))));
    backend.process_updates();
    run(backend);
    run(backend);
    // The edited body keeps instance number 4 and merely reads *t, so whatever it shows must come
    // from the function before it.
    ASSERT_TRUE(engine.upload(seq(set("&sig1", var("*t")), call("phase", 4, lit(11025), lit(0)))));
    backend.process_updates();
    double s1 = 0, s2 = 0;
    // Two samples have given 0 and 0.25, so the carried-over phase continues with 0.5, and *t
    // still holds its count of 2.
    EXPECT_EQ(backend.function->exec(0, 0, 0, 0, 0, 0, s1, s2), 0.5);
    EXPECT_EQ(s1, 2.0);
}

TEST(CodeEngine, ReplacedFunctionsAreFreedOnTheGuiSide) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    // A weak pointer reads the count without adding to it, so the numbers below show what the
    // library, context and functions hold.
    std::weak_ptr<const DSPNodeType> accum = engine.get_lib().borrow()->by_name.at("accum");
    const long held_by_library = accum.use_count();
    ASSERT_TRUE(engine.upload(call("accum", 1, lit(1), lit(0))));
    backend.process_updates();
    ASSERT_TRUE(engine.upload(lit(0)));
    backend.process_updates();
    // The context's node state and the returned function still refer to the type.
    EXPECT_EQ(accum.use_count(), held_by_library + 2);
    // The replaced function waits in the return ring until this call destroys it. The context's
    // node state for instance 1 keeps the last extra reference.
    engine.query_returns();
    EXPECT_EQ(accum.use_count(), held_by_library + 1);
}

TEST(CodeEngine, CopiesShareTheLibraryOnly) {
    auto engine = CodeEngine::new_stdlib();
    auto copy = engine.clone();
    EXPECT_TRUE(copy.get_lib().same(engine.get_lib()));
    EXPECT_FALSE(copy.context().same(engine.context()));
}

TEST(CodeEngine, MovingAnEngineFreesItsContextOnce) {
    ::testing::internal::CaptureStderr();
    {
        std::vector<CodeEngine> engines;
        engines.push_back(CodeEngine::new_stdlib());
        // Growing the vector moves the engines already in it, and the moved-from ones are
        // destroyed without a context to free.
        for (int i = 0; i < 5; ++i) engines.push_back(engines[0].clone());
        // Move assignment onto a live engine has to free that engine's context before taking the
        // new one.
        engines[1] = CodeEngine::new_stdlib();
        ASSERT_TRUE(engines[1].upload(lit(1)));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CodeEngine, DebugFlagKeepsTheTreeDump) {
    auto engine = CodeEngine::new_stdlib();
    ASSERT_TRUE(engine.upload(lit(1)));
    EXPECT_EQ(engine.ast_dump(), "");
    // The flag lives in the context and is read at each upload. The borrow ends with this
    // statement, so upload can borrow the context again.
    engine.context().borrow_mut()->debug = true;
    ASSERT_TRUE(engine.upload(seq(lit(1))));
    EXPECT_EQ(engine.ast_dump(), "   stmts:1\n      lit:1.0000\n");
}

TEST(CodeEngine, DroppingTheEngineFreesTheContextState) {
    ::testing::internal::CaptureStderr();
    // A second reference outlives the engine, so the context can be inspected after the engine is
    // gone.
    std::optional<DSPNodeContextRef> ctx;
    {
        auto engine = CodeEngine::new_stdlib();
        ctx = engine.context();
    }
    // The destructor frees the runtime state explicitly; it does not wait for the last reference
    // to the context.
    EXPECT_EQ(ctx->borrow()->state, nullptr);
    ctx.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A backend over rings of the test's own, for the messages the engine itself never sends.
struct HandBuiltBackend {
    // Declared first and so destroyed last, after the rings and whatever functions they still
    // hold.
    JitRunner runner;
    std::shared_ptr<CodeUpdateRing> updates = std::make_shared<CodeUpdateRing>(4);
    // Room for a single message, so a second return already meets a full ring.
    std::shared_ptr<CodeReturnRing> returns = std::make_shared<CodeReturnRing>(1);
    std::optional<CodeEngineBackend> backend;

    explicit HandBuiltBackend(ASTNodePtr tree) {
        EXPECT_TRUE(runner.compile(lit(0)));
        JIT jit(runner.lib(), runner.ctx());
        auto f = jit.compile(ASTFun(std::move(tree)));
        EXPECT_TRUE(f);
        backend.emplace(std::move(*f), updates, returns);
        backend->set_sample_rate(44100);
    }
    ~HandBuiltBackend() { backend.reset(); }
    // ASSERT_TRUE stops just this helper on a full ring, not the test that called it. Four
    // messages fit between two calls of process_updates.
    void send(CodeUpdateMsg m) { ASSERT_TRUE(updates->push(std::move(m))); }
};

TEST(CodeEngineBackend, BufferAndTableUpdatesSwapAndReturnTheOldOnes) {
    // The first signal reads element 2 of buffer 1; the return value adds that buffer's length to
    // element 1 of table 0.
    HandBuiltBackend h(seq(
        set("&sig1", buf(ASTBufOp::Kind::Read, 1, lit(2))),
        bin(Op::Add, len(ASTLenOp::Kind::Buffer, 1), buf(ASTBufOp::Kind::TableRead, 0, lit(1)))));
    h.send({CodeUpdateMsg::UpdateBuffer{1, {1, 2, 3, 4}}});
    h.send({CodeUpdateMsg::UpdateTable{
        0, std::make_shared<std::vector<float>>(std::vector<float>{0.5f, 0.25f})}});
    // No buffer has index 99, so the swap is skipped and the sent buffer itself is up for return.
    h.send({CodeUpdateMsg::UpdateBuffer{99, {7, 7}}});
    h.backend->process_updates();
    double s1 = 0, s2 = 0;
    // The new buffer's length 4 plus the table value 0.25 gives 4.25, and element 2 of the new
    // buffer is 3.
    EXPECT_EQ(h.backend->function->exec(0, 0, 0, 0, 0, 0, s1, s2), 4.25);
    EXPECT_EQ(s1, 3.0);
    // The return ring holds one: the replaced buffer. The table's old reference and the
    // rejected buffer found it full and were released on the audio side.
    auto back = h.returns->pop();
    ASSERT_TRUE(back);
    // Sixteen elements is the length of the buffer that was replaced, not of the four-element one
    // sent.
    EXPECT_EQ(std::get<CodeReturnMsg::DestroyBuffer>(back->msg).buffer.size(), 16u);
    EXPECT_FALSE(h.returns->pop());
}

TEST(CodeEngineBackend, ResetStateRestartsTheRunningFunction) {
    HandBuiltBackend h(seq(set("*n", bin(Op::Add, var("*n"), lit(1))), set("&sig1", var("$reset")),
                           bin(Op::Add, var("*n"), call("accum", 1, lit(10), lit(0)))));
    double s1 = 0, s2 = 0;
    // Runs the counter up to 3, so that a missing reset would show.
    for (int i = 0; i < 3; ++i) h.backend->function->exec(0, 0, 0, 0, 0, 0, s1, s2);
    h.send({CodeUpdateMsg::ResetState{}});
    h.backend->process_updates();
    // Both start over: *n counts to 1 and accum adds its first 10, making 11. Without the reset *n
    // alone would already be 4.
    EXPECT_EQ(h.backend->function->exec(0, 0, 0, 0, 0, 0, s1, s2), 11.0);
    EXPECT_EQ(s1, 1.0);
}

TEST(CodeEngineBackend, AudioSideNeitherAllocatesNorLocks) {
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);
    ASSERT_TRUE(engine.upload(seq(buf_decl(1, 100), set("*x", call("phase", 1, lit(440), lit(0))),
                                  buf(ASTBufOp::Kind::Write, 1, bin(Op::Mul, var("*x"), lit(99)),
                                      call("sin", 0, var("*x"))))));
    // The second function lengthens buffer 1 from 100 to 200 and reads the *x written by the
    // first, so installing both involves buffer replacement and carried-over values.
    ASSERT_TRUE(engine.upload(seq(buf_decl(1, 200), call("accum", 2, var("*x"), lit(0)))));
    {
        // Compilation allocates, so both uploads are queued before the probe begins.
        testkit::RtProbe probe;
        backend.set_sample_rate(48000);
        // The return ring has room for what the two installs replace, so nothing has to be freed
        // on this side.
        backend.process_updates();
        for (int i = 0; i < 256; ++i) run(backend, i);
        backend.set_sample_rate(96000);
        EXPECT_TRUE(probe.counts().clean());
    }
    // Freeing the returned objects is the GUI side's work and stays outside the probed block.
    engine.query_returns();
}

}  // namespace
}  // namespace sorvix::jit
