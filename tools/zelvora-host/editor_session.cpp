#include "tools/zelvora-host/editor_session.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tools/zelvora-host/host_window.h"

namespace zelvora::host {

using Clock = std::chrono::steady_clock;

AudioThread::AudioThread(HostedPlugin& plugin, double sample_rate, uint32_t block)
    : thread_([this, &plugin, sample_rate, block] { run(plugin, sample_rate, block); }) {}

void AudioThread::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void AudioThread::run(HostedPlugin& plugin, double sample_rate, uint32_t block) {
    pthread_setname_np(pthread_self(), "host-audio");
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(block) / sample_rate));
    auto next = Clock::now();
    while (!stop_.load(std::memory_order_relaxed)) {
        plugin.prepare(block, {});
        if (!plugin.process_prepared()) failures_.fetch_add(1, std::memory_order_relaxed);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        next += period;
        const auto now = Clock::now();
        // After a stall the pace starts again from now instead of catching up in a burst.
        if (now > next + std::chrono::milliseconds(100)) next = now;
        std::this_thread::sleep_until(next);
    }
}

namespace {

constexpr double kMaxSeconds = 365.0 * 24 * 3600;

// True when the window was closed, false when the time ran out.
bool wait_for_close(HostWindow& window, std::optional<double> seconds,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    std::optional<Clock::time_point> end;
    // Beyond a year counts as no limit: the clock's arithmetic would overflow long before.
    if (seconds && *seconds <= kMaxSeconds)
        end = Clock::now() +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    while (!end || Clock::now() < *end) {
        if (window.poll_close_requested()) return true;
        std::this_thread::sleep_for(poll);
    }
    return false;
}

size_t thread_count() {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A plug-in's window thread may still take its editor down after the editor's destroy returned;
// it has ended once the process has no more threads than before the opening.
void wait_for_threads(size_t at_most) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (thread_count() > at_most && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

MemorySample memory_now() {
    MemorySample m;
    m.live_heap = mallinfo2().uordblks;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        size_t size = 0, resident = 0;
        if (std::fscanf(f, "%zu %zu", &size, &resident) == 2)
            m.rss = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    return m;
}

}  // namespace

std::expected<EditorReport, std::string> run_editor(Module& module, const EditorOptions& options) {
    // The audio thread paces its blocks by it.
    if (!(options.sample_rate >= 1.0 && options.sample_rate <= 1e7))
        return std::unexpected("the sample rate must lie between 1 Hz and 10 MHz");
    auto created = module.create();
    if (!created) return std::unexpected(created.error());
    HostedPlugin& plugin = **created;
    constexpr uint32_t kBlock = 128;
    if (auto a = plugin.activate(options.sample_rate, kBlock); !a)
        return std::unexpected("activate: " + a.error());

    EditorReport report;
    std::optional<std::string> error;
    {
        AudioThread audio(plugin, options.sample_rate, kBlock);
        for (uint32_t i = 0; i < options.openings && !error && !report.closed_by_window; ++i) {
            const size_t threads = thread_count();
            std::unique_ptr<HostWindow> window;
            auto size = plugin.create_editor();
            if (!size) {
                error = size.error();
            } else {
                report.size = *size;
                auto opened = HostWindow::open("zelvora-host: " + module.identity().name,
                                               size->width, size->height);
                if (opened) window = std::move(*opened);
                if (!window) {
                    error = opened.error();
                } else if (auto attached = plugin.attach_editor(window->id()); !attached) {
                    error = attached.error();
                } else if (!options.hide_after) {
                    report.closed_by_window = wait_for_close(*window, options.seconds);
                } else {
                    report.closed_by_window = wait_for_close(*window, options.hide_after);
                    if (!report.closed_by_window) {
                        plugin.set_editor_shown(false);
                        window->set_shown(false);
                        std::optional<double> rest;
                        if (options.seconds)
                            rest = std::max(0.0, *options.seconds - *options.hide_after);
                        // Nobody can close an unmapped window but its owner: the host hardly
                        // needs to look, and its polling stays out of a hidden editor's figures.
                        report.closed_by_window =
                            wait_for_close(*window, rest, std::chrono::milliseconds(200));
                    }
                }
            }
            // The editor goes before the window it lives in, and ours goes right after, as a
            // host's does: the editor's window is gone once its destroy has returned.
            plugin.destroy_editor();
            window.reset();
            wait_for_threads(threads);
            report.after_close.push_back(memory_now());
        }
        audio.stop();
        report.blocks = audio.blocks();
        report.failed_blocks = audio.failures();
    }
    plugin.deactivate();
    created->reset();
    if (error) return std::unexpected(*error);
    return report;
}

}  // namespace zelvora::host
