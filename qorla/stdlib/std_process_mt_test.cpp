// Child processes through scripts: exit statuses, captured and inherited streams, arguments,
// handles and the reaping of children nobody waits for (a background thread, hence _mt_).
// Every test runs under a watchdog, so a wait that hangs fails the run instead of blocking it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "testkit/temp_dir.h"
#include "testkit/watchdog.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;
using testkit::Watchdog;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Standard input from a file holding `input`, standard output into a file, for one script.
class RedirectedStdio {
public:
    explicit RedirectedStdio(const std::string& input) {
        std::ofstream(dir_.path("in"), std::ios::binary) << input;
        std::fflush(stdout);
        saved_in_ = ::dup(0);
        saved_out_ = ::dup(1);
        const int in = ::open(dir_.path("in").c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(dir_.path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::close(in);
        ::close(out);
    }
    ~RedirectedStdio() { restore(); }

    // What the programs wrote to standard output.
    std::string output() {
        restore();
        return read_file(dir_.path("out"));
    }

private:
    void restore() {
        if (saved_in_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_in_, 0);
        ::dup2(saved_out_, 1);
        ::close(saved_in_);
        ::close(saved_out_);
        saved_in_ = saved_out_ = -1;
    }

    testkit::TempDir dir_{"qorla-process"};
    int saved_in_ = -1;
    int saved_out_ = -1;
};

// The fields of a run result as one vector: status, success, stdout, stderr.
std::string run_fields(const std::string& call) {
    return "!r = " + call + "; $[r.status, r.success, r.stdout, r.stderr]";
}

TEST(StdProcess, RunReportsExitStatusesAndBothOutputs) {
    Watchdog w(20);
    const std::string cases[][2] = {
        {run_fields(R"(std:process:run "true")"), R"($[0,$true,$b"",$b""])"},
        {run_fields(R"(std:process:run "false")"), R"($[1,$false,$b"",$b""])"},
        {run_fields(R"(std:process:run "sh" $["-c", "exit 3"])"), R"($[3,$false,$b"",$b""])"},
        {run_fields(R"(std:process:run "sh" $["-c", "kill -9 $$"])"), R"($[-1,$false,$b"",$b""])"},
        {run_fields(R"(std:process:run "sh" $["-c", "printf err >&2; printf out"])"),
         R"($[0,$true,$b"out",$b"err"])"},
        {run_fields(R"(std:process:run "printf" $["\\377a\\n"])"),
         R"($[0,$true,$b"\xFFa\n",$b""])"},
        // Standard input is at its end at once.
        {run_fields(R"(std:process:run "cat")"), R"($[0,$true,$b"",$b""])"},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::run(c[0]), c[1]) << c[0];
}

TEST(StdProcess, RunReadsBothPipesAtOnce) {
    Watchdog w(20);
    // 200 kB on standard error before anything on standard output: more than a pipe holds, so
    // reading one pipe to its end before the other would block child and parent alike.
    expect_scripts({
        {R"(!r = std:process:run "sh" $["-c", "i=0; while [ $i -lt 2000 ]; do printf '%099d\n' 0 >&2; i=$((i+1)); done; printf done"];
            $[r.status, len r.stderr, r.stdout])",
         R"($[0,200000,$b"done"])"},
    });
}

TEST(StdProcess, ArgumentsAreSeparateTextsWithoutAShell) {
    Watchdog w(20);
    expect_scripts({
        {R"((std:process:run "printf" $["%s|", 1, 2.5, :sym]).stdout)", R"($b"1|2.5|sym|")"},
        {R"((std:process:run "printf" $["%s", "$HOME; echo x"]).stdout)", R"($b"$HOME; echo x")"},
        // A string gives one argument per character: the format "a", then an unused "b".
        {R"((std:process:run "printf" "ab").stdout)", R"($b"a")"},
        {R"((std:process:run "sh" $n).status)", "0"},
        {R"(!a = $&& $["%s-%s", 1, 2]; (std:process:run "printf" a).stdout)", R"($b"1-2")"},
        {R"((std:process:run ($&& "printf") $["x"]).stdout)", R"($b"x")"},
    });
}

TEST(StdProcess, ProgramsGetNoneOfTheHostsOtherDescriptors) {
    Watchdog w(20);
    // A descriptor of the host without close-on-exec, as a host's library may leave one.
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 9), 9);
    ::close(fd);
    const std::string writes_fd9 = R"($["-c", "printf x >&9"])";
    EXPECT_EQ(testing::run("(std:process:run \"sh\" " + writes_fd9 + ").success"), "$false");
    EXPECT_EQ(testing::run("(std:process:wait ~ std:process:spawn \"sh\" " + writes_fd9 +
                           " \"inherit_all\").success"),
              "$false");
    ::close(9);
}

