// The CLAP side of the framework: the factory offering one plug-in class, and the plug-in object
// that turns the host's calls into calls on an Instance. The module's `clap_entry` is built on
// ClapFactory.
#pragma once

#include <cstdint>

#include "plugin/abi/clap_abi.h"
#include "plugin/framework/instance.h"
#include "plugin/framework/plugin.h"

namespace zelvora::plug {

// The descriptor of the class, pointing into `info` (which must outlive it).
clap::PluginDescriptor make_clap_descriptor(const PluginInfo& info);

class ClapFactory {
public:
    ClapFactory(const PluginInfo* info, PluginFactoryFn make);

    const clap::PluginFactory* get() const { return &factory_; }
    const clap::PluginDescriptor* descriptor() const { return &descriptor_; }

private:
    static uint32_t get_plugin_count(const clap::PluginFactory* f);
    static const clap::PluginDescriptor* get_plugin_descriptor(const clap::PluginFactory* f,
                                                               uint32_t index);
    static const clap::Plugin* create_plugin(const clap::PluginFactory* f, const clap::Host* host,
                                             const char* plugin_id);

    clap::PluginFactory factory_;  // first member: the callbacks find the object through it
    clap::PluginDescriptor descriptor_;
    const PluginInfo* info_;
    PluginFactoryFn make_;
};

// Reads one block's (or one flush's) input events: parameter changes go to the instance at once;
// note, choke and MIDI note and controller events that pass the checks go into `notes` (when
// given, and empty before) in time order, with their times clamped into the block of `frames`
// frames. Events of other kinds, spaces or ports, with wildcard or out-of-range fields, or
// shorter than their kind are skipped.
// Inline: the list of a block is most often empty.
void read_clap_event_list(const clap::InputEvents* in, uint32_t count, uint32_t frames,
                          Instance& instance, EventBuffer* notes);
inline void read_clap_events(const clap::InputEvents* in, uint32_t frames, Instance& instance,
                             EventBuffer* notes) {
    if (!in || !in->size || !in->get) return;
    const uint32_t count = in->size(in);
    if (count > 0) read_clap_event_list(in, count, frames, instance, notes);
}

}  // namespace zelvora::plug
