// Script threads: globals handed over as copies, results and failures reaching the joiner, the
// ready slot, joined and dropped handles, and sleeping.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "qorla/core/global_env.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::run;

TEST(ScriptThreads, GlobalsAreCopiesNamedByPositionOrKey) {
    expect_scripts({
        {"(std:thread:spawn \"$[THREAD_ARG0, THREAD_ARG1]\" $[1, \"b\"]).join[]", "$[1,\"b\"]"},
        {"(std:thread:spawn \"$[a, b]\" ${a=1, b=:x}).join[]", "$[1,:x]"},
        {"(std:thread:spawn \"b == :x\" ${b=:x}).join[]", "$true"},
        {"!v = $[1]; !h = std:thread:spawn \"std:push THREAD_ARG0 2; THREAD_ARG0\" $[v]; "
         "$[h.join[], v]",
         "$[$[1,2],$[1]]"},
        {"!a = std:sync:atom:new 0; (std:thread:spawn \"THREAD_ARG0.write 7\" $[a]).join[]; "
         "a.read[]",
         "7"},
        // The thread's own ready slot is there with or without globals.
        {"(std:thread:spawn \"_READY.check_empty[]\").join[]", "$true"},
        {"!h = std:thread:spawn \"42\"; h.join[]", "42"},
        {"(std:thread:spawn \"$[1, ${k=$o(2)}]\").join[]", "$[1,${k=$o(2)}]"},
    });
}

TEST(ScriptThreads, AThreadHandleCrossesAsNone) {
    expect_scripts({
        {"!h = std:thread:spawn \"1\"; !c = std:sync:mpsc:new[]; c.send h; !r = c.recv[]; "
         "h.join[]; r",
         "$n"},
        {"!h = std:thread:spawn \"1\"; !r = (std:thread:spawn \"THREAD_ARG0\" $[h]).join[]; "
         "h.join[]; r",
         "$n"},
    });
}

// The error a join gave: its value's two elements.
std::string join_failure(const char* code) {
    return run(std::string("!e = unwrap_err (std:thread:spawn \"") + code +
               "\").join[]; $[e.0, e.1]");
}

TEST(ScriptThreads, FailuresReachTheJoinerAsErrorValues) {
    ::testing::internal::CaptureStderr();
    const std::string parse = join_failure("1 +");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error in thread: Parse error: <qorla::eval>:1:", 0), 0u) << err;
    EXPECT_EQ(parse.rfind("$[\"Error in thread: Parse error: ", 0), 0u) << parse;
    EXPECT_NE(parse.find(",\"?\"]"), std::string::npos) << parse;
    const std::string panic = join_failure("panic :bad");
    EXPECT_EQ(panic.rfind("$[\"Error in thread: Runtime error: Panic: :bad", 0), 0u) << panic;
    // Through the ready slot the report is converted once more.
    expect_scripts({
        {"!h = std:thread:spawn \"panic 1\"; !e = unwrap_err h.recv_ready[]; !j = h.join[]; "
         "$[len e, e.1, e.0.1, is_str e.0.0]",
         "$[2,\"\",\"?\",$true]"},
    });
    // A result that cannot cross is a failure, not a crash.
    const std::string deep = join_failure("!v = 1; range 1 1500 1 { .v = $[v]; _ }; v");
    EXPECT_NE(deep.find("value nested too deeply"), std::string::npos) << deep;
}

TEST(ScriptThreads, TheReadySlotDeliversInOrder) {
    expect_scripts({
        {"!h = std:thread:spawn \"_READY.send 1; _READY.wait_empty[]; _READY.send 2; 3\"; "
         "$[h.recv_ready[], h.recv_ready[], h.join[]]",
         "$[1,2,3]"},
    });
}

TEST(ScriptThreads, JoinWorksOnceForAllCopies) {
    expect_scripts({
        {"!h = std:thread:spawn \"1\"; h.join[]; unwrap_err h.join[]",
         "\"DefaultThreadHandle already joined!\""},
        {"!h = std:thread:spawn \"1\"; !k = h; h.join[]; unwrap_err k.join[]",
         "\"DefaultThreadHandle already joined!\""},
    });
    testing::ScriptContext sc;
    const std::string unknown = sc.run("!:global h = std:thread:spawn \"1\"; h.kill[]");
    EXPECT_NE(unknown.find("Unknown method called: kill"), std::string::npos) << unknown;
    // Joined before the test ends: a thread still starting when the process exits would find
    // the builtin tables already destroyed.
    EXPECT_EQ(sc.run("h.join[]"), "1");
}

TEST(ScriptThreads, ADroppedHandleLetsTheThreadRunToItsEnd) {
    expect_scripts({
        {"!a = std:sync:atom:new 0; std:thread:spawn \"std:thread:sleep 10; THREAD_ARG0.write 1\" "
         "$[a]; !n = 0; while { (a.read[]) == 0 } { std:thread:sleep 1; .n = n + 1 }; a.read[]",
         "1"},
    });
}

TEST(ScriptThreads, ThreadsStartThreads) {
    expect_scripts({
        {"(std:thread:spawn \"(std:thread:spawn \\\"THREAD_ARG0 + 1\\\" $[THREAD_ARG0]).join[]\" "
         "$[41]).join[]",
         "42"},
    });
}

TEST(ScriptThreads, AnEnvironmentWithoutCreatorCannotStartThreads) {
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    g->set_thread_creator(nullptr);
    testing::ScriptContext sc(g);
    const std::string got = sc.run("std:thread:spawn \"1\"");
    EXPECT_NE(got.find("This global environment does not provide threads."), std::string::npos)
        << got;
}

TEST(ScriptThreads, Sleep) {
    expect_scripts({
        {"std:thread:sleep 10", "$true"},
        {"std:thread:sleep $p(:us, 10)", "$true"},
        {"std:thread:sleep -100000", "$true"},
        {"std:thread:sleep $p(\"ms\", -9223372036854775807)", "$true"},
        {"std:thread:sleep \"x\"", "$e \"Bad duration: \\\"x\\\"\""},
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run("std:thread:sleep $p(:ms, 20)"), "$true");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

// A script thread that builds a long chain of shared cells and lets it go ends as it should.
TEST(ScriptThreads, ALongChainOfSharedCellsIsDroppedWithoutACrash) {
    expect_scripts({
        {"(std:thread:spawn \"!a = std:sync:atom:new 0; "
         "iter i $i(0, 80000) { .a = std:sync:atom:new $[a] }; :ok\").join[]",
         ":ok"},
        {"!a = std:sync:slot:new[]; iter i $i(0, 100000) { !n = std:sync:slot:new[]; "
         "n.send $[a]; .a = n }; .a = $n; :ok",
         ":ok"},
    });
}

}  // namespace
}  // namespace qorla
