// The three one-way queues between the two halves of the engine and their messages: graph updates
// (configurator to executor), drops (executor to the drop thread) and graph events (audio side
// back to the GUI side).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "common/spsc_ring.h"
#include "zelvdsp/dsp/midi_event.h"
#include "zelvdsp/dsp/node.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/nodes/node_prog.h"

namespace zelv {

inline constexpr size_t kEngineQueueCapacity = 512;
// Marks an unused slot reference in monitor selections.
inline constexpr size_t kUnusedSlot = 99999;

struct GraphMessage {
    struct InstallNode {
        uint8_t index;
        Node node;
    };
    struct InstallProg {
        NodeProg prog;
        bool copy_old_out;
    };
    struct ClearGraph {
        NodeProg prog;
    };
    struct SetAtom {
        size_t at_idx;
        SAtom value;
    };
    struct SetParam {
        size_t input_idx;
        float value;
    };
    struct SetModAmount {
        size_t mod_idx;
        float amount;
    };
    struct InjectMidiEvent {
        ZvMidiEvent event;
    };
    struct SetMonitorBuffers {
        std::array<size_t, 6> bufs;
    };

    std::variant<InstallNode, InstallProg, ClearGraph, SetAtom, SetParam, SetModAmount,
                 InjectMidiEvent, SetMonitorBuffers>
        msg;
};

// Something the audio thread took out of use, to be freed on the drop thread.
struct DropMsg {
    struct OldNode {
        Node node;
    };
    struct OldProg {
        NodeProg prog;
    };
    struct OldAtom {
        SAtom value;
    };

    std::variant<OldNode, OldProg, OldAtom> msg;
};

struct GraphEvent {
    struct MidiInput {
        ZvMidiEvent event;
    };

    std::variant<MidiInput> ev;
};

using GraphMessageRing = zv::SpscRing<GraphMessage>;
using DropRing = zv::SpscRing<DropMsg>;
using GraphEventRing = zv::SpscRing<GraphEvent>;

}  // namespace zelv
