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

// The host's events due before `end`, starting with `held`, the one pulled already, as many as
// the engine's lists take. Gives the first of the rest, which wait for the next chunk of the
// block. Out of the chunk's way: most blocks have none.
[[gnu::noinline]] const NoteEvent* deliver_due(zelv::NodeExecutor& exec, ProcessContext& context,
                                               const NoteEvent* held, uint32_t start,
                                               uint32_t end) {
    zelv::NodeExecContext& ectx = exec.exec_ctx();
    auto loop = [&](uint32_t from) __attribute__((always_inline)) {
        for (; held; held = context.next_event()) {
            if (held->timing >= end || ectx.midi_notes.full() || ectx.midi_ccs.full()) break;
            deliver(exec, to_engine_event(*held, from));
        }
    };
    // The first chunk, often the only one, is built with its start known.
    if (start == 0)
        loop(0);
    else
        loop(start);
    return held;
}

// The host's input of channel c from frame `start` on, or silence.
const float* input_at(const AudioBuffer& buffer, uint32_t c, uint32_t start) {
    const float* in = buffer.input(c);
    return in ? in + start : kSilence.data();
}

// The engine's view of frames start .. start + len.
zelv::AudioIoContext engine_io(const AudioBuffer& buffer, const float* in0, const float* in1,
                               uint32_t start, uint32_t len) {
    // Built whole: clearing it first and filling it in would store every field twice.
    return zelv::AudioIoContext{
        len,
        {std::span<float>(buffer.channel(0) + start, len),
         std::span<float>(buffer.channel(1) + start, len)},
        {std::span<const float>(in0, len), std::span<const float>(in1, len)}};
}

// A chunk whose inputs are (some of them) output channels: those are copied aside first, since
// the Out node may run before the nodes that read them.
[[gnu::noinline]] void process_aside(zelv::NodeExecutor& exec, const AudioBuffer& buffer,
                                     uint32_t start, uint32_t len) {
    std::array<float, kChunkLen> scratch[2];
    const float* src[2];
    for (uint32_t c = 0; c < 2; ++c) {
        src[c] = input_at(buffer, c, start);
        if (buffer.input_in_place(c)) {
            copy_samples(scratch[c].data(), src[c], len);
            src[c] = scratch[c].data();
        }
    }
    exec.process(engine_io(buffer, src[0], src[1], start, len));
}

// One engine chunk of a host block: frames start .. start + len of the buffer, with the host's
// events due in it. `held` is the look-ahead: the host event pulled last and not yet delivered,
// kept in the framework's form until it is due.
[[gnu::always_inline]] inline void run_chunk(zelv::NodeExecutor& exec, const AudioBuffer& buffer,
                                             ProcessContext& context, const NoteEvent*& held,
                                             uint32_t start, uint32_t len) {
    zelv::NodeExecContext& ectx = exec.exec_ctx();
    const uint32_t end = start + len;
    ectx.midi_notes.clear();
    ectx.midi_ccs.clear();

    if (!exec.injected_midi().empty()) [[unlikely]]
        deliver_injected(exec);

    if (held || (held = context.next_event())) held = deliver_due(exec, context, held, start, end);

    if (buffer.any_input_in_place())
        process_aside(exec, buffer, start, len);
    else
        exec.process(
            engine_io(buffer, input_at(buffer, 0, start), input_at(buffer, 1, start), start, len));
    // A patch without an Out node leaves the outputs as the host gave them.
    if (!exec.wrote_outputs()) {
        for (uint32_t c = 0; c < 2; ++c) clear_samples(buffer.channel(c) + start, len);
    }
}

// A block longer than one chunk.
[[gnu::noinline]] void run_chunks(zelv::NodeExecutor& exec, const AudioBuffer& buffer,
                                  ProcessContext& context) {
    const NoteEvent* held = nullptr;
    const uint32_t n = buffer.frames();
    for (uint32_t start = 0; start < n; start += kChunkLen)
        run_chunk(exec, buffer, context, held, start, std::min(n - start, kChunkLen));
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
    if (buffer.channels() < 2) [[unlikely]] {
        if (buffer.channels() == 1) clear_first_channel(buffer);
        return ProcessStatus::Normal;
    }
    // Most host blocks are one chunk long; that case is built here with the chunk's start known,
    // the longer ones apart, so that it keeps no more registers than it needs. (n - 1 wraps for
    // an empty block.)
    if (n - 1 >= kChunkLen) {
        if (n > 0) run_chunks(exec, buffer, context);
        return ProcessStatus::Normal;
    }
    const NoteEvent* held = nullptr;
    run_chunk(exec, buffer, context, held, 0, n);
    return ProcessStatus::Normal;
}

}  // namespace zelvora::plug
