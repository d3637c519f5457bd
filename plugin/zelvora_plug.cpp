// Construction, activation and the audio block operation.
#include "plugin/zelvora_plug.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plugin/init_zelvora.h"
#include "zelvdsp/nodes/midi_event.h"

namespace zelvora::plug {

namespace {

// The engine's block length: a host block is run in chunks of at most this many frames.
constexpr uint32_t kChunkLen = 128;

// The input of a channel the host gives none for.
constexpr std::array<float, kChunkLen> kSilence{};

// A host event as the engine takes it, with its frame counted from `chunk_start`; one that full
// lists held back from an earlier chunk is due at once.
zelv::ZvTimedEvent to_engine_event(const NoteEvent& e, uint32_t chunk_start) {
    const size_t t = e.timing > chunk_start ? e.timing - chunk_start : 0;
    switch (e.kind) {
        case NoteEvent::Kind::NoteOn:
            return zelv::ZvTimedEvent::note_on(t, e.channel, e.number, e.value);
        case NoteEvent::Kind::MidiCC:
            return zelv::ZvTimedEvent::cc(t, e.channel, e.number, e.value);
        case NoteEvent::Kind::NoteOff:
        case NoteEvent::Kind::Choke: break;
    }
    return zelv::ZvTimedEvent::note_off(t, e.channel, e.number);
}

// Out of line and opaque to the caller's knowledge that n is at most a chunk: the compiler would
// otherwise expand these into string instructions, which cost several times the library's vector
// routines for a chunk's 512 bytes.
[[gnu::noipa]] void clear_samples(float* dst, size_t n) { std::memset(dst, 0, n * sizeof(float)); }
[[gnu::noipa]] void copy_samples(float* dst, const float* src, size_t n) {
    std::memcpy(dst, src, n * sizeof(float));
}

// Hands an event to the engine's lists and echoes it to the GUI side.
void deliver(zelv::NodeExecutor& exec, const zelv::ZvTimedEvent& ev) {
    zelv::NodeExecContext& ectx = exec.exec_ctx();
    (void)(ev.is_cc() ? ectx.midi_ccs : ectx.midi_notes).push(ev);
    // A full queue to the GUI side drops the echo; the engine still gets the event.
    (void)exec.send_graph_event(zelv::GraphEvent{zelv::GraphEvent::MidiInput{ev.kind}});
}

// Events sent from the editor, in the order they were sent, at the chunk's first frame. Rare, so
// kept out of the chunk loop's way.
[[gnu::cold, gnu::noinline]] void deliver_injected(zelv::NodeExecutor& exec) {
    for (const zelv::ZvMidiEvent& ev : exec.injected_midi().items())
        deliver(exec, zelv::ZvTimedEvent::new_timed(0, ev));
    exec.clear_injected_midi();
}

// Room for an input that is an output channel (in place), copied aside chunk by chunk: the Out
// node may run before the nodes that read the input.
using Scratch = std::array<float, kChunkLen>[2];

// One engine chunk of a host block: frames start .. start + len of the buffer, with the host's
// events due in it. `held` is the look-ahead: the host event pulled last and not yet delivered,
// kept in the framework's form until it is due.
[[gnu::always_inline]] inline void run_chunk(zelv::NodeExecutor& exec, const AudioBuffer& buffer,
                                             ProcessContext& context, const NoteEvent*& held,
                                             Scratch& scratch, uint32_t start, uint32_t len) {
    zelv::NodeExecContext& ectx = exec.exec_ctx();
    zelv::TimedEventList& notes = ectx.midi_notes;
    zelv::TimedEventList& ccs = ectx.midi_ccs;
    const uint32_t end = start + len;
    notes.clear();
    ccs.clear();

    if (!exec.injected_midi().empty()) [[unlikely]]
        deliver_injected(exec);

    // The host's events of this chunk, as many as the lists take; the rest wait for the next
    // chunk of this call.
    for (;;) {
        if (!held && !(held = context.next_event())) break;
        if (held->timing >= end || notes.full() || ccs.full()) break;
        deliver(exec, to_engine_event(*held, start));
        held = nullptr;
    }

    // Each input is read where the host has it, but for the ones in place.
    const float* src[2];
    for (uint32_t c = 0; c < 2; ++c) {
        const float* in = buffer.input(c);
        src[c] = in ? in + start : kSilence.data();
        if (buffer.input_in_place(c)) {
            copy_samples(scratch[c].data(), src[c], len);
            src[c] = scratch[c].data();
        }
    }
    float* const out[2] = {buffer.channel(0) + start, buffer.channel(1) + start};
    // Built whole: clearing it first and filling it in would store every field twice.
    const zelv::AudioIoContext io{
        len,
        {std::span<float>(out[0], len), std::span<float>(out[1], len)},
        {std::span<const float>(src[0], len), std::span<const float>(src[1], len)}};
    exec.process(io);
    // A patch without an Out node leaves the outputs as the host gave them.
    if (!exec.wrote_outputs()) {
        for (uint32_t c = 0; c < 2; ++c) clear_samples(out[c], len);
    }
}

// A block longer than one chunk.
[[gnu::noinline]] void run_chunks(zelv::NodeExecutor& exec, const AudioBuffer& buffer,
                                  ProcessContext& context) {
    const NoteEvent* held = nullptr;
    Scratch scratch;
    const uint32_t n = buffer.frames();
    for (uint32_t start = 0; start < n; start += kChunkLen)
        run_chunk(exec, buffer, context, held, scratch, start, std::min(n - start, kChunkLen));
}

// Not a layout the framework accepts; nothing but silence can be written.
[[gnu::cold, gnu::noinline]] void clear_first_channel(const AudioBuffer& buffer) {
    std::fill_n(buffer.channel(0), buffer.frames(), 0.0f);
}

}  // namespace

ZelvoraPlug::ZelvoraPlug() : logger_(zelv::LogReceiver::spawn_global_logger()) {
    ZelvoraEngine engine = init_zelvora();
    zelv::init_thread_logger("init");
    zelv::rt_log("INIT");
    matrix_ = std::make_shared<SharedMatrix>(std::move(engine.matrix));
    params_ = std::make_shared<ZelvoraPlugParams>(ZelvoraState(matrix_));
    engine.node_exec.set_external_params(params_);
    node_exec_ = std::make_unique<zelv::NodeExecutor>(std::move(engine.node_exec));
}

// The executor goes before the matrix, whose configurator then stops the drop and monitor
// threads; the logger thread stops with the last instance.
ZelvoraPlug::~ZelvoraPlug() = default;

std::unique_ptr<Plugin> ZelvoraPlug::create() { return std::make_unique<ZelvoraPlug>(); }

std::unique_ptr<Editor> ZelvoraPlug::editor() { return nullptr; }

bool ZelvoraPlug::activate(const AudioLayout&, const BufferConfig& config) {
    zelv::init_thread_logger("proc_init");
    zelv::rt_log("PROC INIT");
    node_exec_->set_sample_rate(config.sample_rate);
    return true;
}

ProcessStatus ZelvoraPlug::process(const AudioBuffer& buffer, ProcessContext& context) {
    zelv::NodeExecutor& exec = *node_exec_;
    exec.process_graph_updates();

    const uint32_t n = buffer.frames();
    if (buffer.channels() < 2 || n == 0) [[unlikely]] {
        if (buffer.channels() == 1) clear_first_channel(buffer);
        return ProcessStatus::Normal;
    }
    // Most host blocks are one chunk long; that case is built here with the chunk's start known,
    // the longer ones apart, so that it keeps no more registers than it needs.
    if (n > kChunkLen) {
        run_chunks(exec, buffer, context);
        return ProcessStatus::Normal;
    }
    const NoteEvent* held = nullptr;
    Scratch scratch;
    run_chunk(exec, buffer, context, held, scratch, 0, n);
    return ProcessStatus::Normal;
}

}  // namespace zelvora::plug
