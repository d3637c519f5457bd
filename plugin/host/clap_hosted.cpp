// Driving a CLAP plug-in: the host's call order from init to destroy.
#include "plugin/host/clap_hosted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "plugin/abi/abi_strings.h"
#include "plugin/host/abi_checks.h"

namespace zelvora::host {

// Sizes both stereo channels for max_frames samples and fills them with silence, so a block run
// before any input is written reads zeros. assign() may move a vector's storage, so the channel
// pointers are taken again each time, and a pointer obtained earlier from input() or output() must
// not be used after another activation.
void HostedPlugin::allocate(uint32_t max_frames) {
    max_frames_ = max_frames;
    for (int c = 0; c < 2; ++c) {
        inputs_[c].assign(max_frames, 0.0f);
        outputs_[c].assign(max_frames, 0.0f);
        input_ptrs_[c] = inputs_[c].data();
        output_ptrs_[c] = outputs_[c].data();
    }
}

// Returns a plug-in that has passed init(), or an error text with nothing left alive. The factory
// must not be null, because it is called without a check.
std::expected<std::unique_ptr<ClapHosted>, std::string> ClapHosted::create(
    const clap::PluginFactory* factory, const char* plugin_id) {
    // The constructor is private, so std::make_unique cannot reach it. The object is on the heap
    // before the plug-in exists, which keeps the address of host_ fixed for the plug-in's whole
    // life.
    std::unique_ptr<ClapHosted> h(new ClapHosted());
    h->plugin_ = factory->create_plugin(factory, h->host_.get(), plugin_id);
    if (!h->plugin_) return std::unexpected("create_plugin gave no plug-in");
    if (!h->plugin_->init(h->plugin_)) {
        // A plug-in whose init failed still has to be destroyed. Clearing the pointer afterwards
        // makes the destructor return early instead of destroying it a second time.
        h->plugin_->destroy(h->plugin_);
        h->plugin_ = nullptr;
        return std::unexpected("the plug-in's init failed");
    }
    return h;
}

// Undoes the set-up in reverse: editor first, then processing and activation, then the plug-in
// itself. The first two steps do nothing when there is nothing to undo. host_ is a member, so it
// is still alive while the plug-in makes its last calls.
ClapHosted::~ClapHosted() {
    if (!plugin_) return;
    destroy_editor();
    deactivate();
    plugin_->destroy(plugin_);
}

// Without the params extension the list is empty. A parameter that is counted but refused is
// skipped, so a position in the result need not be the plug-in's own index; use the id to address
// a parameter.
std::vector<ParamDesc> ClapHosted::params() {
    std::vector<ParamDesc> out;
    const auto* ext = extension<clap::PluginParams>(clap::kExtParams);
    if (!ext) return out;
    const uint32_t n = ext->count(plugin_);
    for (uint32_t i = 0; i < n; ++i) {
        clap::ParamInfo info{};
        if (!ext->get_info(plugin_, i, &info)) continue;
        // The name is a fixed-size array, so its length is bounded by the array's size rather than
        // trusted to end in a terminator.
        out.push_back({info.id,
                       std::string(info.name, plug::bounded_strlen(info.name, sizeof info.name)),
                       info.min_value, info.max_value, info.default_value,
                       (info.flags & clap::kParamIsAutomatable) != 0,
                       (info.flags & clap::kParamIsHidden) != 0});
    }
    return out;
}

std::optional<double> ClapHosted::param_value(uint32_t id) {
    const auto* ext = extension<clap::PluginParams>(clap::kExtParams);
    double v = 0.0;
    if (!ext || !ext->get_value(plugin_, id, &v)) return std::nullopt;
    return v;
}

// Collects what each port extension reports and leaves the defaults where one is absent: empty
// lists, and 0 for latency and tail. Entries the plug-in counts but refuses to describe are left
// out.
Ports ClapHosted::ports() {
    Ports ports;
    if (const auto* ap = extension<clap::PluginAudioPorts>(clap::kExtAudioPorts)) {
        for (bool is_input : {true, false}) {
            const uint32_t n = ap->count(plugin_, is_input);
            for (uint32_t i = 0; i < n; ++i) {
                clap::AudioPortInfo info{};
                if (!ap->get(plugin_, i, is_input, &info)) continue;
                PortDesc d{
                    std::string(info.name, plug::bounded_strlen(info.name, sizeof info.name)),
                    info.channel_count, (info.flags & clap::kAudioPortIsMain) != 0,
                    info.port_type ? info.port_type : ""};
                (is_input ? ports.audio_inputs : ports.audio_outputs).push_back(d);
            }
        }
    }
    if (const auto* cfg = extension<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig)) {
        const uint32_t n = cfg->count(plugin_);
        for (uint32_t i = 0; i < n; ++i) {
            clap::AudioPortsConfig c{};
            if (!cfg->get(plugin_, i, &c)) continue;
            // Channel counts are taken only when the layout says it has that main port. A layout
            // without a main input is therefore listed with 0 input channels, whatever its count
            // field holds.
            ports.layouts.push_back(
                {c.id, std::string(c.name, plug::bounded_strlen(c.name, sizeof c.name)),
                 c.input_port_count, c.output_port_count,
                 c.has_main_input ? c.main_input_channel_count : 0,
                 c.has_main_output ? c.main_output_channel_count : 0});
        }
    }
    if (const auto* np = extension<clap::PluginNotePorts>(clap::kExtNotePorts)) {
        for (bool is_input : {true, false}) {
            const uint32_t n = np->count(plugin_, is_input);
            for (uint32_t i = 0; i < n; ++i) {
                clap::NotePortInfo info{};
                if (!np->get(plugin_, i, is_input, &info)) continue;
                // The dialects come from the first note input that could be fetched. If index 0 is
                // refused, index 1 supplies them. The test has to run before the push_back below,
                // which makes the list non-empty.
                if (is_input && ports.note_inputs.empty()) {
                    ports.note_dialects = info.supported_dialects;
                    ports.preferred_dialect = info.preferred_dialect;
                }
                // Note ports have no channel count or type here, and the port at index 0 is the
                // one marked as main.
                PortDesc d{
                    std::string(info.name, plug::bounded_strlen(info.name, sizeof info.name)), 0,
                    i == 0, ""};
                (is_input ? ports.note_inputs : ports.note_outputs).push_back(d);
            }
        }
    }
    if (const auto* lat = extension<clap::PluginLatency>(clap::kExtLatency))
        ports.latency = lat->get(plugin_);
    if (const auto* tail = extension<clap::PluginTail>(clap::kExtTail))
        ports.tail = tail->get(plugin_);
    return ports;
}

