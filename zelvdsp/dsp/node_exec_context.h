// What every node's block processing receives besides its own ports: the feedback delay lines of
// the FbWr/FbRd pairs, the chunk's MIDI events and the host parameters. Audio thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/sat_cast.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvdsp/dsp/midi_event.h"

namespace zelv {

inline constexpr size_t kFeedbackBufferLen = 1205;
inline constexpr size_t kFeedbackBufferCount = 256;
inline constexpr size_t kMidiNoteCapacity = 512;
inline constexpr size_t kMidiCcCapacity = 1024;

// Frames of the fixed 3.14 ms feedback delay at a sample rate (138 at 44100 Hz, 150 at 48000 Hz).
inline size_t feedback_delay_frames(float sample_rate) {
    const uint64_t rate = zv::sat_cast<uint64_t>(sample_rate);
    return static_cast<size_t>(rate * 3140u / 1000000u % kFeedbackBufferLen);
}

// The delay line of one FbWr/FbRd pair. Both positions follow the engine's frame count rather
// than the two nodes, so the delay holds even while one node of the pair is not running: frame i
// of a chunk is written at write_pos + 1 + i and read `delay` frames behind that.
struct FeedbackBuffer {
    size_t write_pos = 138;  // position of the last frame of the previous chunk
    size_t delay = 138;
    std::array<float, kFeedbackBufferLen> samples{};

    void write(size_t frame, float v) { samples[(write_pos + 1 + frame) % kFeedbackBufferLen] = v; }
    float read(size_t frame) const {
        return samples[(write_pos + 1 + frame + kFeedbackBufferLen - delay) % kFeedbackBufferLen];
    }
    size_t read_pos() const {
        return (write_pos + kFeedbackBufferLen - delay) % kFeedbackBufferLen;
    }

    void advance(size_t frames) {
        // A chunk (at most 128 frames) wraps at most once; every buffer moves after every chunk.
        write_pos += frames;
        if (write_pos >= kFeedbackBufferLen) {
            write_pos = write_pos < 2 * kFeedbackBufferLen ? write_pos - kFeedbackBufferLen
                                                           : write_pos % kFeedbackBufferLen;
        }
    }
    void silence() { samples.fill(0.0f); }
    // Silence, read position 0, write position the delay.
    void retune(size_t delay_frames) {
        silence();
        delay = delay_frames % kFeedbackBufferLen;
        write_pos = delay;
    }
};

struct NodeExecContext {
    NodeExecContext()
        : feedback_delay_buffers(kFeedbackBufferCount),
          midi_notes(kMidiNoteCapacity),
          midi_ccs(kMidiCcCapacity) {}

    // One per instance number of FbWr and FbRd.
    std::vector<FeedbackBuffer> feedback_delay_buffers;
    // The chunk's note-on/off and controller events, in time order, timing relative to the chunk.
    TimedEventList midi_notes;
    TimedEventList midi_ccs;
    std::shared_ptr<ExternalParams> ext_param;  // null when the host gave none

    // Silences every feedback buffer; positions stay.
    void clear() {
        for (auto& b : feedback_delay_buffers) b.silence();
    }
    // Retunes every feedback buffer to 3.14 ms at the rate (and silences it).
    void set_sample_rate(float sample_rate) {
        const size_t d = feedback_delay_frames(sample_rate);
        for (auto& b : feedback_delay_buffers) b.retune(d);
    }
    // Moves every feedback buffer on by a chunk; the executor calls it once after each chunk's
    // node steps.
    void advance_feedback(size_t frames) {
        for (auto& b : feedback_delay_buffers) b.advance(frames);
    }
};

}  // namespace zelv
