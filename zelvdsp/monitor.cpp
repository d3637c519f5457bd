// Monitor buffers on their way between the audio thread and the monitor thread, and the folding
// of monitored blocks into min/max histories.
#include "zelvdsp/monitor.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelv {

// The window carries over from buffer to buffer, since 900 is no multiple of 128: seven full
// blocks give 896 samples, the eighth closes the window with its first 4, and its other 124 open
// the next.
bool MonitorMinMax::process(MonitorBuf& buf) {
    bool wrote = false;
    const size_t len = std::min(buf.lens[slot], kMonitorBufLen);
    for (size_t i = buf.read_idx[slot]; i < len; ++i) {
        const float s = buf.data[slot][i];
        // fmin/fmax: a NaN accumulator takes the sample, a NaN sample is skipped.
        min = std::fmin(min, s);
        max = std::fmax(max, s);
        if (++count >= kMinMaxWindow) {
            // A window of nothing but NaN samples stores the start values, (100, -100), with the
            // minimum above the maximum.
            history.samples[history.pos] = {min, max};
            history.pos = (history.pos + 1) % kMinMaxHistoryLen;
            min = 100.0f;
            max = -100.0f;
            count = 0;
            wrote = true;
        }
    }
    buf.read_idx[slot] = len;
    return wrote;
}

// The slot stays as it is, because it says which signal this state folds.
void MonitorMinMax::reset() {
    min = 100.0f;
    max = -100.0f;
    count = 0;
    history = {};
}

MonitorBackend::MonitorBackend(std::shared_ptr<MonitorRing> to_monitor,
                               std::shared_ptr<MonitorRing> recycle, size_t buffers)
    : to_monitor_(std::move(to_monitor)), recycle_(std::move(recycle)) {
    free_.reserve(buffers);
    for (size_t i = 0; i < buffers; ++i) free_.push_back(std::make_unique<MonitorBuf>());
}

void MonitorBackend::check_recycle() {
    while (auto buf = recycle_->pop()) {
        // Only buffers of this backend circulate, so the list's room always suffices.
        if (free_.size() < free_.capacity()) free_.push_back(std::move(*buf));
    }
}

MonitorBufPtr MonitorBackend::get_unused_mon_buf() {
    if (free_.empty()) return nullptr;
    MonitorBufPtr buf = std::move(free_.back());
    free_.pop_back();
    return buf;
}

void MonitorBackend::send_mon_buf(MonitorBufPtr buf) {
    if (auto refused = to_monitor_->push(std::move(buf)); !refused) {
        free_.push_back(std::move(refused.error()));
    }
}

// An index out of range returns before a buffer is taken, so none leaves the free list for it.
bool MonitorBackend::send_signal(size_t k, const MonitorSource& source, size_t n) {
    if (k >= kMonitorSignals) return false;
    MonitorBufPtr buf = get_unused_mon_buf();
    if (!buf) return false;
    n = std::min(n, kMonitorBufLen);
    source.copy_to(n, std::span<float>(buf->data[k].data(), n));
    buf->lens[k] = n;
    // Stamped per block, so blocks already waiting in the ring keep the old number and are still
    // folded into the old histories.
    buf->selection = selection_;
    send_mon_buf(std::move(buf));
    return true;
}

MonitorProcessor::MonitorProcessor(std::shared_ptr<MonitorRing> from_backend,
                                   std::shared_ptr<MonitorRing> recycle)
    : from_backend_(std::move(from_backend)), recycle_(std::move(recycle)) {
    for (size_t k = 0; k < kMonitorSignals; ++k) signals_[k].slot = k;
}

bool MonitorProcessor::process() {
    bool wrote = false;
    while (auto buf = from_backend_->pop()) {
        // Both ends start at 0, so the first selection causes no reset; several changes between
        // two blocks cause just one.
        if ((*buf)->selection != selection_) {
            // The previous cell's signals would otherwise scroll out only after a full history.
            selection_ = (*buf)->selection;
            for (auto& s : signals_) s.reset();
            wrote = true;
        }
        // Unlike ||, |= evaluates process for each signal even after one has written a pair, so no
        // slot is left unread.
        for (auto& s : signals_) wrote |= s.process(**buf);
        (*buf)->lens = {};
        (*buf)->read_idx = {};
        // A full recycle ring frees the buffer here.
        (void)recycle_->push(std::move(*buf));
    }
    return wrote;
}

Monitor::~Monitor() {
    // A moved-from Monitor has no thread and a null shared_, so this test must come before shared_
    // is touched.
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the mutex keeps the thread from missing the wake-up between
        // testing its condition and sleeping. The lock must be gone before join, as the thread
        // needs it to see the flag.
        std::lock_guard lock(shared_->wake_mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    thread_.join();
}

void Monitor::set_active(bool active) {
    {
        std::lock_guard lock(shared_->wake_mutex);
        shared_->active = active;
    }
    shared_->wake.notify_all();
}

const MinMaxMonitorSamples& Monitor::get_minmax_monitor_samples(size_t index) {
    if (index >= kMonitorSignals) {
        std::fputs("monitored signal index out of range\n", stderr);
        std::abort();
    }
    // The thread sets the flag while holding samples_mutex and it is cleared here under the same
    // mutex, so no update gets lost. All six histories are copied at once; the returned reference
    // points into that copy, which a later call may overwrite.
    if (shared_->new_data.load(std::memory_order_acquire)) {
        std::lock_guard lock(shared_->samples_mutex);
        copy_ = shared_->samples;
        shared_->new_data.store(false, std::memory_order_relaxed);
    }
    return copy_[index];
}

std::pair<MonitorBackend, Monitor> new_monitor_processor() {
    auto to_monitor = std::make_shared<MonitorRing>(kMonitorBufCount);
    auto recycle = std::make_shared<MonitorRing>(kMonitorBufCount);
    auto shared = std::make_shared<Monitor::Shared>();
    MonitorBackend backend(to_monitor, recycle, kMonitorBufCount);
    // Capturing the shared pointers by value keeps the rings and the shared state alive for as
    // long as the thread runs.
    std::thread thread([shared, to_monitor, recycle] {
        pthread_setname_np(pthread_self(), "zelv-monitor");
        MonitorProcessor proc(to_monitor, recycle);
        for (;;) {
            {
                // The inner scope releases the mutex before folding, so set_active and the
                // destructor don't wait for a long drain.
                std::unique_lock lock(shared->wake_mutex);
                shared->wake.wait(lock, [&] { return shared->stop || shared->active; });
                if (shared->stop) return;
            }
            if (proc.process()) {
                std::lock_guard lock(shared->samples_mutex);
                for (size_t k = 0; k < kMonitorSignals; ++k) {
                    shared->samples[k] = proc.signals()[k].history;
                }
                shared->new_data.store(true, std::memory_order_release);
            }
            // New blocks signal nothing, so the ring is polled every 10 ms; only a stop ends this
            // pause early.
            std::unique_lock lock(shared->wake_mutex);
            if (shared->wake.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return shared->stop; }))
                return;
        }
    });
    return {std::move(backend), Monitor(std::move(shared), std::move(thread))};
}

}  // namespace zelv
