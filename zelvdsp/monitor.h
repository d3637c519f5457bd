// Signal monitor: the audio thread copies each block of the six monitored signals (three inputs,
// three outputs of one cell) into preallocated buffers, a monitor thread folds them into
// (minimum, maximum) histories and the editor reads those.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "common/spsc_ring.h"

namespace zelv {

inline constexpr size_t kMonitorSignals = 6;
inline constexpr size_t kMonitorBufLen = 128;
inline constexpr size_t kMonitorBufCount = 750;
inline constexpr size_t kMinMaxHistoryLen = 160;
inline constexpr size_t kMinMaxWindow = 900;

// One block of monitored samples; slots 0-2 are the cell's inputs, 3-5 its outputs.
struct MonitorBuf {
    uint64_t selection = 0;  // which monitor selection the block belongs to
    std::array<size_t, kMonitorSignals> lens{};
    std::array<size_t, kMonitorSignals> read_idx{};
    std::array<std::array<float, kMonitorBufLen>, kMonitorSignals> data{};
};
using MonitorBufPtr = std::unique_ptr<MonitorBuf>;
using MonitorRing = zv::SpscRing<MonitorBufPtr>;

// The folded history of one signal: each pair covers 900 samples.
struct MinMaxMonitorSamples {
    size_t pos = 0;  // the oldest pair, where the next one goes
    std::array<std::pair<float, float>, kMinMaxHistoryLen> samples{};

    // i = 0 is the oldest pair, 159 the newest.
    std::pair<float, float> at(size_t i) const { return samples[(pos + i) % kMinMaxHistoryLen]; }
    bool operator==(const MinMaxMonitorSamples&) const = default;
};

// How the executor hands a processing buffer to the monitor.
class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // Copies the first n samples (n <= 128) into dst, which holds exactly n.
    virtual void copy_to(size_t n, std::span<float> dst) const = 0;
};

// The monitor thread's folding state for one signal.
struct MonitorMinMax {
    size_t slot = 0;
    float min = 100.0f;
    float max = -100.0f;
    size_t count = 0;
    MinMaxMonitorSamples history;

    // Consumes the buffer's slot; true when a new pair was written.
    bool process(MonitorBuf& buf);
    // Forgets the window and the history: a new selection starts from a flat zero.
    void reset();
};

// Audio-thread end, owned by the executor: never allocates, frees or waits.
class MonitorBackend {
public:
    MonitorBackend(std::shared_ptr<MonitorRing> to_monitor, std::shared_ptr<MonitorRing> recycle,
                   size_t buffers);

    // Takes back every buffer the monitor thread has finished with.
    void check_recycle();
    // The most recently freed buffer, or null when none is free.
    MonitorBufPtr get_unused_mon_buf();
    // A full ring puts the buffer back into the free list.
    void send_mon_buf(MonitorBufPtr buf);
    // One block of signal k: a free buffer gets n frames of the source in slot k and is sent;
    // false when no buffer was free (the block is not monitored).
    bool send_signal(size_t k, const MonitorSource& source, size_t n);
    // The blocks sent from now on belong to a new selection of monitored signals: the monitor
    // thread drops the histories of the previous one when the first of them arrives.
    void new_selection() { ++selection_; }

    size_t free_count() const { return free_.size(); }

private:
    std::shared_ptr<MonitorRing> to_monitor_;
    std::shared_ptr<MonitorRing> recycle_;
    std::vector<MonitorBufPtr> free_;  // room for every buffer, so it never grows
    uint64_t selection_ = 0;
};

// The monitor thread's worker.
class MonitorProcessor {
public:
    MonitorProcessor(std::shared_ptr<MonitorRing> from_backend,
                     std::shared_ptr<MonitorRing> recycle);

    // Folds every waiting buffer; true when new pairs were written since the last call, or the
    // histories were cleared for a new selection.
    bool process();
    const std::array<MonitorMinMax, kMonitorSignals>& signals() const { return signals_; }

private:
    std::shared_ptr<MonitorRing> from_backend_;
    std::shared_ptr<MonitorRing> recycle_;
    std::array<MonitorMinMax, kMonitorSignals> signals_;
    uint64_t selection_ = 0;
};

// Editor end, owned by the configurator. Dropping it stops and joins the monitor thread.
class Monitor {
public:
    Monitor(Monitor&&) = default;
    Monitor& operator=(Monitor&&) = delete;
    ~Monitor();

    // The history of monitored signal index (below 6), refreshed first when new data arrived;
    // without new data no lock is taken.
    const MinMaxMonitorSamples& get_minmax_monitor_samples(size_t index);
    // Inactive, the monitor thread blocks until it is activated again (or stopped): nobody looks
    // at the histories. The audio thread's blocks then go unmonitored once the free buffers run
    // out. Active from the start; any thread may call it.
    void set_active(bool active);

private:
    friend std::pair<MonitorBackend, Monitor> new_monitor_processor();

    struct Shared {
        std::mutex wake_mutex;
        std::condition_variable wake;
        bool stop = false;   // under wake_mutex
        bool active = true;  // under wake_mutex
        std::atomic<bool> new_data{false};
        std::mutex samples_mutex;
        std::array<MinMaxMonitorSamples, kMonitorSignals> samples{};
    };
    Monitor(std::shared_ptr<Shared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::array<MinMaxMonitorSamples, kMonitorSignals> copy_{};
};

// Allocates the 750 buffers and both rings and starts the monitor thread ("zelv-monitor").
std::pair<MonitorBackend, Monitor> new_monitor_processor();

}  // namespace zelv
