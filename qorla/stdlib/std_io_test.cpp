// The std input and output builtins run through scripts: printing to a captured output, lines
// from a string-backed input, and whole files in a temporary working directory.
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/runtime/env.h"
#include "qorla/testing/compiler_testing.h"
#include "qorla/testing/stdio_testing.h"
#include "testkit/temp_dir.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;
using testing::StdioContext;

using testkit::read_file;
using testkit::write_file;

// The expected system texts come from the same function the builtins use, so the tests do not
// depend on how the platform words them.
const std::string kNoEnt = os_error_text(ENOENT);
const std::string kNotDir = os_error_text(ENOTDIR);
const std::string kIsDir = os_error_text(EISDIR);
const std::string kNoSpace = os_error_text(ENOSPC);

// A script's result and what it printed.
struct PrintCase {
    const char* code;
    const char* result;
    // The line tests reuse this struct and keep the script's input in this field.
    const char* output;
};

// The rows set the two text forms side by side: displayln and stdout:print give a string bare,
// while writeln and stdout:write give it in quotes. The printing calls return their last argument,
// or none without arguments.
TEST(StdIo, PrintingWritesTheTextFormsSeparatedByOneBlank) {
    const PrintCase cases[] = {
        {"std:displayln[]", "$n", "\n"},
        {"std:writeln[]", "$n", "\n"},
        {"std:displayln \"a\" 1 $n", "$n", "a 1 \n"},
        {"std:displayln \"a\"", "\"a\"", "a\n"},
        {"std:writeln \"a\"", "\"a\"", "\"a\"\n"},
        {"std:writeln \"a\" :b $[1,\"c\"] $b\"\\xE9\"", "$b\"\\xE9\"",
         "\"a\" :b $[1,\"c\"] $b\"\\xE9\"\n"},
        {"std:displayln :b $b\"\\xE9\" $b'\\xE9' 'x' 2.5", "2.5", "b é é x 2.5\n"},
        {"std:io:stdout:write \"a\"", "\"a\"", "\"a\""},
        {"std:io:stdout:print \"a\"", "\"a\"", "a"},
        {"std:io:stdout:print $[1,\"x\"]", "$[1,\"x\"]", "$[1,\"x\"]"},
        {"std:io:stdout:newline[]", "$true", "\n"},
        {"std:io:stdout:flush[]", "$true", ""},
        {"std:write_str \"a\"", "\"\\\"a\\\"\"", ""},
        {"std:write_str $[1,$n]", "\"$[1,$n]\"", ""},
    };
    for (const PrintCase& c : cases) {
        // A new context for each row keeps the captured output of one script out of the next
        // comparison.
        StdioContext io;
        EXPECT_EQ(io.run(c.code), c.result) << c.code;
        EXPECT_EQ(io.out->text, c.output) << c.code;
    }
}

TEST(StdIo, DumpUpvalsGivesTheCapturedValues) {
    expect_scripts({
        // The captured variables are the hidden references the function holds.
        {"!x = 10; !y = \"a\"; std:dump_upvals { x + y }", "$[$&10,$&\"a\"]"},
        {"std:dump_upvals {||1}", "$[]"},
        {"!x = 3; !f = $&& { x }; std:dump_upvals f", "$[$&3]"},
        {"std:dump_upvals 42", "$n"},
    });
}

