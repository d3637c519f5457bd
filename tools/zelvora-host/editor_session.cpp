#include "tools/zelvora-host/editor_session.h"

#include <chrono>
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
bool wait_for_close(HostWindow& window, std::optional<double> seconds) {
    std::optional<Clock::time_point> end;
    // Beyond a year counts as no limit: the clock's arithmetic would overflow long before.
    if (seconds && *seconds <= kMaxSeconds)
        end = Clock::now() +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    while (!end || Clock::now() < *end) {
        if (window.poll_close_requested()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
        std::unique_ptr<HostWindow> window;
        auto size = plugin.create_editor();
        if (!size) {
            error = size.error();
        } else {
            report.size = *size;
            auto opened = HostWindow::open("zelvora-host: " + module.identity().name, size->width,
                                           size->height);
            if (opened) window = std::move(*opened);
            if (!window) {
                error = opened.error();
            } else if (auto attached = plugin.attach_editor(window->id()); !attached) {
                error = attached.error();
            } else {
                report.closed_by_window = wait_for_close(*window, options.seconds);
            }
        }
        // The editor goes before the window it lives in, and its window closes on its own time:
        // destroying ours under it would pull the editor's window from under its thread.
        plugin.destroy_editor();
        if (window) window->wait_until_childless(std::chrono::seconds(2));
        window.reset();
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
