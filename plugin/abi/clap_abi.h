// Our own declarations of the CLAP 1.0.3 plug-in ABI for Linux x86-64: the entry structure, the
// plug-in factory, the plug-in and host objects, processing, events and the extensions the
// plug-in offers or a host may ask about. Plain data and function pointers with natural alignment;
// the layout checks at the end pin every size and offset the ABI fixes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvora::plug::clap {

using Id = uint32_t;
inline constexpr Id kInvalidId = UINT32_MAX;
// Array sizes in bytes, the NUL included. They are part of the layout: changing either one moves
// the fields that follow such an array.
inline constexpr uint32_t kNameSize = 256;
inline constexpr uint32_t kPathSize = 1024;

struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
inline constexpr Version kVersion = {1, 0, 3};

struct Host;
struct Plugin;

// ---- entry and factory

struct PluginEntry {
    Version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    // The result is untyped: the id string tells the caller which structure to cast it to,
    // PluginFactory for kPluginFactoryId.
    const void* (*get_factory)(const char* factory_id);
};

// Compared by content, not by address, since host and plug-in each hold their own copy. The
// extension ids below work the same way.
inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

// Holds pointers only, so the strings and the features array must outlive every use the host makes
// of the descriptor.
struct PluginDescriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};

// Descriptor indexes run from 0 to get_plugin_count - 1, and the id given to create_plugin is one
// found in a descriptor.
struct PluginFactory {
    uint32_t (*get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host,
                                   const char* plugin_id);
};

// ---- processing

using ProcessStatus = int32_t;
// Here 0 is the failure. Values from 1 on tell the host how long to keep calling process: on and
// on, until the output is quiet, until the tail ends, or not again before new input or events.
inline constexpr ProcessStatus kProcessError = 0;
inline constexpr ProcessStatus kProcessContinue = 1;
inline constexpr ProcessStatus kProcessContinueIfNotQuiet = 2;
inline constexpr ProcessStatus kProcessTail = 3;
inline constexpr ProcessStatus kProcessSleep = 4;

