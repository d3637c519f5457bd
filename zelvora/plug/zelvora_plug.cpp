// Construction, activation and the audio block operation.
#include "zelvora/plug/zelvora_plug.h"

#include <algorithm>

#include "zelvdsp/engine.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvora/plug/zelvora_editor.h"

namespace zelvora::plug {

namespace {

// The framework's events as the block runner pulls them.
struct HostEvents {
    using Event = NoteEvent;
    ProcessContext& context;

    const NoteEvent* next() { return context.next_event(); }
    static uint32_t frame(const NoteEvent& e) { return e.timing; }
    static zelv::ZvTimedEvent engine_event(const NoteEvent& e, size_t t) {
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
};

// Not a layout the framework accepts; nothing but silence can be written.
void clear_first_channel(const AudioBuffer& buffer) {
    std::fill_n(buffer.channel(0), buffer.frames(), 0.0f);
}

}  // namespace

ZelvoraPlug::ZelvoraPlug() : logger_(zelv::LogReceiver::spawn_global_logger()) {
    zelv::ZelvoraEngine engine = zelv::init_zelvora();
    zelv::init_thread_logger("init");
    zelv::rt_log("INIT");
    // Until an editor shows them, nobody reads the monitor's histories: its thread sleeps.
    engine.matrix.set_monitor_active(false);
    matrix_ = std::make_shared<SharedMatrix>(std::move(engine.matrix));
    params_ = std::make_shared<ZelvoraPlugParams>(ZelvoraState(matrix_));
    engine.node_exec.set_external_params(params_);
    node_exec_ = std::make_unique<zelv::NodeExecutor>(std::move(engine.node_exec));
}

// The executor goes before the matrix, whose configurator then stops the drop and monitor
// threads; the logger thread stops with the last instance.
ZelvoraPlug::~ZelvoraPlug() = default;

std::unique_ptr<Plugin> ZelvoraPlug::create() { return std::make_unique<ZelvoraPlug>(); }

std::unique_ptr<Editor> ZelvoraPlug::editor() {
    zelv::init_thread_logger("editor");
    return std::make_unique<ZelvoraEditor>(matrix_);
}

bool ZelvoraPlug::activate(const AudioLayout&, const BufferConfig& config) {
    zelv::init_thread_logger("proc_init");
    zelv::rt_log("PROC INIT");
    node_exec_->set_sample_rate(config.sample_rate);
    return true;
}

ProcessStatus ZelvoraPlug::process(const AudioBuffer& buffer, ProcessContext& context) {
    if (buffer.channels() < 2) {
        node_exec_->process_graph_updates();
        if (buffer.channels() == 1) clear_first_channel(buffer);
        return ProcessStatus::Normal;
    }
    HostEvents events{context};
    zelv::run_block(*node_exec_, buffer, events);
    return ProcessStatus::Normal;
}

}  // namespace zelvora::plug
