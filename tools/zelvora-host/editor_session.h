// The test host's editor session: an instance activated and processed by a real-time audio
// thread of the host's, its editor open inside a top-level window of the host's until the window
// is closed or the time is up (as many times over as asked), then everything taken down in the
// host's order.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/host/host.h"
#include "plugin/host/module.h"

namespace zelvora::host {

// Processes blocks of `block` frames without events, paced to the sample rate, from start until
// stop (or destruction).
class AudioThread {
public:
    AudioThread(HostedPlugin& plugin, double sample_rate, uint32_t block = 128);
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void stop();
    uint64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }
    // Blocks whose process call reported failure.
    uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

private:
    void run(HostedPlugin& plugin, double sample_rate, uint32_t block);

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> blocks_{0};
    std::atomic<uint64_t> failures_{0};
    std::thread thread_;
};

struct EditorOptions {
    double sample_rate = 48000.0;
    // Until the window is closed when none.
    std::optional<double> seconds;
    // After this many seconds the editor is hidden as a host hides it (CLAP gui hide, and the
    // host's window unmapped, which is all VST3 allows) for the rest of the time.
    std::optional<double> hide_after;
    // The editor is opened, and closed again, this many times (each in a new window of the
    // host's), unless a window is closed before its time is up.
    uint32_t openings = 1;
};

// The process's memory once an editor has closed and its window thread has ended.
struct MemorySample {
    size_t live_heap = 0;  // bytes allocated and not freed (mallinfo2)
    size_t rss = 0;        // resident bytes
};

struct EditorReport {
    EditorSize size{0, 0};
    uint64_t blocks = 0;
    uint64_t failed_blocks = 0;
    bool closed_by_window = false;          // else the time ran out
    std::vector<MemorySample> after_close;  // one per opening
};

std::expected<EditorReport, std::string> run_editor(Module& module, const EditorOptions& options);

}  // namespace zelvora::host
