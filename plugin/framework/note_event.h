// Note and controller events as the framework hands them to the plug-in: checked, with frame
// offsets inside the block and in time order, whichever format they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelvora::plug {

struct NoteEvent {
    enum class Kind : uint8_t { NoteOn, NoteOff, Choke, MidiCC };

    Kind kind;
    uint8_t channel;  // 0..15
    uint8_t number;   // note or controller number, 0..127
    uint32_t timing;  // frame offset from the start of the block, below its length
    float value;      // velocity (note on/off) or controller value, 0..1; 0 for a choke

    bool operator==(const NoteEvent&) const = default;
};

// The events of one block, in fixed storage allocated up front: filling, ordering and reading it
// never allocate. Events beyond the capacity are dropped.
class EventBuffer {
public:
    // Room for many blocks' worth of what the engine takes per 128 frames.
    static constexpr size_t kDefaultCapacity = 8192;

    explicit EventBuffer(size_t capacity = kDefaultCapacity);

    void clear() { size_ = 0; }
    // False when the buffer is full (the event is dropped).
    bool push(const NoteEvent& e) {
        if (size_ >= capacity_) return false;
        events_[size_++] = e;
        return true;
    }
    // Puts the events in time order, keeping the order of events at the same frame.
    void sort_by_time() {
        if (size_ > 1) merge_runs();
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    const NoteEvent& operator[](size_t i) const { return events_[i]; }

private:
    void merge_runs();

    size_t capacity_;
    size_t size_ = 0;
    std::unique_ptr<NoteEvent[]> events_;
    std::unique_ptr<NoteEvent[]> scratch_;
    std::unique_ptr<size_t[]> runs_;  // starts of the sorted runs, then the end
};

// What a plug-in's process call pulls its events from, one at a time in time order.
class ProcessContext {
public:
    explicit ProcessContext(const EventBuffer& events) : events_(events) {}

    // Null when every event of the block has been pulled.
    const NoteEvent* next_event() { return next_ < events_.size() ? &events_[next_++] : nullptr; }
    // Back to the first event, for the next block's events in the same buffer.
    void rewind() { next_ = 0; }

private:
    const EventBuffer& events_;
    size_t next_ = 0;
};

// Clamps a host's frame offset into a block of `frames` frames (0 for an empty block).
constexpr uint32_t clamp_timing(int64_t time, uint32_t frames) {
    if (time < 0 || frames == 0) return 0;
    return time >= frames ? frames - 1 : static_cast<uint32_t>(time);
}

// A host's velocity or controller value as an event value: clamped to 0..1, NaN as 0.
inline float unit_value(double v) {
    if (!(v > 0.0)) return 0.0f;
    return v >= 1.0 ? 1.0f : static_cast<float>(v);
}

}  // namespace zelvora::plug
