// The VST3 side of the framework: the factory offering one plug-in class, and the single object
// that is the class's component, audio processor and edit controller at once. Note and
// controller input: notes arrive as events, MIDI controllers through the host's controller
// mapping onto hidden parameters, which are turned back into controller events.
#pragma once

#include <cstdint>

#include "plugin/abi/vst3_abi.h"
#include "plugin/framework/instance.h"
#include "plugin/framework/param.h"
#include "plugin/framework/plugin.h"

namespace zelvora::plug {

// A new factory with one reference, which the caller owns.
vst3::IPluginFactory* make_vst3_factory(const PluginInfo* info, PluginFactoryFn make);

// The hidden parameters the MIDI controllers are mapped onto: 16 channels by 130 controller
// numbers (the 128 MIDI controllers, then channel pressure and pitch bend).
// The instance keeps the plug-in's own parameters out of this range.
inline constexpr uint32_t kMidiParamBase = kControllerParamIdBase;
inline constexpr uint32_t kMidiChannels = 16;
inline constexpr uint32_t kMidiParamCount = kMidiChannels * vst3::kCountCtrlNumber;
static_assert(kMidiParamCount == kControllerParamIdCount);

constexpr uint32_t midi_param_id(uint32_t channel, uint32_t controller) {
    return kMidiParamBase + channel * vst3::kCountCtrlNumber + controller;
}
constexpr bool is_midi_param(uint32_t id) {
    return id >= kMidiParamBase && id < kMidiParamBase + kMidiParamCount;
}

// Applies the block's parameter changes to the instance (each queue's points in order, so its
// last value stays) and turns the changes of MIDI controller parameters into controller events
// in `notes` (when given). Channel pressure and pitch bend are not delivered.
// Inline, like the event reading: the lists of a block are most often empty.
void read_vst3_param_queues(vst3::IParameterChanges* changes, int32_t count, uint32_t frames,
                            Instance& instance, EventBuffer* notes);
inline void read_vst3_param_changes(vst3::IParameterChanges* changes, uint32_t frames,
                                    Instance& instance, EventBuffer* notes) {
    if (!changes) return;
    const int32_t count = changes->getParameterCount();
    if (count > 0) read_vst3_param_queues(changes, count, frames, instance, notes);
}

// Turns the block's note on and note off events of the event bus into note events; other kinds,
// other buses and out-of-range channels or pitches are skipped.
void read_vst3_event_list(vst3::IEventList* events, int32_t count, uint32_t frames,
                          EventBuffer* notes);
inline void read_vst3_events(vst3::IEventList* events, uint32_t frames, EventBuffer* notes) {
    if (!events || !notes) return;
    const int32_t count = events->getEventCount();
    if (count > 0) read_vst3_event_list(events, count, frames, notes);
}

}  // namespace zelvora::plug