// First member of each event struct below, so a pointer to the header is also a pointer to the
// whole event. A reader checks space_id and type before casting, since type 5 means
// kEventParamValue only in the core space. size counts the header too: 40 for EventNote, 16 of
// them for this.
struct EventHeader {
    uint32_t size;  // of the whole event
    uint32_t time;  // frame offset inside the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

inline constexpr uint16_t kCoreEventSpaceId = 0;
inline constexpr uint32_t kEventIsLive = 1u << 0;
inline constexpr uint32_t kEventDontRecord = 1u << 1;

enum EventType : uint16_t {
    // The first four types share the EventNote payload, and the two gesture types share
    // EventParamGesture.
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

// note_id, port_index, channel and key use -1 as the wildcard.
struct EventNote {
    EventHeader header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};

struct EventNoteExpression {
    EventHeader header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct EventParamValue {
    EventHeader header;
    Id param_id;
    // The pointer from ParamInfo::cookie, handed back so that the plug-in can reach the parameter
    // without a lookup. It may be null, so finding the parameter by param_id must still work.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;  // plain value
};

// Laid out like EventParamValue, but amount is an offset on top of the parameter's value and does
// not replace it.
struct EventParamMod {
    EventHeader header;
    Id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

// Brackets a stretch of changes the user makes by hand; the event type tells which end this is.
struct EventParamGesture {
    EventHeader header;
    Id param_id;
};

// Positions are fixed-point integers that have to be scaled to get beats or seconds, while tempo
// is a plain double.
struct EventTransport {
    EventHeader header;
    // Says which of the fields below carry data, so it is read first.
    uint32_t flags;
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct EventMidi {
    EventHeader header;
    uint16_t port_index;
    // Room for one short MIDI message. It ends at byte 21, and the struct is padded to 24 to keep
    // its alignment of 4.
    uint8_t data[3];
};

struct EventMidiSysex {
    EventHeader header;
    uint16_t port_index;
    // Points to bytes outside the event, so copying the struct does not copy the message. Code
    // that keeps the event for later must copy these bytes as well.
    const uint8_t* buffer;
    uint32_t size;
};

struct EventMidi2 {
    EventHeader header;
    uint16_t port_index;
    uint32_t data[4];
};

struct InputEvents {
    void* ctx;
    uint32_t (*size)(const InputEvents* list);
    // Events come in order of time, so a block can be processed in slices between them.
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* ctx;
    // Takes a copy of the event, so a local one will do; false means it was not queued.
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

struct AudioBuffer {
    // One of these two arrays is used, depending on the sample format. It has channel_count
    // entries, each pointing to the samples of one channel.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set says that channel n holds one value for the whole block: 0b10 marks channel 1
    // alone. The samples are still filled in, so a reader may ignore the mask.
    uint64_t constant_mask;
};

struct Process {
    int64_t steady_time;
    uint32_t frames_count;
    const EventTransport* transport;
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// ---- plug-in and host

struct Plugin {
    const PluginDescriptor* desc;
    // For the plug-in's own use: each function gets the Plugin back as its first argument and
    // reaches its instance through here.
    void* plugin_data;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    // Fixes the sample rate and the bounds on frames_count for the process calls to come, so
    // memory that depends on them is prepared here. It comes before start_processing, and
    // deactivate undoes it after stop_processing.
    bool (*activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const Plugin* plugin);
    bool (*start_processing)(const Plugin* plugin);
    void (*stop_processing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    ProcessStatus (*process)(const Plugin* plugin, const Process* process);
    const void* (*get_extension)(const Plugin* plugin, const char* id);
    // Follows Host::request_callback, so that work asked for on another thread is done on the main
    // one.
    void (*on_main_thread)(const Plugin* plugin);
};

struct Host {
    Version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const Host* host, const char* extension_id);
    void (*request_restart)(const Host* host);
    void (*request_process)(const Host* host);
    void (*request_callback)(const Host* host);
};

// ---- extensions

inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kExtAudioPortsConfig[] = "clap.audio-ports-config";
inline constexpr char kExtNotePorts[] = "clap.note-ports";
inline constexpr char kExtParams[] = "clap.params";
inline constexpr char kExtState[] = "clap.state";
inline constexpr char kExtGui[] = "clap.gui";
inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtRender[] = "clap.render";
inline constexpr char kExtLog[] = "clap.log";
inline constexpr char kExtThreadCheck[] = "clap.thread-check";
inline constexpr char kExtTimerSupport[] = "clap.timer-support";
inline constexpr char kExtPosixFdSupport[] = "clap.posix-fd-support";

inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";

inline constexpr uint32_t kAudioPortIsMain = 1u << 0;
inline constexpr uint32_t kAudioPortSupports64Bits = 1u << 1;
inline constexpr uint32_t kAudioPortPrefers64Bits = 1u << 2;
inline constexpr uint32_t kAudioPortRequiresCommonSampleSize = 1u << 3;

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port in the other direction that may share this one's buffer, or kInvalidId when
    // there is none.
    Id in_place_pair;
};

struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};

struct AudioPortsConfig {
    Id id;
    char name[kNameSize];
    uint32_t input_port_count;
    uint32_t output_port_count;
    // The channel count and port type that follow mean something only when this is true. Three
    // bytes of padding come after it.
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct PluginAudioPortsConfig {
    uint32_t (*count)(const Plugin* plugin);
    bool (*get)(const Plugin* plugin, uint32_t index, AudioPortsConfig* config);
    // Takes an id, not an index. The plug-in must be inactive, as the port layout changes.
    bool (*select)(const Plugin* plugin, Id config_id);
};

// Separate bits, so supported_dialects can hold several, such as 1 | 2 = 3 for CLAP and MIDI,
// while preferred_dialect names one.
inline constexpr uint32_t kNoteDialectClap = 1u << 0;
inline constexpr uint32_t kNoteDialectMidi = 1u << 1;
inline constexpr uint32_t kNoteDialectMidiMpe = 1u << 2;
inline constexpr uint32_t kNoteDialectMidi2 = 1u << 3;

struct NotePortInfo {
    Id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[kNameSize];
};

struct PluginNotePorts {
    uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, NotePortInfo* info);
};

inline constexpr uint32_t kParamIsStepped = 1u << 0;
inline constexpr uint32_t kParamIsPeriodic = 1u << 1;
inline constexpr uint32_t kParamIsHidden = 1u << 2;
inline constexpr uint32_t kParamIsReadonly = 1u << 3;
inline constexpr uint32_t kParamIsBypass = 1u << 4;
inline constexpr uint32_t kParamIsAutomatable = 1u << 5;
// Bit 10 comes after bit 5, and bit 15 after this one. The gaps belong to the ABI's per-note,
// per-key, per-channel and per-port variants, so no flag of our own may go there.
inline constexpr uint32_t kParamIsModulatable = 1u << 10;
inline constexpr uint32_t kParamRequiresProcess = 1u << 15;

inline constexpr uint32_t kParamRescanValues = 1u << 0;
inline constexpr uint32_t kParamRescanText = 1u << 1;
inline constexpr uint32_t kParamRescanInfo = 1u << 2;
// Covers added or removed parameters and changes to how they behave, so it is used only while the
// plug-in is inactive.
inline constexpr uint32_t kParamRescanAll = 1u << 3;

struct ParamInfo {
    Id id;
    uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    // On the same plain scale as EventParamValue::value, not normalised to 0..1.
    double min_value;
    double max_value;
    double default_value;
};

struct PluginParams {
    uint32_t (*count)(const Plugin* plugin);
    bool (*get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* param_info);
    bool (*get_value)(const Plugin* plugin, Id param_id, double* value);
    bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* display,
                          uint32_t size);
    bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* display, double* value);
    // Moves parameter events in both directions when no process call is there to do it; the two
    // must not run at the same time.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

struct HostParams {
    void (*rescan)(const Host* host, uint32_t flags);
    void (*clear)(const Host* host, Id param_id, uint32_t flags);
    void (*request_flush)(const Host* host);
};

// Streams may move fewer bytes than asked; read gives 0 at the end and -1 on error.
struct IStream {
    void* ctx;
    int64_t (*read)(const IStream* stream, void* buffer, uint64_t size);
};

struct OStream {
    void* ctx;
    int64_t (*write)(const OStream* stream, const void* buffer, uint64_t size);
};

struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};

struct HostState {
    void (*mark_dirty)(const Host* host);
};

inline constexpr char kWindowApiX11[] = "x11";

struct Window {
    // Says which union member is set: for kWindowApiX11 it is x11, a window id and not a pointer.
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The ratio as two integers, such as 16 and 9, which matter only when preserve_aspect_ratio is
    // set.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    // Comes before sizing, parenting and showing, and destroy ends it. An embedded window is then
    // given its parent by set_parent; a floating one is the plug-in's own, and set_transient ties
    // it to the host's.
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const Plugin* plugin);
    bool (*set_scale)(const Plugin* plugin, double scale);
    bool (*get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const Plugin* plugin);
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    // Changes the proposed size in place to one the plug-in can take, without resizing anything;
    // set_size does that.
    bool (*adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const Plugin* plugin, const Window* window);
    bool (*set_transient)(const Plugin* plugin, const Window* window);
    void (*suggest_title)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin);
};

struct PluginTail {
    uint32_t (*get)(const Plugin* plugin);
};

enum LogSeverity : int32_t {
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogHostMisbehaving = 5,
    kLogPluginMisbehaving = 6,
};

struct HostLog {
    void (*log)(const Host* host, int32_t severity, const char* msg);
};

struct HostThreadCheck {
    bool (*is_main_thread)(const Host* host);
    bool (*is_audio_thread)(const Host* host);
};

// ---- layout checks (sizes and offsets of the ABI on x86-64)

static_assert(sizeof(Version) == 12 && alignof(Version) == 4);
// init sits at 16, not 12, because pointers are aligned to 8. If a check here fails, a field was
// added, moved or retyped, and the other side of the ABI would read the wrong bytes.
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 &&
              offsetof(PluginEntry, get_factory) == 32);
