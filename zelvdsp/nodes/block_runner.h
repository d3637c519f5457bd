// The host block operation every driver of the engine shares (the plug-in instance, the offline
// renderer, tests and benchmarks): a host block is run in chunks of at most 128 frames, each with
// the host's note and controller events that fall into it and, at its first frame, the events the
// editor injected, in the order they were sent. Events that find the engine's lists full wait for
// the next chunk of the block, at its start; what a block could not deliver by its end is dropped.
// No sample that is not finite reaches the host. Real-time safe: nothing here allocates, locks or
// does I/O.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zelvdsp/dsp/midi_event.h"
#include "zelvdsp/nodes/node_executor.h"

namespace zelv {

// The engine's block length: a host block is run in chunks of at most this many frames.
inline constexpr uint32_t kBlockChunkLen = 128;

// A host block's audio: the two output channels, the two inputs (null where the host gives none,
// read as silence) and whether an input is (partly) an output channel, so must be copied aside
// before the chunk runs.
template <class A>
concept BlockAudio = requires(const A& a, uint32_t c) {
    { a.frames() } -> std::convertible_to<uint32_t>;
    { a.channel(c) } -> std::same_as<float*>;
    { a.input(c) } -> std::convertible_to<const float*>;
    { a.input_in_place(c) } -> std::convertible_to<bool>;
    { a.any_input_in_place() } -> std::convertible_to<bool>;
};

// A host block's events in time order, pulled one at a time: `next()` gives a pointer to the next
// one (null at the end), `frame(e)` its frame in the block and `engine_event(e, at)` the engine's
// form of it at frame `at` of its chunk.
template <class S>
concept BlockEvents = requires(S& s, const typename S::Event& e, size_t at) {
    { s.next() } -> std::same_as<const typename S::Event*>;
    { S::frame(e) } -> std::convertible_to<uint32_t>;
    { S::engine_event(e, at) } -> std::same_as<ZvTimedEvent>;
};

// A block without host events.
struct NoBlockEvents {
    struct Event {};
    const Event* next() { return nullptr; }
    static uint32_t frame(const Event&) { return 0; }
    static ZvTimedEvent engine_event(const Event&, size_t) { return {}; }
};

// Engine events given whole, their timing counted from the block's start.
struct SpanBlockEvents {
    using Event = ZvTimedEvent;
    std::span<const ZvTimedEvent> events;
    size_t next_index = 0;

    const Event* next() { return next_index < events.size() ? &events[next_index++] : nullptr; }
    static uint32_t frame(const Event& e) { return static_cast<uint32_t>(e.timing); }
    static ZvTimedEvent engine_event(const Event& e, size_t at) {
        return ZvTimedEvent::new_timed(at, e.kind);
    }
};

// Plain planar stereo buffers; the inputs may be null (silence). Never in place.
struct PlanarBlock {
    float* out[2];
    const float* in[2] = {nullptr, nullptr};
    uint32_t n = 0;

