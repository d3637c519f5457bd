/*
 * Checks the logger at two levels: first a Log writing into a ring the test reads itself, then the
 * whole path from a registered thread through drain_logs() to a file. The file tests start no
 * logger thread and call drain_logs() themselves, after the writing thread has been joined, so the
 * results do not depend on timing. Registry and log path are process-wide and outlive each test,
 * which is why the fixture empties the rings and resets the path.
 */
#include "zelvdsp/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

// Empties the ring, end bytes included, so a test sees the raw record rather than the drained
// line.
std::vector<uint8_t> ring_bytes(zv::ByteRing& ring) {
    std::vector<uint8_t> out;
    while (auto b = ring.pop()) out.push_back(*b);
    return out;
}

TEST(Log, RecordIsTheTextCutTo511BytesAndTheEndByte) {
    struct Case {
        size_t len;
        size_t kept;
    };
    // 511 is the longest text that fits the 512-byte buffer beside its end byte. For 600 the
    // formatter reports the uncut size, which log() has to clamp to 511.
    for (const Case c : {Case{0, 0}, Case{5, 5}, Case{511, 511}, Case{600, 511}}) {
        auto ring = std::make_shared<zv::ByteRing>(zelv::kLogRingSize);
        zelv::Log log(ring);
        log.log("{}", std::string(c.len, 'x'));
        const auto bytes = ring_bytes(*ring);
        ASSERT_EQ(bytes.size(), c.kept + 1) << c.len;
        EXPECT_EQ(bytes.back(), 0xFF);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'x'), static_cast<ptrdiff_t>(c.kept));
    }
}

TEST(Log, FullRingCutsTheRecordWithoutWaiting) {
    auto ring = std::make_shared<zv::ByteRing>(zelv::kLogRingSize);
    zelv::Log log(ring);
    // 40 records fill 4000 bytes; the next one gets the remaining 96 and the rest find no room.
    for (int i = 0; i < 100; ++i) log.log("{:0>99}", i);  // 100-byte records
    EXPECT_EQ(ring->size(), zelv::kLogRingSize);
}

TEST(Log, FormattingAndQueueingNeitherAllocateNorLock) {
    auto ring = std::make_shared<zv::ByteRing>(zelv::kLogRingSize);
    zelv::Log log(ring);
    const std::string long_text(700, 'y');
    // Starts after the ring, the writer and the long text are built, since those allocate.
    testkit::RtProbe probe;
    log.log("[dbg] Created new graph (node count={})", 42);
    log.log("[dbg] Create node index={}", size_t{7});
    // The 700-byte argument overruns the message buffer, so the cutting path is probed too.
    log.log("{} {}", std::string_view(long_text), 3.5f);
    EXPECT_TRUE(probe.counts().clean());
}

class LogFileTest : public ::testing::Test {
protected:
    // Rings stay registered after their threads end, so records of an earlier test could otherwise
    // turn up in this one. The path is switched before draining to keep them out of the default
    // log.
    void SetUp() override {
        dir_ = ::testing::TempDir() + "zv_log_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        path_ = dir_ + "/zelvora.log";
        // Whatever earlier tests of this process left goes to this test's file, then away.
        zelv::set_log_path(path_);
        zelv::drain_logs();
        std::filesystem::remove(path_);
    }
    void TearDown() override {
        zelv::set_log_path(zelv::kDefaultLogPath);
        std::filesystem::remove_all(dir_);
    }
    std::string contents() const {
        std::ifstream f(path_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Runs f on a new thread, which stays registered in the process's registry afterwards.
    template <typename F>
    static void on_thread(F f) {
        // Registration is per thread and is not undone, so a fresh thread is the way to start
        // unregistered. The join also ensures that all its records are queued before the caller
        // drains.
        std::thread t(f);
        t.join();
    }

    std::string dir_;
    std::string path_;
};

TEST_F(LogFileTest, LinesAreNameSlashMessageInRegistrationOrder) {
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("init"));
        zelv::rt_log("INIT");
    });
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("dsp"));
        zelv::rt_log("[dbg] Cleared graph ({} nodes)", 3);
        zelv::rt_log("");
    });
    // What a thread queued before it ended is still written.
    zelv::drain_logs();
    // The empty message still queues its end byte and so yields the bare line "dsp/".
    EXPECT_EQ(contents(), "init/INIT\ndsp/[dbg] Cleared graph (3 nodes)\ndsp/\n");
}