// Order matters: the layout is selected while the plug-in is still inactive, then the buffers are
// made, then the plug-in is activated and started. A second call without deactivate() is refused
// before anything changes.
std::expected<void, std::string> ClapHosted::activate(double sample_rate, uint32_t max_frames,
                                                      bool with_input) {
    if (active_) return std::unexpected("already active");
    if (const auto* cfg = extension<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig)) {
        bool chosen = false;
        for (uint32_t i = 0; i < cfg->count(plugin_) && !chosen; ++i) {
            clap::AudioPortsConfig c{};
            // Takes the first layout whose main input matches with_input and which has a main
            // output. If select() refuses it, chosen stays false and the search goes on to the
            // next match. A plug-in without this extension skips the choice and keeps its own
            // ports.
            if (cfg->get(plugin_, i, &c) && c.has_main_input == with_input && c.has_main_output)
                chosen = cfg->select(plugin_, c.id);
        }
        if (!chosen) return std::unexpected("no audio layout to choose");
    }
    with_input_ = with_input;
    allocate(max_frames);
    // Blocks may be from 1 to max_frames frames long.
    if (!plugin_->activate(plugin_, sample_rate, 1, max_frames))
        return std::unexpected("activate failed");
    // Set before start_processing, so that if that call fails, deactivate() or the destructor
    // still undoes the activation.
    active_ = true;
    if (!plugin_->start_processing(plugin_)) return std::unexpected("start_processing failed");
    return {};
}

// Processing stops before deactivation, the reverse of activate(). Calling it on an inactive
// instance does nothing, so the destructor can call it unconditionally.
void ClapHosted::deactivate() {
    if (!active_) return;
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    active_ = false;
}