static_assert(sizeof(PluginFactory) == 24);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, init) == 16 &&
              offsetof(Plugin, process) == 72 && offsetof(Plugin, on_main_thread) == 88);
static_assert(sizeof(Host) == 88 && offsetof(Host, get_extension) == 56 &&
              offsetof(Host, request_callback) == 80);
static_assert(sizeof(Process) == 64 && offsetof(Process, frames_count) == 8 &&
              offsetof(Process, audio_inputs) == 24 &&
              offsetof(Process, audio_inputs_count) == 40 && offsetof(Process, in_events) == 48 &&
              offsetof(Process, out_events) == 56);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channel_count) == 16 &&
              offsetof(AudioBuffer, constant_mask) == 24);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4 &&
              offsetof(EventHeader, space_id) == 8 && offsetof(EventHeader, type) == 10 &&
              offsetof(EventHeader, flags) == 12);
static_assert(sizeof(EventNote) == 40 && offsetof(EventNote, note_id) == 16 &&
              offsetof(EventNote, port_index) == 20 && offsetof(EventNote, channel) == 22 &&
              offsetof(EventNote, key) == 24 && offsetof(EventNote, velocity) == 32);
static_assert(sizeof(EventNoteExpression) == 40 && offsetof(EventNoteExpression, key) == 28 &&
              offsetof(EventNoteExpression, value) == 32);
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, param_id) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, note_id) == 32 &&
              offsetof(EventParamValue, key) == 40 && offsetof(EventParamValue, value) == 48);
