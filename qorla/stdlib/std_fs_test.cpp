// The std file and directory builtins run through scripts in a temporary working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/runtime/env.h"
#include "qorla/testing/compiler_testing.h"
#include "testkit/temp_dir.h"

namespace qorla {
namespace {

using testing::expect_scripts;
namespace fs = std::filesystem;

using testkit::read_file;
using testkit::write_file;

// t/a/x, t/a/a/y, t/b/z, t/f and a link t/l to t/b.
void make_tree() {
    // Creates the parents too, so t and t/a exist before files are written into them.
    fs::create_directories("t/a/a");
    fs::create_directories("t/b");
    write_file("t/a/x", "1");
    write_file("t/a/a/y", "22");
    write_file("t/b/z", "333");
    write_file("t/f", "");
    // A link's target is resolved from the directory that holds the link, so "b" means t/b; "t/b"
    // would point to t/t/b.
    fs::create_directory_symlink("b", "t/l");
}

// The result of a walk over t and the entries it saw (a map of path to type, which prints
// sorted), for a function that ends with `accept`.
std::string walk(const std::string& accept) {
    // The type is recorded before `accept` runs, so changes that `accept` makes to the map don't
    // show in seen. As the last expression, `accept` also gives the function's answer, and r ends
    // up as the answer of the last call.
    return testing::run("!seen = ${}; !r = std:fs:read_dir \"t\" { seen.(_.path) = _.type; " +
                        accept + " }; $[r, seen]");
}

// The error text a script's error value carries, as a script string prints.
std::string err(const std::string& msg) { return VVal::new_str(msg).s(); }
// Takes the text out of the error value, so the printed result can be compared directly with what
// err() gives.
std::string err_of(const std::string& code) { return testing::run("unwrap_err ~ " + code); }

// These come from the same os_error_text the builtins use, so the expected messages follow the
// platform's wording.
const std::string kNoEnt = os_error_text(ENOENT);
const std::string kNotDir = os_error_text(ENOTDIR);
const std::string kIsDir = os_error_text(EISDIR);
const std::string kNotEmpty = os_error_text(ENOTEMPTY);
const std::string kNoSpace = os_error_text(ENOSPC);

TEST(StdFs, ReadDirDescendsWhereTheFunctionSaysSo) {
    // Has to stand before make_tree, whose relative paths resolve against the working directory.
    testkit::TempCwd cwd;
    make_tree();
    // The link t/l is listed as :l but never entered, even when the answer is $t, so no t/l/z
    // appears. The name "a" fits both t/a and t/a/a, so both are entered while t/b is not. The
    // last entry seen is then t/a/a/y, which makes the result $false whatever order the
    // directories list their entries in.
    const std::pair<const char*, const char*> cases[] = {
        {"$t", "$[$true,${t/a=:d,t/a/a=:d,t/a/a/y=:f,t/a/x=:f,t/b=:d,t/b/z=:f,t/f=:f,t/l=:l}]"},
        {"$f", "$[$false,${t/a=:d,t/b=:d,t/f=:f,t/l=:l}]"},
        {"$n", "$[$n,${t/a=:d,t/b=:d,t/f=:f,t/l=:l}]"},
        {"_.name == \"a\"",
         "$[$false,${t/a=:d,t/a/a=:d,t/a/a/y=:f,t/a/x=:f,t/b=:d,t/f=:f,t/l=:l}]"},
        // Changing the map does not change where the walk goes.
        {"_.type = :f; _.path = \"t/b\"; _.name == \"a\"",
         "$[$false,${t/a=:d,t/a/a=:d,t/a/a/y=:f,t/a/x=:f,t/b=:d,t/f=:f,t/l=:l}]"},
    };
    for (const auto& [accept, want] : cases) EXPECT_EQ(walk(accept), want) << accept;
    // A break ends the walk at once with its value.
    EXPECT_EQ(testing::run("!n = $&0; $[std:fs:read_dir \"t\" {|1| .n = n + 1; break 7 }, n]"),
              "$[7,1]");
}

TEST(StdFs, ReadDirListsTheStartDirectoryBeforeAnyOther) {
    testkit::TempCwd cwd;
    make_tree();
    const std::string got = testing::run(
        "!seen = $[]; std:fs:read_dir \"t/\" { std:push seen _.path; $t }; "
        "std:str:join \" \" seen");
    // Four entries of t (joined without a doubled slash), then the four below a and b.
    ASSERT_GE(got.size(), 2u);
    // The result is printed as a quoted string, so the first and last characters are cut off. The
    // size check above keeps the subtraction from wrapping below zero.
    std::istringstream words(got.substr(1, got.size() - 2));
    std::vector<std::string> paths;
    for (std::string p; words >> p;) paths.push_back(p);
    // Stops the test on a wrong count, since the loop below indexes the first four paths.
    ASSERT_EQ(paths.size(), 8u) << got;
    // An entry directly in t has one slash, as in t/a, and a deeper one such as t/a/x has more.
    // The order among the deeper entries depends on the listing, so it is not checked.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::count(paths[i].begin(), paths[i].end(), '/'), 1) << got;
    }
}

TEST(StdFs, ReadDirEntersDirectoriesWhoseNamesAreNotUtf8) {
    testkit::TempCwd cwd;
    // The byte FF is not valid UTF-8. The map shows U+FFFD in its place, a name that doesn't exist
    // on disk, so "in" is reached only if the walk keeps the raw bytes for descending.
    fs::create_directories("u/\xFF");
    write_file("u/\xFF/in", "");
    expect_scripts({
        {"!s = $[]; std:fs:read_dir \"u\" { std:push s _.path; $t }; s",
         "$[\"u/\xEF\xBF\xBD\",\"u/\xEF\xBF\xBD/in\"]"},
    });
}

TEST(StdFs, ReadDirAfterNextDecidesByTheCallBefore) {
    testkit::TempCwd cwd;
    // Each directory holds a single entry, which fixes the order of the calls.
    fs::create_directories("p/q/r");
    write_file("p/q/r/z", "");
    expect_scripts({
        // q says true, r ends with next: r is still entered.
        {"!s = $[]; std:fs:read_dir \"p\" { std:push s _.name; if _.name == \"r\" { next[] }; "
         "_.name == \"q\" }; s",
         "$[\"q\",\"r\",\"z\"]"},
        // next with no call before it: none, so q is not entered.
        {"!s = $[]; $[std:fs:read_dir \"p\" { std:push s _.name; next[] }, s]", "$[$n,$[\"q\"]]"},
    });
}

TEST(StdFs, ReadDirEntryMapsHoldTheEntrysOwnMetadata) {
    testkit::TempCwd cwd;
    fs::create_directory("m");
    write_file("m/ro", "12345");
    ::chmod("m/ro", 0444);
    write_file("m/old", "");
    // Before 1970, with a fraction: -1.5 s is the whole second -1.
    const struct timespec times[2] = {{-2, 500000000}, {-86400, 0}};
    // The access time comes first in the array and the modification time second. The latter is
    // exactly one day before 1970 with no fraction, so it is reported unchanged.
    ASSERT_EQ(::utimensat(AT_FDCWD, "m/old", times, 0), 0);
    // The expected length 2 is that of the link's own target text, "ro". Following the link would
    // give the file's 5 bytes and its read-only state instead.
    fs::create_symlink("ro", "m/link");
    write_file("m/\xFF", "");
    expect_scripts({
        {"!m = ${}; std:fs:read_dir \"m\" { m.(_.name) = $[_.path, _.type, _.len, _.read_only] };"
         " m",
         "${link=$[\"m/link\",:l,2,$false],old=$[\"m/old\",:f,0,$false],ro=$[\"m/ro\",:f,5,$true],"
         "\xEF\xBF\xBD=$[\"m/\xEF\xBF\xBD\",:f,0,$false]}"},
        {"!m = ${}; std:fs:read_dir \"m\" { m.(_.name) = $[_.atime, _.mtime] }; m.old",
         "$[-1,-86400]"},
    });
}

TEST(StdFs, ReadDirFailuresAreErrorValues) {
    testkit::TempCwd cwd;
    // With nothing to list the function is not called, so n stays 0 and the walk's result is none.
    fs::create_directory("e");
    write_file("f", "x");
    expect_scripts({
        {"!n = 0; $[std:fs:read_dir \"e\" { .n = n + 1 }, n]", "$[$n,0]"},
    });
    EXPECT_EQ(err_of("std:fs:read_dir \"f\" { $t }"),
              err("Couldn't read directory 'f': " + kNotDir));
    EXPECT_EQ(err_of("std:fs:read_dir \"none\" { $t }"),
              err("Couldn't read directory 'none': " + kNoEnt));
    fs::create_directory("t");
    write_file("t/x", "");
    // The panic's message must still show in what the run reports; the rest of that text is left
    // open.
    const std::string passed = testing::run("std:fs:read_dir \"t\" { panic ~ \"stop \" _.name }");
    EXPECT_NE(passed.find("stop"), std::string::npos) << passed;
}

TEST(StdFs, CopyReplacesTheDestinationAndTakesThePermissions) {
    testkit::TempCwd cwd;
    write_file("a", "source");
    ::chmod("a", 0640);
    // Longer than the 6 bytes of "source", so a copy that didn't cut the file would leave the old
    // tail behind.
    write_file("old", "previous longer content");
    expect_scripts({
        {"std:fs:copy \"a\" \"b\"", "$true"},
        {"std:fs:copy :a :old", "$true"},
    });
    EXPECT_EQ(read_file("b"), "source");
    EXPECT_EQ(read_file("old"), "source");
    struct stat st{};
    ASSERT_EQ(::stat("old", &st), 0);
    // An existing file keeps its mode when opened, so 0640 here shows that the copy set the
    // permissions explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(StdFs, CopyOntoItselfFailsAndKeepsTheFile) {
    testkit::TempCwd cwd;
    write_file("a", "keep me");
    fs::create_symlink("a", "link");
    fs::create_hard_link("a", "hard");
    // Four ways to reach one file: the same name, a symbolic link, a hard link and another
    // spelling. Comparing the paths as text would catch only the first, while device and inode
    // numbers catch them all.
    for (const char* to : {"a", "link", "hard", "./a"}) {
        const std::string code = std::string("std:fs:copy \"a\" \"") + to + "\"";
        EXPECT_EQ(err_of(code), err(std::string("Couldn't copy file 'a' to file '") + to +
                                    "': the source and the destination are the same file"))
            << to;
        // Read after each attempt, so the failure message names the destination that damaged the
        // file.
        EXPECT_EQ(read_file("a"), "keep me") << to;
    }
}

TEST(StdFs, CopyFailuresNameBothFiles) {
    testkit::TempCwd cwd;
    write_file("a", "x");
    fs::create_directory("d");
    // Kept for comparison with the mode after the copy, which could change it if the process is
    // allowed to.
    struct stat full_before{};
    ASSERT_EQ(::stat("/dev/full", &full_before), 0);
    // A directory can be opened for reading, so for "d" as the source the error comes from the
    // check of its type; as the destination it already fails to open for writing. /dev/full opens
    // normally and then refuses the data, which covers an error in the middle of a copy.
    const std::pair<const char*, std::string> cases[] = {
        {"std:fs:copy \"none\" \"b\"", "Couldn't copy file 'none' to file 'b': " + kNoEnt},
        {"std:fs:copy \"d\" \"b\"", "Couldn't copy file 'd' to file 'b': " + kIsDir},
        {"std:fs:copy \"a\" \"d\"", "Couldn't copy file 'a' to file 'd': " + kIsDir},
        {"std:fs:copy \"a\" \"no/b\"", "Couldn't copy file 'a' to file 'no/b': " + kNoEnt},
        {"std:fs:copy \"a/x\" \"b\"", "Couldn't copy file 'a/x' to file 'b': " + kNotDir},
        {"std:fs:copy \"a\" \"/dev/full\"",
         "Couldn't copy file 'a' to file '/dev/full': " + kNoSpace},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(err_of(code), err(want)) << code;
    // The source is opened and checked before the destination is created, so a bad source leaves
    // no empty file behind.
    EXPECT_FALSE(fs::exists("b"));
    // A device destination keeps its own permissions.
    struct stat full_after{};
    ASSERT_EQ(::stat("/dev/full", &full_after), 0);
    EXPECT_EQ(full_after.st_mode, full_before.st_mode);
}

TEST(StdFs, RenameAndTheRemovals) {
    testkit::TempCwd cwd;
    write_file("a", "x");
    write_file("gone", "");
    fs::create_directories("full/sub");
    write_file("full/sub/f", "");
    fs::create_directory("empty");
    expect_scripts({
        {"std:fs:rename \"a\" \"b\"", "$true"},
        {"std:fs:remove_file \"gone\"", "$true"},
        {"std:fs:remove_dir \"empty\"", "$true"},
    });
    EXPECT_EQ(read_file("b"), "x");
    EXPECT_FALSE(fs::exists("a"));
    EXPECT_FALSE(fs::exists("gone"));
    EXPECT_FALSE(fs::exists("empty"));
    // These rely on the steps above: "a" has already become "b", so it is missing, and "full"
    // still has contents, so remove_dir refuses it.
    const std::pair<const char*, std::string> cases[] = {
        {"std:fs:rename \"a\" \"c\"", "Couldn't rename file 'a' to file 'c': " + kNoEnt},
        {"std:fs:rename \"b\" \"full\"", "Couldn't rename file 'b' to file 'full': " + kIsDir},
        {"std:fs:remove_file \"a\"", "Couldn't remove file 'a': " + kNoEnt},
        {"std:fs:remove_file \"full\"", "Couldn't remove file 'full': " + kIsDir},
        {"std:fs:remove_dir \"full\"", "Couldn't remove dir 'full': " + kNotEmpty},
        {"std:fs:remove_dir \"b\"", "Couldn't remove dir 'b': " + kNotDir},
        {"std:fs:remove_dir_all \"none\"", "Couldn't remove dir (recursively) 'none': " + kNoEnt},
        {"std:fs:remove_dir_all \"b\"", "Couldn't remove dir (recursively) 'b': " + kNotDir},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(err_of(code), err(want)) << code;
    // Comes after the table, whose cases need "full" to exist and hold something.
    EXPECT_EQ(testing::run("std:fs:remove_dir_all \"full\""), "$true");
    EXPECT_FALSE(fs::exists("full"));
}

TEST(StdFs, RemoveDirAllNeverFollowsALinkOutOfTheTree) {
    testkit::TempCwd cwd;
    fs::create_directories("outside/keep");
    write_file("outside/keep/f", "precious");
    write_file("outside/file", "precious");
    fs::create_directories("tree/a/b");
    write_file("tree/a/b/f", "");
    // Resolved from tree/a, so two steps up lead to "outside". With the wrong depth the link would
    // dangle and the test would prove nothing.
    fs::create_directory_symlink("../../outside", "tree/a/to_dir");
    fs::create_symlink("../outside/file", "tree/to_file");
    fs::create_directory_symlink("outside", "link_to_outside");
    expect_scripts({
        {"std:fs:remove_dir_all \"tree\"", "$true"},
        // A link given as the tree, also with a trailing slash, is removed itself.
        {"std:fs:remove_dir_all \"link_to_outside/\"", "$true"},
    });
    EXPECT_FALSE(fs::exists("tree"));
    // Looks at the link itself. exists() follows links, so it would also be false for a link left
    // behind with its target gone.
    EXPECT_FALSE(fs::is_symlink("link_to_outside"));
    // The contents are read, not just the names, so a file that was emptied would be noticed too.
    EXPECT_EQ(read_file("outside/keep/f"), "precious");
    EXPECT_EQ(read_file("outside/file"), "precious");
}

TEST(StdFs, RemoveDirAllRemovesWideTrees) {
    testkit::TempCwd cwd;
    // Gives w 300 files and seven directories, d0 to d6, each with 42 or 43 directories inside.
    // Removing entries while a listing runs can hide others from that pass, and a wide directory
    // makes it more likely that a single pass isn't enough.
    for (int i = 0; i < 300; ++i) {
        fs::create_directories("w/d" + std::to_string(i % 7) + "/e" + std::to_string(i));
        write_file("w/f" + std::to_string(i), "");
    }
    EXPECT_EQ(testing::run("std:fs:remove_dir_all \"w\""), "$true");
    EXPECT_FALSE(fs::exists("w"));
}

}  // namespace
}  // namespace qorla