// Fills members that process_ points into, so the block stays valid until the next prepare().
// frames must not exceed the max_frames given to activate(), since the buffers hold no more.
// Events keep the caller's order; nothing here sorts them by frame.
void ClapHosted::prepare(uint32_t frames, std::span<const HostEvent> events) {
    events_.clear();
    // Room for all events is made first, so adding one never moves those already stored.
    events_.reserve(events.size());
    for (const HostEvent& e : events) {
        const auto ch = static_cast<int16_t>(e.channel);
        const auto key = static_cast<int16_t>(e.number);
        switch (e.kind) {
            case HostEvent::Kind::NoteOn:
                events_.add_note(clap::kEventNoteOn, e.frame, ch, key, e.value);
                break;
            case HostEvent::Kind::NoteOff:
                events_.add_note(clap::kEventNoteOff, e.frame, ch, key, e.value);
                break;
            case HostEvent::Kind::Choke:
                events_.add_note(clap::kEventNoteChoke, e.frame, ch, key, 0.0);
                break;
            case HostEvent::Kind::MidiCC:
                // The status byte is 0xB0 with the channel in its low four bits, so channel 3
                // gives 0xB3. The value is clamped to 0..1 and scaled to seven bits: 0.5 becomes
                // 63.5, which rounds to 64, and 1.7 becomes 127.
                events_.add_midi(
                    e.frame, static_cast<uint8_t>(0xB0 | (e.channel & 0x0F)), e.number,
                    static_cast<uint8_t>(std::lround(std::clamp(e.value, 0.0, 1.0) * 127.0)));
                break;
            case HostEvent::Kind::Param: events_.add_param(e.frame, e.param_id, e.value); break;
        }
    }
    // Both buffers describe two channels of 32-bit samples; the null is the absent 64-bit data.
    in_buffer_ = clap::AudioBuffer{input_ptrs_, nullptr, 2, 0, 0};
    out_buffer_ = clap::AudioBuffer{output_ptrs_, nullptr, 2, 0, 0};
    // The null after the frame count means no transport information. Without an input layout the
    // plug-in gets a null input buffer and an input count of 0, while one output is passed in
    // either case.
    process_ = clap::Process{steady_time_,
                             frames,
                             nullptr,
                             with_input_ ? &in_buffer_ : nullptr,
                             &out_buffer_,
                             with_input_ ? 1u : 0u,
                             1,
                             events_.get(),
                             out_events_.get()};
}

bool ClapHosted::process_prepared() {
    const clap::ProcessStatus status = plugin_->process(plugin_, &process_);
    // The clock advances even when the plug-in reports an error, and by the count in process_, so
    // a test's change to it is followed. After two blocks of 256 frames the next prepare() sends
    // 512. Deactivation does not reset it.
    steady_time_ += process_.frames_count;
    return status != clap::kProcessError;
}

// The bytes are returned just as the plug-in wrote them, length prefix included, so they can be
// passed straight to load_state().
std::expected<std::string, std::string> ClapHosted::save_state() {
    const auto* st = extension<clap::PluginState>(clap::kExtState);
    if (!st) return std::unexpected("no state extension");
    ClapOStream stream;
    if (!st->save(plugin_, stream.get())) return std::unexpected("state save failed");
    return stream.data;
}

std::expected<void, std::string> ClapHosted::load_state(std::string_view bytes) {
    const auto* st = extension<clap::PluginState>(clap::kExtState);
    if (!st) return std::unexpected("no state extension");
    // The stream owns a copy of the bytes and lives only for this call. Success is the plug-in's
    // own answer; bytes it left unread are not reported.
    ClapIStream stream{std::string(bytes)};
    if (!st->load(plugin_, stream.get())) return std::unexpected("state load failed");
    return {};
}

}  // namespace zelvora::host