// Terminators stay on the lines, so "a\nb" gives "a\n" and then "b". For the function form, the
// length of "b" is 1, "break 5" makes 5 the result, and "next[]" on the last line leaves the
// result of the line before.
TEST(StdIo, LinesComeFromTheInputHandleWithTheirTerminators) {
    const PrintCase cases[] = {
        // {code, result, input}
        {"std:io:line[]", "\"a\\n\"", "a\nb"},
        {"std:io:line[]; std:io:line[]", "\"b\"", "a\nb"},
        {"std:io:line[]; std:io:line[]; std:io:line[]", "$n", "a\nb"},
        {"std:io:line[]", "\"\\n\"", "\n"},
        {"std:io:line[]", "\"x\\r\\n\"", "x\r\n"},
        {"std:io:line[]", "$n", ""},
        {"std:io:lines[]", "$[\"a\\n\",\"b\"]", "a\nb"},
        {"std:io:lines[]", "$[]", ""},
        {"!v = $[0]; $[std:io:lines v, v]", "$[$n,$[0,\"a\\n\",\"b\"]]", "a\nb"},
        {"std:io:lines { std:str:len _ }", "1", "a\nb"},
        {"std:io:lines { std:str:len _ }", "$n", ""},
        {"std:io:lines { break 5; _ }", "5", "a\nb"},
        {"std:io:lines { if _ == \"b\" { next[] }; _ }", "\"a\\n\"", "a\nb"},
        // The handle is free while the function runs: it may read the next line itself.
        {"!r = $[]; std:io:lines { std:push r $[_, std:io:line[]] }; r",
         "$[$[\"a\\n\",\"b\\n\"],$[\"c\",$n]]", "a\nb\nc"},
        {"std:io:line[]", "\"ä\\n\"", "ä\n"},
    };
    for (const PrintCase& c : cases) {
        StdioContext io(c.output);
        EXPECT_EQ(io.run(c.code), c.result) << c.code;
    }
}

TEST(StdIo, LineReadErrorsAreErrorValues) {
    // The input delivers its text first and the error after it, so the first call still gets "a\n"
    // and the second one meets the error.
    StdioContext broken("a\n", "Input/output error (os error 5)");
    EXPECT_EQ(broken.run("std:io:line[]"), "\"a\\n\"");
    EXPECT_EQ(broken.run("unwrap_err ~ std:io:line[]"),
              "\"IO-Error on std:io:line: Input/output error (os error 5)\"");
    // Both lines are read without trouble before the error comes, yet the result is the error and
    // not the lines gathered so far.
    StdioContext lines("a\nb\n", "Input/output error (os error 5)");
    EXPECT_EQ(lines.run("unwrap_err ~ std:io:lines[]"),
              "\"IO-Error on std:io:lines: Input/output error (os error 5)\"");
    // The byte 0xFF occurs nowhere in valid UTF-8.
    StdioContext bad("\xFF\n");
    EXPECT_EQ(bad.run("unwrap_err ~ std:io:line[]"),
              "\"IO-Error on std:io:line: stream did not contain valid UTF-8\"");
    // 0xC3 starts a sequence of two bytes and a newline cannot be its second. The valid first line
    // does not hide the error of the line after it.
    StdioContext bad_lines("ok\n\xC3\n");
    EXPECT_EQ(bad_lines.run("unwrap_err ~ std:io:lines { _ }"),
              "\"IO-Error on std:io:lines: stream did not contain valid UTF-8\"");
}

TEST(StdIo, PanicsOfTheLineFunctionPassThrough) {
    StdioContext io("a\nb\n");
    // The function counts its calls in n before it panics; n is made a reference so that the
    // assignment inside the function is seen outside.
    const std::string got = io.run("!n = $&0; std:io:lines { .n = n + 1; panic ~ \"boom \" _ }");
    EXPECT_NE(got.find("boom"), std::string::npos) << got;
    // The context keeps its variables between runs. A count of 1 shows that the panic on the first
    // line ended the loop before the second was handed over.
    EXPECT_EQ(io.run("n"), "1");
}

