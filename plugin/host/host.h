// What the test host knows of a loaded plug-in, whatever its format: its identity, parameters and
// ports, and one instance that it activates, feeds blocks of audio and events, and saves and
// restores.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::host {

enum class Format : uint8_t { Clap, Vst3 };

struct Identity {
    Format format = Format::Clap;
    std::string name;
    std::string vendor;
    std::string version;
    std::string url;
    std::string manual_url;                // CLAP
    std::string support_url;               // CLAP
    std::string email;                     // VST3
    std::string description;               // CLAP
    std::string id;                        // CLAP plug-in id; VST3 class id (its 16 bytes)
    std::vector<std::string> features;     // CLAP
    uint32_t clap_version[3] = {0, 0, 0};  // CLAP: of the entry structure
    uint32_t class_count = 0;
    // VST3
    std::string category;
    std::string subcategories;
    std::string sdk_version;
    uint32_t class_flags = 0;
    int32_t cardinality = 0;
    int32_t factory_flags = 0;
};

struct ParamDesc {
    uint32_t id;
    std::string name;
    double min;
    double max;
    double default_value;  // plain
    bool automatable;
    bool hidden;
};

struct PortDesc {
    std::string name;
    uint32_t channels;
    bool main;
    std::string type;  // CLAP port type
};

// An audio layout the plug-in offers (CLAP's configuration list).
struct LayoutDesc {
    uint32_t id;
    std::string name;
    uint32_t input_ports;
    uint32_t output_ports;
    uint32_t input_channels;
    uint32_t output_channels;
};

struct Ports {
    std::vector<PortDesc> audio_inputs;
    std::vector<PortDesc> audio_outputs;
    std::vector<PortDesc> note_inputs;
    std::vector<PortDesc> note_outputs;
    std::vector<LayoutDesc> layouts;
    uint32_t note_dialects = 0;  // CLAP: of the first note input
    uint32_t preferred_dialect = 0;
    uint32_t latency = 0;
    uint32_t tail = 0;
};

// One event of a block as the host sends it. MIDI controllers reach a VST3 plug-in through its
// controller mapping; a choke reaches it as a note off (VST3 has no choke).
struct HostEvent {
    enum class Kind : uint8_t { NoteOn, NoteOff, Choke, MidiCC, Param };
    Kind kind;
    uint32_t frame;  // offset inside the block
    uint8_t channel = 0;
    uint8_t number = 0;  // note or controller number
    double value = 0.0;  // velocity or controller value 0..1; plain parameter value
    uint32_t param_id = 0;
};

struct EditorSize {
    uint32_t width;
    uint32_t height;
};

// One plug-in instance; destroyed before its module is closed.
class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;

    virtual std::vector<ParamDesc> params() = 0;
    // The plain value of a parameter.
    virtual std::optional<double> param_value(uint32_t id) = 0;
    virtual Ports ports() = 0;

    // Chooses the stereo input and output layout (or no input), allocates the host's buffers for
    // blocks of up to `max_frames` and starts processing.
    virtual std::expected<void, std::string> activate(double sample_rate, uint32_t max_frames,
                                                      bool with_input = true) = 0;
    virtual void deactivate() = 0;
    bool active() const { return active_; }

    // Builds the host's event lists and buffer descriptions for one block (this may allocate);
    // the inputs are whatever input() holds.
    virtual void prepare(uint32_t frames, std::span<const HostEvent> events) = 0;
    // The plug-in's process call alone, on what prepare() built. False when it reports failure.
    virtual bool process_prepared() = 0;
    bool process(uint32_t frames, std::span<const HostEvent> events) {
        prepare(frames, events);
        return process_prepared();
    }

    float* input(uint32_t channel) { return inputs_[channel].data(); }
    const float* output(uint32_t channel) const { return outputs_[channel].data(); }
    float* output_buffer(uint32_t channel) { return outputs_[channel].data(); }

    // The bytes of the format's state stream (CLAP: with its length prefix).
    virtual std::expected<std::string, std::string> save_state() = 0;
    virtual std::expected<void, std::string> load_state(std::string_view bytes) = 0;

    // Asks every question of the format's interfaces that leaves the plug-in as it is (ports,
    // layouts, parameters and their texts, extensions or info calls) and checks each answer
    // against the ABI's rules: text pointers non-null, fixed fields terminated, counts that match
    // what can be fetched. Gives what was wrong, one line each.
    virtual std::vector<std::string> abi_problems() = 0;

    // The plug-in's editor embedded in an X11 window of the host's, on the host's main thread:
    // create_editor makes it (CLAP gui create for "x11"; VST3 view "editor" that supports
    // "X11EmbedWindowID") and gives its size, attach_editor opens it inside `x11_window`,
    // destroy_editor closes and drops it (also when only created; nothing when none exists). The
    // instance's destruction destroys an editor left open first.
    virtual std::expected<EditorSize, std::string> create_editor() = 0;
    virtual std::expected<void, std::string> attach_editor(unsigned long x11_window) = 0;
    virtual void destroy_editor() = 0;
    virtual bool editor_exists() const = 0;
    // Hides or shows an attached editor as the format allows: CLAP gui hide and show; VST3 has no
    // such call (a host hides the window the view lives in), so false there, as for a failure.
    virtual bool set_editor_shown(bool shown) = 0;

protected:
    void allocate(uint32_t max_frames);

    std::vector<float> inputs_[2];
    std::vector<float> outputs_[2];
    float* input_ptrs_[2] = {nullptr, nullptr};
    float* output_ptrs_[2] = {nullptr, nullptr};
    uint32_t max_frames_ = 0;
    bool active_ = false;
};

}  // namespace zelvora::host
