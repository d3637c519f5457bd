// The plug-in as the framework sees it: the per-instance object the CLAP and VST3 wrappers turn
// the host's calls into, and the identity both formats describe it with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "plugin/framework/audio_buffer.h"
#include "plugin/framework/editor.h"
#include "plugin/framework/note_event.h"
#include "plugin/framework/params.h"

namespace zelvora::plug {

// Channel counts of the main ports the host chose.
struct AudioLayout {
    uint32_t main_input_channels = 2;
    uint32_t main_output_channels = 2;
    bool operator==(const AudioLayout&) const = default;
};

enum class ProcessMode : uint8_t { Realtime, Buffered, Offline };

struct BufferConfig {
    float sample_rate;
    uint32_t min_buffer_size;
    uint32_t max_buffer_size;
    ProcessMode process_mode;
    bool operator==(const BufferConfig&) const = default;
};

enum class ProcessStatus : uint8_t {
    Normal,  // output is valid, keep processing
    Error,   // output must be discarded
};

class Plugin {
public:
    virtual ~Plugin() = default;

    // The parameter set, shared with whoever else reads the parameters (the engine).
    virtual std::shared_ptr<Params> params() const = 0;
    // Asked once, right after construction. Null: the plug-in offers no editor.
    virtual std::unique_ptr<Editor> editor() = 0;
    // The activation step: when the host activates the plug-in, and again after a state restore
    // on an instance that was activated before. Host's main thread, or the audio thread for a
    // restore handed over to it; never concurrent with `process`.
    virtual bool activate(const AudioLayout& layout, const BufferConfig& config) = 0;
    // How many of the first channels (at most AudioBuffer::kDirectInputs) the plug-in reads the
    // host's inputs for through `AudioBuffer::input` instead of finding them in the channels; it
    // must then write every sample of those channels. Asked once, right after construction.
    virtual uint32_t direct_inputs() const { return 0; }
    // One host block on the audio thread, with flush-to-zero on. The buffer is the main bus:
    // at least two channels holding the host's inputs (but for the direct ones), which receive
    // the output; no channels when the block is empty (the call still comes, so pending work can
    // be taken over). The context gives the block's note and controller events in time order,
    // with offsets inside the block and every field in range. The host's parameter changes for
    // the block are applied before the call. Must not allocate, lock or do I/O.
    virtual ProcessStatus process(const AudioBuffer& buffer, ProcessContext& context) = 0;
};

using PluginFactoryFn = std::unique_ptr<Plugin> (*)();

// What both formats report about the plug-in. Every text is a NUL-terminated literal.
struct PluginInfo {
    const char* name;
    const char* vendor;
    const char* version;
    const char* url;  // home page, manual and support address
    const char* email;
    const char* description;
    const char* clap_id;
    const char* const* clap_features;  // ends with a null pointer
    std::array<char, 16> vst3_class_id;
    const char* vst3_subcategories;
    // Port names.
    const char* main_input_name;
    const char* main_output_name;
    const char* note_input_name;
    // Of the two offered audio layouts, by id: stereo output alone, then stereo input and output.
    // Hosts list them in one menu, so they differ.
    std::array<const char*, 2> layout_names;
};

}  // namespace zelvora::plug