// Output through the process's standard output, with file descriptor 1 on /dev/full for the
// time of one script.
std::string run_on_full_stdout(const char* code) {
    // Text still buffered from earlier tests must go out now, or it would be sent to the full
    // device and lost.
    std::fflush(stdout);
    // This copy of the descriptor is the way back to the real standard output.
    const int saved = ::dup(1);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // The function returns a string, so it cannot use ASSERT_GE, which returns without a value.
    EXPECT_GE(full, 0);
    ::dup2(full, 1);
    ::close(full);
    // A plain ScriptContext is used because the text has to travel through the process's own
    // standard output and not into a captured string.
    ScriptContext sc;
    std::string got = sc.run(code);
    // Text the device refused may still be in the buffer. It is thrown away while descriptor 1 is
    // still the full device, so that it cannot appear on the real output later.
    __fpurge(stdout);
    // The stream's error flag would otherwise outlast this function and be seen by later users of
    // stdout.
    std::clearerr(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return got;
}

TEST(StdIo, OutputErrorsAreReportedByTheStdoutBuiltinsAndDroppedByPrinting) {
    // One character fits into the buffer, so the print succeeds and the flush is the first to
    // report the full device.
    const std::string flush =
        run_on_full_stdout("std:io:stdout:print \"x\"; unwrap_err ~ std:io:stdout:flush[]");
    EXPECT_EQ(flush, "\"IO-Error on std:io:stdout:flush: " + kNoSpace + "\"");
    // Larger than the stream's buffer, so the write itself reaches the device.
    const std::string write =
        run_on_full_stdout("unwrap_err ~ std:io:stdout:print ~ std:str:pad_end 100000 \"x\" \"\"");
    EXPECT_EQ(write, "\"IO-Error on std:io:stdout:print: " + kNoSpace + "\"");
    // The first displayln cannot get its text out, but the script goes on: the result is 2, the
    // last argument of the second call.
    const std::string shown =
        run_on_full_stdout("std:displayln ~ std:str:pad_end 100000 \"x\" \"\"; std:displayln 1 2");
    EXPECT_EQ(shown, "2");
}

TEST(StdIo, FilesAreReadWrittenAndAppended) {
    testkit::TempCwd cwd;
    ::mkdir("d", 0755);
    // The 0xFF makes the file unreadable as text but not as bytes; the rows below try both.
    write_file("bad.txt", "a\xFF");
    // The "\r\n" must come back unchanged, which shows that reading does not translate line ends.
    write_file("text.txt", "ä\r\nb");
    // Several rows use files that earlier rows wrote, such as a.txt with its 42, so their order
    // matters.
    expect_scripts({
        {"std:io:file:write_safe \"a.txt\" 42", "$true"},
        {"std:io:file:read_text \"a.txt\"", "\"42\""},
        {"std:io:file:write_safe \"a.txt\" $n; std:io:file:read \"a.txt\"", "$b\"\""},
        {"std:io:file:write_safe \"b.txt\" $b\"\\xE9\\x00\"; std:io:file:read \"b.txt\"",
         "$b\"\\xE9\\0\""},
        {"std:io:file:write_safe \"c.txt\" $b'\\xE9'; std:io:file:read \"c.txt\"",
         "$b\"\\xC3\\xA9\""},
        {"std:io:file:write_safe \"c.txt\" \"new\"; std:io:file:read_text \"c.txt\"", "\"new\""},
        {"std:io:file:append \"e.txt\" \"x\"; std:io:file:append \"e.txt\" $[1]; "
         "std:io:file:read_text \"e.txt\"",
         "\"x$[1]\""},
        {"std:io:file:read_text \"text.txt\"", "\"ä\\r\\nb\""},
        {"std:io:file:read \"bad.txt\"", "$b\"a\\xFF\""},
        {"unwrap_err ~ std:io:file:read_text \"bad.txt\"",
         "\"Couldn\\'t read text from file \\'bad.txt\\': stream did not contain valid UTF-8\""},
    });
    // After successful writes nothing may remain under the target's name with a tilde added.
    EXPECT_FALSE(std::filesystem::exists("a.txt~"));
    EXPECT_FALSE(std::filesystem::exists("c.txt~"));
    EXPECT_EQ(read_file("c.txt"), "new");
}

// Everything in the current directory but the given names.
std::vector<std::string> other_entries(std::initializer_list<std::string_view> known) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

TEST(StdIo, FileErrorsNameThePathAndTheCause) {
    testkit::TempCwd cwd;
    ::mkdir("d", 0755);
    write_file("f", "x");
    // The table covers the steps at which a call can fail. Reading "d" fails at the read, but
    // appending to it fails at the open, since a directory cannot be opened for writing.
    const std::pair<std::string, std::string> cases[] = {
        {"std:io:file:read_text \"none\"", "Couldn't open file 'none': " + kNoEnt},
        {"std:io:file:read \"f/x\"", "Couldn't open file 'f/x': " + kNotDir},
        {"std:io:file:read_text \"d\"", "Couldn't read text from file 'd': " + kIsDir},
        {"std:io:file:read \"d\"", "Couldn't read text from file 'd': " + kIsDir},
        {"std:io:file:read_text \"bad\"",
         "Couldn't read text from file 'bad': stream did not contain valid UTF-8"},
        {"std:io:file:write_safe \"no/x\" 1", "Couldn't open file 'no/x': " + kNoEnt},
        {"std:io:file:write_safe \"f/x\" 1", "Couldn't open file 'f/x': " + kNotDir},
        {"std:io:file:write_safe \"d\" 1", "Couldn't write to file 'd': not a regular file"},
        {"std:io:file:append \"no/x\" 1", "Couldn't open file 'no/x': " + kNoEnt},
        {"std:io:file:append \"d\" 1", "Couldn't open file 'd': " + kIsDir},
        {"std:io:file:append \"/dev/full\" \"x\"",
         "Couldn't write to file '/dev/full': " + kNoSpace},
    };
    // 0xC3 needs a continuation byte after it and "(" is none, so the content is not valid UTF-8.
    write_file("bad", "\xC3(");
    for (const auto& [code, want] : cases) {
        // The script's result is in its written form, so the expected message goes through s() as
        // well, which adds the same quotes and escapes.
        EXPECT_EQ(testing::run("unwrap_err ~ " + code), VVal::new_str(want).s()) << code;
    }
    // The refused write left the directory alone and made no temporary file.
    EXPECT_TRUE(std::filesystem::is_directory("d"));
    EXPECT_EQ(other_entries({"d", "f", "bad"}), std::vector<std::string>{});
}

TEST(StdIo, WriteSafeRefusesWhatIsNotARegularFile) {
    testkit::TempCwd cwd;
    // Opening a fifo for writing waits until there is a reader, and there is none here. The
    // refusal must therefore come before such an open, or the test would hang.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    // The link itself is no device but leads to one, so this covers a target that has to be judged
    // by what the link points to.
    std::filesystem::create_symlink("/dev/full", "full");
    // A copy of /dev/full where the test may make device nodes.
    const bool node = ::mknod("node", S_IFCHR | 0600, ::makedev(1, 7)) == 0;
    std::vector<std::string> paths = {"fifo", "full"};
    // Making a device node usually needs special rights, so this case joins in only where mknod
    // succeeded.
    if (node) paths.push_back("node");
    for (const std::string& p : paths) {
        EXPECT_EQ(testing::run("unwrap_err ~ std:io:file:write_safe \"" + p + "\" \"x\""),
                  VVal::new_str("Couldn't write to file '" + p + "': not a regular file").s());
    }
    struct stat st{};
    // lstat looks at the entry itself and does not open it, so a fifo replaced by a regular file
    // would be noticed.
    ASSERT_EQ(::lstat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink("full"), "/dev/full");
    if (node) {
        ASSERT_EQ(::lstat("node", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_EQ(other_entries({"fifo", "full", "node"}), std::vector<std::string>{});
}

TEST(StdIo, FileBuiltinsRefusePathsWithANulByte) {
    testkit::TempCwd cwd;
    write_file("keep.txt", "old");
    // The doubled backslash leaves the escape to the script, whose string literal then holds the
    // real NUL. copy and rename appear twice because either of their two paths may contain it.
    const char* const calls[] = {
        "std:io:file:write_safe \"keep.txt\\0.evil\" \"new\"",
        "std:io:file:append \"keep.txt\\0.evil\" \"new\"",
        "std:io:file:read_text \"keep.txt\\0.evil\"",
        "std:io:file:read \"keep.txt\\0.evil\"",
        "std:fs:remove_file \"keep.txt\\0.evil\"",
        "std:fs:remove_dir \"keep.txt\\0.evil\"",
        "std:fs:remove_dir_all \"keep.txt\\0.evil\"",
        "std:fs:read_dir \"keep.txt\\0.evil\" {|| $t}",
        "std:fs:copy \"keep.txt\\0.evil\" \"copy\"",
        "std:fs:copy \"keep.txt\" \"keep.txt\\0.evil\"",
        "std:fs:rename \"keep.txt\\0.evil\" \"moved\"",
        "std:fs:rename \"keep.txt\" \"keep.txt\\0.evil\"",
    };
    for (const char* code : calls) {
        EXPECT_EQ(testing::run(std::string("unwrap_err ~ ") + code),
                  VVal::new_str("Couldn't use path 'keep.txt\\0.evil': it contains a NUL byte").s())
            << code;
    }
    // A path cut at the NUL would name this file, so a removal, a rename or a write that got
    // through would show here.
    EXPECT_EQ(read_file("keep.txt"), "old");
    // This also catches a "copy" or a "moved" left by one of the two-path calls.
    EXPECT_EQ(other_entries({"keep.txt"}), std::vector<std::string>{});
}

TEST(StdIo, WriteSafeNeverWritesThroughALinkBesideTheTarget) {
    testkit::TempCwd cwd;
    write_file("victim", "keep");
    write_file("target", "old");
    // Links at the names the temporary file may take, and the old fixed one.
    std::filesystem::create_symlink("victim", "target~");
    // The script runs in this process, so getpid gives the number that would stand in its
    // temporary names, for example "target~123.0" to "target~123.3" for process 123.
    for (int i = 0; i < 4; ++i) {
        std::filesystem::create_symlink(
            "victim", "target~" + std::to_string(::getpid()) + "." + std::to_string(i));
    }
    EXPECT_EQ(testing::run("std:io:file:write_safe \"target\" \"new\""), "$true");
    // A write that followed one of the links would have replaced this text.
    EXPECT_EQ(read_file("victim"), "keep");
    EXPECT_EQ(read_file("target"), "new");
    // The link is not the builtin's own file, so it must be neither removed nor replaced.
    EXPECT_TRUE(std::filesystem::is_symlink("target~"));
}

TEST(StdIo, AFailedWriteSafeLeavesTheOldFileWhole) {
    testkit::TempCwd cwd;
    write_file("big", "old content");
    // Files may grow to 16 bytes for the time of the call: the write of the new content fails.
    struct rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with EFBIG instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, because an ordinary process may raise that again afterwards
    // but not a lowered hard limit. The 100 bytes written below exceed 16.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and checked after the limit and the handler are restored, so that the
    // small limit does not affect the test's own output.
    const std::string got = testing::run(
        "unwrap_err ~ std:io:file:write_safe \"big\" ~ std:str:pad_end 100 \"x\" \"\"");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(got, VVal::new_str("Couldn't write to file 'big': " + os_error_text(EFBIG)).s());
    // The old text is 11 bytes long; a write straight into the file would have cut it or
    // overwritten it before failing.
    EXPECT_EQ(read_file("big"), "old content");
    // The temporary file went with the failure.
    EXPECT_EQ(other_entries({"big"}), std::vector<std::string>{});
}

TEST(StdIo, WriteSafeKeepsThePermissionsOfTheFileItReplaces) {
    testkit::TempCwd cwd;
    write_file("secret", "old");
    ::chmod("secret", 0600);
    EXPECT_EQ(testing::run("std:io:file:write_safe \"secret\" \"new\""), "$true");
    struct stat st{};
    ASSERT_EQ(::stat("secret", &st), 0);
    // The mask removes the file type bits. The content arrives in a new file that takes the old
    // one's place, so 0600 is found here only if the mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file("secret"), "new");
}

}  // namespace
}  // namespace qorla