namespace zelvora::host {

namespace {

std::string at(const char* what, uint32_t i) { return std::string(what) + " " + std::to_string(i); }

// A null descriptor or feature list ends this audit alone; abi_problems() goes on with its other
// checks.
void audit_descriptor(const clap::PluginDescriptor* d, AbiChecks& c) {
    if (!d) return c.fail("the plug-in has no descriptor");
    c.text(d->id, "the descriptor's id", true);
    c.text(d->name, "the descriptor's name", true);
    c.text(d->vendor, "the descriptor's vendor");
    c.text(d->url, "the descriptor's url");
    c.text(d->manual_url, "the descriptor's manual url");
    c.text(d->support_url, "the descriptor's support url");
    c.text(d->version, "the descriptor's version");
    c.text(d->description, "the descriptor's description");
    if (!d->features) return c.fail("the descriptor's feature list is null");
    size_t k = 0;
    // The list ends at a null entry, and the limit of 64 stops the walk if there is none. Two
    // features stop it at k = 2 and pass; 64 entries without a null leave k at 64 and are
    // reported.
    for (; k < 64 && d->features[k]; ++k) c.text(d->features[k], at("feature", uint32_t(k)), true);
    c.require(k < 64, "the feature list does not end");
}

}  // namespace

// Each finding is recorded and the walk continues, so one run gathers problems from all the
// extensions. An entry that cannot be fetched is reported and its fields are not examined.
std::vector<std::string> ClapHosted::abi_problems() {
    AbiChecks c;
    audit_descriptor(plugin_->desc, c);
    c.require(plugin_->get_extension(plugin_, "no.such.extension") == nullptr,
              "an unknown extension is not null");

    if (const auto* ap = extension<clap::PluginAudioPorts>(clap::kExtAudioPorts)) {
        for (bool is_input : {true, false}) {
            const char* side = is_input ? "audio input" : "audio output";
            const uint32_t n = ap->count(plugin_, is_input);
            for (uint32_t i = 0; i < n; ++i) {
                clap::AudioPortInfo info;
                scribble(info);
                if (!ap->get(plugin_, i, is_input, &info)) {
                    c.fail(at(side, i) + " is counted but not given");
                    continue;
                }
                c.field(info.name, at(side, i) + "'s name", true);
                c.text(info.port_type, at(side, i) + "'s port type");
                c.require(info.channel_count > 0, at(side, i) + " has no channels");
            }
            clap::AudioPortInfo past;
            // Valid indices run from 0 to n - 1, so a request for n must be refused. Only the
            // return value matters here; the contents of past are not read.
            c.require(!ap->get(plugin_, n, is_input, &past), std::string(side) + " past the count");
        }
    } else {
        c.fail("no audio-ports extension");
    }

    if (const auto* cfg = extension<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig)) {
        const uint32_t n = cfg->count(plugin_);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < n; ++i) {
            clap::AudioPortsConfig l;
            scribble(l);
            if (!cfg->get(plugin_, i, &l)) {
                c.fail(at("layout", i) + " is counted but not given");
                continue;
            }
            c.field(l.name, at("layout", i) + "'s name", true);
            c.text(l.main_input_port_type, at("layout", i) + "'s main input port type");
            c.text(l.main_output_port_type, at("layout", i) + "'s main output port type");
            // The flag and the channel count must agree: true with 2 channels or false with 0
            // passes, while true with 0 or false with 2 is reported.
            c.require(l.has_main_input == (l.main_input_channel_count > 0),
                      at("layout", i) + "'s main input channels");
            c.require(!l.has_main_input || l.input_port_count >= 1,
                      at("layout", i) + "'s main input without an input port");
            // A main output is demanded of every layout, which matches activate(), where a layout
            // without one is never selected.
            c.require(
                l.has_main_output && l.main_output_channel_count > 0 && l.output_port_count >= 1,
                at("layout", i) + "'s main output");
            const std::string name(l.name, plug::bounded_strlen(l.name, sizeof l.name));
            // Each name is compared with those before it, so of two equal names the later one is
            // reported.
            c.require(std::find(names.begin(), names.end(), name) == names.end(),
                      at("layout", i) + " has the name of another");
            names.push_back(name);
        }
        clap::AudioPortsConfig past;
        c.require(!cfg->get(plugin_, n, &past), "a layout past the count");
    }

    if (const auto* np = extension<clap::PluginNotePorts>(clap::kExtNotePorts)) {
        for (bool is_input : {true, false}) {
            const char* side = is_input ? "note input" : "note output";
            const uint32_t n = np->count(plugin_, is_input);
            for (uint32_t i = 0; i < n; ++i) {
                clap::NotePortInfo info;
                scribble(info);
                if (!np->get(plugin_, i, is_input, &info)) {
                    c.fail(at(side, i) + " is counted but not given");
                    continue;
                }
                c.field(info.name, at(side, i) + "'s name", true);
                // Dialects are bit masks, so the preferred one must share a bit with the supported
                // set: supported 3 and preferred 2 pass, supported 1 and preferred 2 do not. A
                // preference of 0 fails as well.
                c.require((info.supported_dialects & info.preferred_dialect) != 0,
                          at(side, i) + " prefers a dialect it does not support");
            }
            clap::NotePortInfo past;
            c.require(!np->get(plugin_, n, is_input, &past), std::string(side) + " past the count");
        }
    }

    if (const auto* pp = extension<clap::PluginParams>(clap::kExtParams)) {
        const uint32_t n = pp->count(plugin_);
        std::vector<clap::Id> ids;
        for (uint32_t i = 0; i < n; ++i) {
            clap::ParamInfo info;
            scribble(info);
            if (!pp->get_info(plugin_, i, &info)) {
                c.fail(at("parameter", i) + " is counted but not given");
                continue;
            }
            const std::string p = at("parameter", i);
            c.field(info.name, p + "'s name", true);
            c.field(info.module, p + "'s module");
            // Written as comparisons that must hold, so a NaN in any of the three values is
            // reported too.
            c.require(info.min_value <= info.default_value && info.default_value <= info.max_value,
                      p + "'s default is outside its range");
            c.require(std::find(ids.begin(), ids.end(), info.id) == ids.end(),
                      p + " has the id of another");
            ids.push_back(info.id);
            double v = 0.0;
            // This is the current value, which must be readable and lie within the range, both
            // ends included.
            c.require(
                pp->get_value(plugin_, info.id, &v) && v >= info.min_value && v <= info.max_value,
                p + "'s value");
            char display[64];
            // Filled with a non-zero byte, so a text written without its terminator is not hidden
            // by zeros that were already there.
            std::memset(display, 0x5A, sizeof display);
            if (pp->value_to_text(plugin_, info.id, info.default_value, display, sizeof display))
                c.field(display, sizeof display, p + "'s text");
            else
                c.fail(p + " has no text");
            // A buffer of one character holds the terminator alone.
            char tiny[1] = {'x'};
            // Refusing such a small buffer is acceptable. If the call claims success, the byte
            // must be zero, and the initial 'x' exposes a buffer that was never written.
            if (pp->value_to_text(plugin_, info.id, info.default_value, tiny, sizeof tiny))
                c.require(tiny[0] == 0, p + "'s text overruns a one-character buffer");
        }
        clap::ParamInfo past;
        c.require(!pp->get_info(plugin_, n, &past), "a parameter past the count");
        double v = 0.0;
        c.require(!pp->get_value(plugin_, 0xFFFFFFFE, &v), "a value for an unknown parameter id");
    } else {
        c.fail("no params extension");
    }

    if (const auto* gui = extension<clap::PluginGui>(clap::kExtGui)) {
        const char* api = nullptr;
        bool floating = false;
        // Having no preferred window api is not a problem; the name is checked only when the
        // plug-in gives one.
        if (gui->get_preferred_api(plugin_, &api, &floating))
            c.text(api, "the preferred window api", true);
    }
    // These three extensions are required, as are audio ports and params above. Layout lists, note
    // ports and the gui are checked only when present.
    c.require(extension<clap::PluginLatency>(clap::kExtLatency) != nullptr, "no latency extension");
    c.require(extension<clap::PluginTail>(clap::kExtTail) != nullptr, "no tail extension");
    c.require(extension<clap::PluginState>(clap::kExtState) != nullptr, "no state extension");
    return c.problems;
}

