/*
 * Exercises write_file_safe and read_regular_file on real files, links, FIFOs and devices. Each
 * test sets its scene in a temporary directory, makes the call, then checks content, error or the
 * exact directory listing, where a leftover temporary or a wrongly removed name would show. Tests
 * run in one process share the counter behind the temporary names, so none may rely on the number
 * the next temporary gets.
 */
#include "common/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "testkit/watchdog.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator yields names in no fixed order and callers compare the whole
// list.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeFile, WriteReplacesAndKeepsPermissions) {
    testkit::TempDir dir;
    const std::string p = dir.path("t");
    ASSERT_TRUE(zv::write_file_safe(p, "old"));
    ::chmod(p.c_str(), 0600);
    // Here t exists with mode 0600, which must carry over to its replacement; the first write
    // found no file and used 0666 narrowed by the umask.
    ASSERT_TRUE(zv::write_file_safe(p, "new"));
    EXPECT_EQ(testkit::read_file(p), "new");
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(dir.dir()), std::vector<std::string>{"t"});
}

TEST(SafeFile, WriteRefusesWhatIsNotARegularFileAndLeavesIt) {
    testkit::TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path("d"));
    // The type check precedes the creation of a temporary, so the listing below gains no name.
    for (const std::string& p : {fifo, dir.path("d"), std::string("/dev/null")}) {
        SCOPED_TRACE(p);
        auto r = zv::write_file_safe(p, "x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().stage, zv::SafeWriteError::Stage::NotRegular);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(dir.dir()), (std::vector<std::string>{"d", "fifo"}));
}

TEST(SafeFile, WriteFollowsNoLinkPlantedAtATemporaryName) {
    testkit::TempDir dir;
    const std::string p = dir.path("t");
    testkit::write_file(dir.path("victim"), "keep");
    fs::create_symlink("victim", p + "~");
    // Names this process picks with its counter at 0 to 3. Starting from 0, four exclusive creates
    // fail with EEXIST and the fifth, ending in .4, succeeds. Cleanup skips these links because
    // they carry the process's own pid.
    for (int i = 0; i < 4; ++i) {
        fs::create_symlink("victim",
                           p + "~" + std::to_string(::getpid()) + "." + std::to_string(i));
    }
    ASSERT_TRUE(zv::write_file_safe(p, "new"));
    EXPECT_EQ(testkit::read_file(dir.path("victim")), "keep");
    EXPECT_EQ(testkit::read_file(p), "new");
    EXPECT_TRUE(fs::is_symlink(p + "~"));
}

// A writer killed at points spread over its whole run: the target is always whole (the old
// content or the new), and the next write removes what the killed writers left.
TEST(SafeFile, KilledWritersLeaveTheTargetWholeAndTheNextWriteRemovesTheirOrphans) {
    testkit::TempDir dir;
    const std::string p = dir.path("t");
    const std::string old_text(1 << 18, 'o');
    const std::string new_text(1 << 18, 'n');
    ASSERT_TRUE(zv::write_file_safe(p, old_text));
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Loops until SIGKILL, so the child never reaches the parent's assertions or cleanup.
            for (;;) (void)zv::write_file_safe(p, (k & 1) ? new_text : old_text);
        }
        ::usleep(static_cast<useconds_t>(150 * k));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Until it is reaped, the killed child is a zombie on which kill(pid, 0) still succeeds,
        // so its temporary would pass for a live writer's and survive the last write.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string got = testkit::read_file(p);
        EXPECT_TRUE(got == old_text || got == new_text) << got.size();
    }
    ASSERT_TRUE(zv::write_file_safe(p, "last"));
    EXPECT_EQ(testkit::read_file(p), "last");
    EXPECT_EQ(entries(dir.dir()), std::vector<std::string>{"t"});
}

TEST(SafeFile, TemporariesOfLiveWritersAndOtherNamesStay) {
    testkit::TempDir dir;
    const std::string p = dir.path("t");
    // This process's own (another thread may be writing it), a live process's, and names that
    // only look alike.
    const std::vector<std::string> kept = {
        "t~" + std::to_string(::getpid()) + ".7", "t~1.0", "t~", "t~x.1", "t~12.", "u~99999999.0"};
    // Pid 1 exists, so probing it gives success or EPERM, not ESRCH. "t~" has no dot, "t~x.1" a
    // non-digit and "t~12." nothing after the dot, so none yields a pid; "u~99999999.0" belongs to
    // another target.
    for (const std::string& n : kept) testkit::write_file(dir.path(n), "x");
    ASSERT_TRUE(zv::write_file_safe(p, "v"));
    std::vector<std::string> want = kept;
    want.push_back("t");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(dir.dir()), want);
}

TEST(SafeFile, ReadTakesOnlyRegularFilesWithinTheBound) {
    testkit::Watchdog watchdog(20);
    testkit::TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testkit::write_file(dir.path("small"), "abc");
    // One byte over the bound of 100 used below; a file of exactly 100 would be accepted.
    testkit::write_file(dir.path("big"), std::string(101, 'b'));
    // A sparse file whose size alone is past the bound.
    const int fd = ::open(dir.path("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The off_t operand keeps the shift out of 32-bit int. The resulting 4 GiB size is refused
    // from fstat, before any read.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
    ::close(fd);
    using K = zv::ReadFileError::Kind;
    // An empty error means the read must succeed, and message is then not looked at.
    struct Case {
        std::string path;
        std::optional<K> error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir.path("small"), std::nullopt, ""},
        {fifo, K::NotRegular, "not a regular file"},
        {dir.path("."), K::NotRegular, "not a regular file"},
        {"/dev/zero", K::NotRegular, "not a regular file"},
        {dir.path("missing"), K::Open, "No such file or directory"},
        {dir.path("big"), K::TooLarge, "larger than 100 bytes"},
        {dir.path("sparse"), K::TooLarge, "larger than 100 bytes"},
        // Its size reads as 0; the bound holds while it is read.
        {"/proc/self/maps", K::TooLarge, "larger than 100 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = zv::read_regular_file(c.path, 100);
        if (!c.error) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, "abc");
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, *c.error);
        EXPECT_EQ(r.error().message(100), c.message);
    }
}

}  // namespace