    uint32_t frames() const { return n; }
    float* channel(uint32_t c) const { return out[c]; }
    const float* input(uint32_t c) const { return in[c]; }
    bool input_in_place(uint32_t) const { return false; }
    bool any_input_in_place() const { return false; }
};

// The last guard before the host: a sample that is not finite (whatever produced it) goes out as
// silence. A select per sample and no branch, so the loop stays cheap on the audio thread.
inline void silence_non_finite(float* samples, size_t n) {
    constexpr uint32_t kExponent = 0x7f800000u;
    for (size_t i = 0; i < n; ++i) {
        const float v = samples[i];
        samples[i] = (std::bit_cast<uint32_t>(v) & kExponent) == kExponent ? 0.0f : v;
    }
}

namespace block_detail {

// The input of a channel the host gives none for.
inline constexpr std::array<float, kBlockChunkLen> kSilence{};

// Hands an event to the engine's lists and echoes it to the GUI side.
inline void deliver(NodeExecutor& exec, const ZvTimedEvent& ev) {
    NodeExecContext& ectx = exec.exec_ctx();
    (void)(ev.is_cc() ? ectx.midi_ccs : ectx.midi_notes).push(ev);
    // A full queue to the GUI side drops the echo; the engine still gets the event.
    (void)exec.send_graph_event(GraphEvent{GraphEvent::MidiInput{ev.kind}});
}

// Events sent from the editor, in the order they were sent, at the chunk's first frame.
void deliver_injected(NodeExecutor& exec);

// The host's events due before `end`, starting with `held`, the one pulled already, as many as
// the engine's lists take (an event waits while either list is full). Gives the first of the
// rest, which wait for the next chunk of the block.
template <BlockEvents S>
const typename S::Event* deliver_due(NodeExecutor& exec, S& events, const typename S::Event* held,
                                     uint32_t start, uint32_t end) {
    NodeExecContext& ectx = exec.exec_ctx();
    for (; held; held = events.next()) {
        const uint32_t t = S::frame(*held);
        if (t >= end || ectx.midi_notes.full() || ectx.midi_ccs.full()) break;
        // One held back from an earlier chunk is due at once.
        deliver(exec, S::engine_event(*held, t > start ? t - start : 0));
    }
    return held;
}

// The host's input of channel c from frame `start` on, or silence.
template <BlockAudio A>
const float* input_at(const A& audio, uint32_t c, uint32_t start) {
    const float* in = audio.input(c);
    return in ? in + start : kSilence.data();
}

// The engine's view of frames start .. start + len.
template <BlockAudio A>
AudioIoContext engine_io(const A& audio, const float* in0, const float* in1, uint32_t start,
                         uint32_t len) {
    return AudioIoContext{len,
                          {std::span<float>(audio.channel(0) + start, len),
                           std::span<float>(audio.channel(1) + start, len)},
                          {std::span<const float>(in0, len), std::span<const float>(in1, len)}};
}

// A chunk whose inputs are (some of them) output channels: those are copied aside first, since
// the Out node may run before the nodes that read them.
template <BlockAudio A>
void process_aside(NodeExecutor& exec, const A& audio, uint32_t start, uint32_t len) {
    std::array<float, kBlockChunkLen> scratch[2];
    const float* src[2];
    for (uint32_t c = 0; c < 2; ++c) {
        src[c] = input_at(audio, c, start);
        if (audio.input_in_place(c)) {
            std::copy_n(src[c], len, scratch[c].data());
            src[c] = scratch[c].data();
        }
    }
    exec.process(engine_io(audio, src[0], src[1], start, len));
}

// One engine chunk of a host block: frames start .. start + len, with the host's events due in
// it. `held` is the look-ahead: the host event pulled last and not yet delivered, kept in the
// host's form until it is due.
template <BlockAudio A, BlockEvents S>
void run_chunk(NodeExecutor& exec, const A& audio, S& events, const typename S::Event*& held,
               uint32_t start, uint32_t len) {
    NodeExecContext& ectx = exec.exec_ctx();
    const uint32_t end = start + len;
    ectx.midi_notes.clear();
    ectx.midi_ccs.clear();

    if (!exec.injected_midi().empty()) deliver_injected(exec);

    if (held || (held = events.next())) held = deliver_due(exec, events, held, start, end);

    if (audio.any_input_in_place())
        process_aside(exec, audio, start, len);
    else
        exec.process(
            engine_io(audio, input_at(audio, 0, start), input_at(audio, 1, start), start, len));
    // What an Out node wrote passes the guard; a patch without one leaves silence.
    for (uint32_t c = 0; c < 2; ++c) {
        if (exec.wrote_outputs())
            silence_non_finite(audio.channel(c) + start, len);
        else
            std::fill_n(audio.channel(c) + start, len, 0.0f);
    }
}

}  // namespace block_detail

// One host block: the graph updates, then the chunks with their events. Both output channels are
// written in full.
template <BlockAudio A, BlockEvents S>
void run_block(NodeExecutor& exec, const A& audio, S& events) {
    exec.process_graph_updates();
    const typename S::Event* held = nullptr;
    const uint32_t n = audio.frames();
    for (uint32_t start = 0; start < n; start += kBlockChunkLen)
        block_detail::run_chunk(exec, audio, events, held, start,
                                std::min(n - start, kBlockChunkLen));
}

template <BlockAudio A>
void run_block(NodeExecutor& exec, const A& audio) {
    NoBlockEvents none;
    run_block(exec, audio, none);
}

}  // namespace zelv
