// Real-time logger: a registered thread formats short messages into a fixed buffer and copies
// them into a byte ring of its own without locking or waiting; one process-wide logger thread
// appends them, one line "name/message" each, to the log file every 100 ms.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/byte_ring.h"

namespace zelv {

inline constexpr size_t kLogRingSize = 4096;
inline constexpr size_t kLogMsgBufSize = 512;
inline constexpr size_t kLogRecordMax = 1024;
inline constexpr uint8_t kLogRecordEnd = 0xFF;  // never occurs in UTF-8 text
inline constexpr const char* kDefaultLogPath = "/tmp/zelvora.log";

// One thread's writer.
class Log {
public:
    explicit Log(std::shared_ptr<zv::ByteRing> ring) : ring_(std::move(ring)) {}

    // Formats the message (cut to 511 bytes) and queues it with its end byte, as far as the ring
    // has room; never allocates, locks or waits.
    template <typename... Args>
    void log(fmt::format_string<Args...> f, Args&&... args) {
        buf_.fill(kLogRecordEnd);
        const auto res = fmt::format_to_n(reinterpret_cast<char*>(buf_.data()), kLogMsgBufSize - 1,
                                          f, std::forward<Args>(args)...);
        push_record(std::min(res.size, kLogMsgBufSize - 1));
    }

private:
    void push_record(size_t text_len) {
        (void)ring_->push(std::span<const uint8_t>(buf_.data(), text_len + 1));
    }

    std::shared_ptr<zv::ByteRing> ring_;
    std::array<uint8_t, kLogMsgBufSize> buf_{};
};

// Registers the calling thread under `name` (a static text) with a ring of 4096 bytes; false when
// the thread was registered before. Takes the registry lock.
bool init_thread_logger(const char* name);

// The calling thread's writer, null when it did not register.
Log* thread_log();

// Logs through the calling thread's writer; a thread without one logs nothing.
template <typename... Args>
void rt_log(fmt::format_string<Args...> f, Args&&... args) {
    if (Log* l = thread_log()) l->log(f, std::forward<Args>(args)...);
}

// Keeps the process-wide logger thread running: the first live handle starts it, dropping the
// last stops and joins it (after a final pass), so no logger thread outlives the last engine.
class LoggerThreadRef {
public:
    LoggerThreadRef();
    ~LoggerThreadRef();
    LoggerThreadRef(LoggerThreadRef&& o) noexcept : live_(std::exchange(o.live_, false)) {}
    LoggerThreadRef(const LoggerThreadRef&) = delete;
    LoggerThreadRef& operator=(const LoggerThreadRef&) = delete;
    LoggerThreadRef& operator=(LoggerThreadRef&&) = delete;

private:
    bool live_ = true;
};

struct LogReceiver {
    // Called by every plug-in instance when it is built.
    static LoggerThreadRef spawn_global_logger() { return LoggerThreadRef(); }
};

// Where the lines go; "/tmp/zelvora.log" unless changed (tests point it elsewhere).
void set_log_path(std::string path);
std::string log_path();

// One pass of the logger thread: every registered ring, in registration order, is read empty and
// its complete records are appended to the log file.
void drain_logs();

size_t registered_logger_count();
bool logger_thread_running();

}  // namespace zelv