TEST_F(LogFileTest, RegisteringTwiceKeepsOneEntry) {
    on_thread([] {
        // Entries of earlier tests remain, so only the difference is meaningful.
        const size_t before = zelv::registered_logger_count();
        EXPECT_EQ(zelv::thread_log(), nullptr);
        EXPECT_TRUE(zelv::init_thread_logger("editor"));
        EXPECT_FALSE(zelv::init_thread_logger("editor"));
        EXPECT_EQ(zelv::registered_logger_count(), before + 1);
        EXPECT_NE(zelv::thread_log(), nullptr);
    });
}

TEST_F(LogFileTest, UnregisteredThreadsLogNothing) {
    on_thread([] { zelv::rt_log("lost"); });
    zelv::drain_logs();
    EXPECT_EQ(contents(), "");
}

TEST_F(LogFileTest, LongMessagesAreCutAndAFullRingLosesOnlyItsTail) {
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("proc_init"));
        zelv::rt_log("{}", std::string(600, 'a'));
        // 100-byte records until the ring is full: the record that does not fit is dropped.
        for (int i = 0; i < 60; ++i) zelv::rt_log("{:0>99}", i);
    });
    zelv::drain_logs();
    std::istringstream lines(contents());
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    ASSERT_FALSE(got.empty());
    // The cut counts the message alone; the name and slash are added while draining.
    EXPECT_EQ(got[0], "proc_init/" + std::string(511, 'a'));
    // 4096 bytes: the 512-byte first record, then 35 whole records of 100 + 1 bytes.
    ASSERT_EQ(got.size(), 1u + 35u);
    // Each padded record takes 99 + 1 bytes, so 512 + 35 * 100 = 4012 leaves 84. Record 35 is
    // queued without its end byte and dropped by the drain, which makes 34 the last one written.
    EXPECT_EQ(got.back(), "proc_init/" + std::string(97, '0') + "34");
}

TEST_F(LogFileTest, CutMultiByteCharactersDoNotStopTheLogger) {
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("utf"));
        zelv::rt_log("{}{}", std::string(510, 'b'), "\xC3\xA9");  // é cut after its first byte
        zelv::rt_log("after");
    });
    zelv::drain_logs();
    // The lone 0xC3 becomes U+FFFD, three bytes in UTF-8, and the record behind it still comes
    // out.
    EXPECT_EQ(contents(), "utf/" + std::string(510, 'b') + "\xEF\xBF\xBD\nutf/after\n");
}

TEST_F(LogFileTest, FileIsPrivateAndSymbolicLinksAreNotFollowed) {
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("perm"));
        zelv::rt_log("one");
    });
    zelv::drain_logs();
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string target = dir_ + "/target";
    {
        std::ofstream(target) << "keep";
    }
    const std::string link = dir_ + "/link.log";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    zelv::set_log_path(link);
    // The first writer went out of reach with its thread, so a second thread registers to log
    // again.
    on_thread([] {
        ASSERT_TRUE(zelv::init_thread_logger("perm2"));
        zelv::rt_log("two");
    });
    // Opening the link fails because of O_NOFOLLOW; the record has already left the ring and is
    // lost.
    zelv::drain_logs();
    std::ifstream f(target);
    std::string s;
    // "keep" has no newline, so anything appended to the target would lengthen this first line.
    std::getline(f, s);
    EXPECT_EQ(s, "keep");
}

}  // namespace