static_assert(sizeof(EventParamMod) == 56 && offsetof(EventParamMod, amount) == 48);
static_assert(sizeof(EventParamGesture) == 20);
// flags ends at 20, so song_pos_beats waits until 24; nine 8-byte fields then reach 96.
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, song_pos_beats) == 24 &&
              offsetof(EventTransport, bar_number) == 96 &&
              offsetof(EventTransport, tsig_denom) == 102);
static_assert(sizeof(EventMidi) == 24 && alignof(EventMidi) == 4 &&
              offsetof(EventMidi, port_index) == 16 && offsetof(EventMidi, data) == 18);
static_assert(sizeof(EventMidiSysex) == 40 && offsetof(EventMidiSysex, buffer) == 24 &&
              offsetof(EventMidiSysex, size) == 32);
static_assert(sizeof(EventMidi2) == 36 && offsetof(EventMidi2, data) == 20);
// 4 bytes of id and 256 of name give 260. port_type goes to 272, as 268 is no multiple of 8, and
// the end is padded from 284 to 288.
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channel_count) == 264 &&
              offsetof(AudioPortInfo, port_type) == 272 &&
              offsetof(AudioPortInfo, in_place_pair) == 280);
static_assert(sizeof(AudioPortsConfig) == 304 &&
              offsetof(AudioPortsConfig, input_port_count) == 260 &&
              offsetof(AudioPortsConfig, has_main_input) == 268 &&
              offsetof(AudioPortsConfig, main_input_channel_count) == 272 &&
              offsetof(AudioPortsConfig, main_input_port_type) == 280 &&
              offsetof(AudioPortsConfig, has_main_output) == 288 &&
              offsetof(AudioPortsConfig, main_output_channel_count) == 292 &&
              offsetof(AudioPortsConfig, main_output_port_type) == 296);
static_assert(sizeof(NotePortInfo) == 268 && alignof(NotePortInfo) == 4 &&
              offsetof(NotePortInfo, name) == 12);
// module starts at 16 + 256 = 272 and min_value at 272 + 1024 = 1296, already a multiple of 8, so
// no padding is needed.
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, cookie) == 8 &&
              offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, min_value) == 1296 && offsetof(ParamInfo, default_value) == 1312);
static_assert(sizeof(PluginAudioPorts) == 16 && sizeof(PluginAudioPortsConfig) == 24 &&
              sizeof(PluginNotePorts) == 16 && sizeof(PluginParams) == 48 &&
              sizeof(HostParams) == 24 && sizeof(PluginState) == 16 && sizeof(PluginGui) == 120 &&
              sizeof(PluginLatency) == 8 && sizeof(PluginTail) == 8 && sizeof(HostLog) == 8 &&
              sizeof(HostThreadCheck) == 16);
static_assert(sizeof(IStream) == 16 && sizeof(OStream) == 16);
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8);
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, aspect_ratio_width) == 4);

}  // namespace zelvora::plug::clap