// Makes the gui embedded rather than floating, which is what the false arguments ask for. It only
// creates and measures the editor; attach_editor() gives it a parent and shows it.
std::expected<EditorSize, std::string> ClapHosted::create_editor() {
    const auto* gui = extension<clap::PluginGui>(clap::kExtGui);
    if (!gui) return std::unexpected("the plug-in offers no gui extension");
    if (gui_created_) return std::unexpected("the editor exists already");
    if (!gui->is_api_supported(plugin_, clap::kWindowApiX11, false))
        return std::unexpected("gui: the x11 api is not supported embedded");
    if (!gui->create(plugin_, clap::kWindowApiX11, false))
        return std::unexpected("gui create failed");
    // Set before the size is asked for, because destroy_editor() does nothing without it and a
    // failing get_size would leave the gui alive.
    gui_created_ = true;
    EditorSize size{0, 0};
    if (!gui->get_size(plugin_, &size.width, &size.height)) {
        destroy_editor();
        return std::unexpected("gui get_size failed");
    }
    return size;
}

std::expected<void, std::string> ClapHosted::attach_editor(unsigned long x11_window) {
    const auto* gui = extension<clap::PluginGui>(clap::kExtGui);
    if (!gui || !gui_created_) return std::unexpected("no editor was created");
    clap::Window window{};
    // The api name tells the plug-in which handle of the window structure to read, so it has to go
    // with the x11 field.
    window.api = clap::kWindowApiX11;
    window.x11 = x11_window;
    // The parent is set before the gui is shown. If either call fails, the editor still exists and
    // remains for destroy_editor() to remove.
    if (!gui->set_parent(plugin_, &window)) return std::unexpected("gui set_parent failed");
    if (!gui->show(plugin_)) return std::unexpected("gui show failed");
    return {};
}

// False means either that no editor was created or that the plug-in refused the call.
bool ClapHosted::set_editor_shown(bool shown) {
    const auto* gui = extension<clap::PluginGui>(clap::kExtGui);
    if (!gui || !gui_created_) return false;
    return shown ? gui->show(plugin_) : gui->hide(plugin_);
}

void ClapHosted::destroy_editor() {
    if (!gui_created_) return;
    // Cleared first, so a repeated call, such as the destructor's after an explicit one, does not
    // destroy the gui twice.
    gui_created_ = false;
    if (const auto* gui = extension<clap::PluginGui>(clap::kExtGui)) gui->destroy(plugin_);
}

}  // namespace zelvora::host
