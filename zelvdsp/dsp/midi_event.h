// MIDI events of the engine: untimed and timed events, a read cursor over one chunk's events and
// the holder that carries a host event over to a later chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace zelv {

struct ZvMidiEvent {
    struct NoteOn {
        uint8_t channel;
        uint8_t note;
        float velocity;
        bool operator==(const NoteOn&) const = default;
    };
    struct NoteOff {
        uint8_t channel;
        uint8_t note;
        bool operator==(const NoteOff&) const = default;
    };
    struct CC {
        uint8_t channel;
        uint8_t cc;
        float value;
        bool operator==(const CC&) const = default;
    };

    std::variant<NoteOn, NoteOff, CC> v;

    bool is_cc() const { return std::holds_alternative<CC>(v); }
    bool operator==(const ZvMidiEvent&) const = default;
};

struct ZvTimedEvent {
    size_t timing;  // frame offset inside the current chunk of at most 128 frames
    ZvMidiEvent kind;

    static ZvTimedEvent new_timed(size_t timing, ZvMidiEvent kind) { return {timing, kind}; }
    static ZvTimedEvent note_on(size_t timing, uint8_t channel, uint8_t note, float velocity) {
        return {timing, {ZvMidiEvent::NoteOn{channel, note, velocity}}};
    }
    static ZvTimedEvent note_off(size_t timing, uint8_t channel, uint8_t note) {
        return {timing, {ZvMidiEvent::NoteOff{channel, note}}};
    }
    static ZvTimedEvent cc(size_t timing, uint8_t channel, uint8_t cc, float value) {
        return {timing, {ZvMidiEvent::CC{channel, cc, value}}};
    }

    bool is_cc() const { return kind.is_cc(); }
    bool operator==(const ZvTimedEvent&) const = default;
};

// One chunk's events in time order, with a capacity fixed at construction so that filling it on
// the audio thread never allocates; a push into a full list is refused.
class TimedEventList {
public:
    explicit TimedEventList(size_t capacity) : capacity_(capacity) { events_.reserve(capacity); }

    bool push(const ZvTimedEvent& ev) {
        if (events_.size() >= capacity_) return false;
        events_.push_back(ev);
        return true;
    }
    void clear() { events_.clear(); }
    size_t size() const { return events_.size(); }
    size_t capacity() const { return capacity_; }
    bool empty() const { return events_.empty(); }
    bool full() const { return events_.size() >= capacity_; }
    std::span<const ZvTimedEvent> events() const { return events_; }

private:
    size_t capacity_;
    std::vector<ZvTimedEvent> events_;
};

// Read cursor over one chunk's events (sorted by timing); the list is not owned.
class MidiEventPointer {
public:
    explicit MidiEventPointer(std::span<const ZvTimedEvent> list) : list_(list) {}

    // The next unread event when it is due at `frame` or earlier; calling it with every frame in
    // turn delivers each event at its frame, events of one frame one after another.
    std::optional<ZvMidiEvent> next_at(size_t frame) {
        if (due(frame)) return list_[idx_++].kind;
        return std::nullopt;
    }
    // Whether next_at(frame) delivers an event. Frame loops ask this first: building the empty
    // optional every frame costs more than the rest of a frame's work.
    bool due(size_t frame) const { return idx_ < list_.size() && list_[idx_].timing <= frame; }

private:
    std::span<const ZvTimedEvent> list_;
    size_t idx_ = 0;
};

// Holds the host event that belongs to a later chunk while a host block is cut into chunks.
struct EventWindowing {
    std::optional<ZvTimedEvent> event;
};

}  // namespace zelv