TEST(StdProcess, AProgramThatCannotStartIsAnErrorValue) {
    Watchdog w(20);
    expect_scripts({
        {R"(unwrap_err ~ std:process:run "zelvora-no-such-program")",
         R"("Error executing \'\"zelvora-no-such-program\"\': No such file or directory")"},
        {R"(unwrap_err ~ std:process:spawn "zelvora-no-such-program" $n "inherit_all")",
         R"("Error executing \'\"zelvora-no-such-program\"\': No such file or directory")"},
        {R"(unwrap_err ~ std:process:run "printf" $[$b"a\x00b"])",
         R"("Error executing \'\"printf\"\': program name or argument contains a NUL byte")"},
    });
}

TEST(StdProcess, HandlesPollWaitAndKill) {
    Watchdog w(20);
    expect_scripts({
        {R"(!p = std:process:spawn "sleep" $["10"];
            !first = std:process:try_wait p;
            !k = std:process:kill_wait p;
            !again = std:process:kill_wait p;
            $[first, k.status, k.success,
              (unwrap_err again) == (std:str:cat "Error killing pid=" (int p) ": No such process")])",
         "$[$n,-1,$false,$true]"},
        {R"(!p = std:process:spawn "sh" $["-c", "exit 4"];
            !w = std:process:wait p;
            !t = std:process:try_wait p;
            !w2 = std:process:wait p;
            $[w.status, t.status, t.success, w2.status])",
         "$[4,4,$false,4]"},
        // Copies share one child: a status collected through one is seen through the other.
        {R"(!p = std:process:spawn "false"; !q = p; std:process:wait q; (std:process:try_wait p).status)",
         "1"},
        // A collected child is never signalled again: its pid may be another process's by now.
        {R"(!p = std:process:spawn "true"; std:process:wait p;
            (unwrap_err ~ std:process:kill_wait p)
                == (std:str:cat "Error killing pid=" (int p) ": No such process"))",
         "$true"},
    });
}

TEST(StdProcess, HandlesPrintAsTheirPid) {
    Watchdog w(20);
    expect_scripts({
        {R"(!p = std:process:spawn "true"; std:process:wait p;
            $[(std:str:cat p) == (std:str:cat "$<ChildProcess:pid=" (int p) ">"), (int p) > 0, bool p])",
         "$[$true,$true,$true]"},
    });
}

TEST(StdProcess, OnlyHandlesAreWaitedFor) {
    Watchdog w(20);
    expect_scripts({
        {"unwrap_err ~ std:process:try_wait 1",
         R"("std:process:try_wait: First argument not an IO handle! 1")"},
        {R"(unwrap_err ~ std:process:wait "x")",
         R"("std:process:wait: First argument not an IO handle! \"x\"")"},
        {R"(!r = $&& (std:process:spawn "true");
            std:str:find "std:process:kill_wait: First argument not an IO handle! $&&$<ChildProcess:pid="
                (unwrap_err ~ std:process:kill_wait r))",
         "0"},
    });
}

// The third argument of spawn decides the child's standard streams.
TEST(StdProcess, SpawnModesSetTheStandardStreams) {
    Watchdog w(20);
    struct Case {
        const char* program;
        const char* mode;
        const char* output;
    };
    const Case cases[] = {
        {"cat", "inherit_all", "from the host"},
        {"cat", "inherit_out", ""},
        {"cat", "null", ""},
        {"printf", "inherit_out", "x"},
        {"printf", "inherit_all", "x"},
        {"printf", "none", ""},
    };
    for (const Case& c : cases) {
        std::string got;
        std::string status;
        {
            RedirectedStdio io("from the host");
            const std::string arg = std::string(c.program) == "cat" ? "$n" : "$[\"x\"]";
            const std::string mode =
                std::string(c.mode) == "none" ? "" : std::string(" \"") + c.mode + "\"";
            status = testing::run("(std:process:wait ~ std:process:spawn \"" +
                                  std::string(c.program) + "\" " + arg + mode + ").status");
            got = io.output();
        }
        EXPECT_EQ(status, "0") << c.program << " " << c.mode;
        EXPECT_EQ(got, c.output) << c.program << " " << c.mode;
    }
}

bool proc_exists(int64_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Whether /proc shows the process as a zombie (ended, not yet collected).
bool is_zombie(int64_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Waits up to 10 s for the process to disappear from /proc.
bool gone_in_time(int64_t pid) {
    for (int i = 0; i < 1000 && proc_exists(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !proc_exists(pid);
}

TEST(StdProcess, ChildrenWhoseHandlesDropUnwaitedAreReaped) {
    Watchdog w(30);
    int64_t ended_pid = 0;
    int64_t running_pid = 0;
    {
        ScriptContext sc;
        ended_pid = std::stoll(sc.run(R"(int ~ std:process:spawn "true")"));
        running_pid = std::stoll(sc.run(R"(int ~ std:process:spawn "sleep" $["0.5"])"));
    }
    ASSERT_GT(ended_pid, 0);
    ASSERT_GT(running_pid, 0);
    // Dropping the handle leaves a running program running.
    EXPECT_TRUE(proc_exists(running_pid) && !is_zombie(running_pid));
    EXPECT_TRUE(gone_in_time(ended_pid));
    EXPECT_TRUE(gone_in_time(running_pid));
}

}  // namespace
}  // namespace qorla
