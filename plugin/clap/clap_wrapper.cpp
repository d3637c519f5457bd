// The CLAP plug-in object: lifecycle, processing, parameters, state, ports and the editor.
// Every callback catches what the plug-in throws; nothing crosses back into the host.
#include "plugin/clap/clap_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugin/abi/abi_strings.h"
#include "plugin/framework/diag.h"
#include "plugin/framework/guarded.h"

namespace zelvora::plug {

namespace {

// Larger saved states are refused rather than read.
constexpr uint64_t kMaxStateBytes = uint64_t{1} << 30;

// One object stands for one plug-in instance in the host. The host holds a pointer to the embedded
// `plugin_`, and the static callbacks find their object again through its `plugin_data`. Selecting
// a layout sets `config_`, activation hands that layout to the instance, and process calls then
// gather events, place the inputs and run the instance. Parameters, state and the editor work on
// the same `instance_`, while `events_` and `context_` serve the process path.
class ClapPlugin {
public:
    ClapPlugin(const clap::PluginDescriptor* desc, const PluginInfo* info, const clap::Host* host,
               std::unique_ptr<Plugin> plugin)
        : host_(host), info_(info), instance_(std::move(plugin)) {
        // `plugin_data` holds the address of this object, so it must not be copied or moved once
        // built: the callbacks would still reach the old one. The initializer is positional and
        // has to follow the member order of the ABI struct.
        plugin_ = clap::Plugin{desc,
                               this,
                               &init,
                               &destroy,
                               &activate,
                               &deactivate,
                               &start_processing,
                               &stop_processing,
                               &reset,
                               &process,
                               &get_extension,
                               &on_main_thread};
    }

    // Points into this object, so it is valid until `destroy`.
    const clap::Plugin* clap_plugin() const { return &plugin_; }

private:
    // A null plug-in gives null, which callers test before use. `destroy` can do without the test
    // because deleting null does nothing.
    static ClapPlugin* self(const clap::Plugin* p) {
        return p ? static_cast<ClapPlugin*>(p->plugin_data) : nullptr;
    }

    // Gives {2, 2} for `config_` 1 and {0, 2} for 0.
    AudioLayout layout() const { return {config_ == kStereoInOut ? 2u : 0u, 2u}; }

    // ---- lifecycle

    static bool init(const clap::Plugin* p) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s) return false;
            // The host is asked here and not in the constructor, because CLAP forbids host
            // callbacks while the factory is creating the plug-in. A host without the extension
            // leaves `host_params_` null, and `state_load` checks for that.
            if (s->host_->get_extension) {
                s->host_params_ = static_cast<const clap::HostParams*>(
                    s->host_->get_extension(s->host_, clap::kExtParams));
            }
            return true;
        });
    }

    // Ends the ownership that `create_plugin` handed to the host. Members go in reverse order of
    // declaration, so an open editor closes before the instance it came from.
    static void destroy(const clap::Plugin* p) {
        guarded_void([&] { delete self(p); });
    }

    static bool activate(const clap::Plugin* p, double sample_rate, uint32_t min_frames,
                         uint32_t max_frames) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            // A second activation without a deactivation in between is refused, not taken as a new
            // configuration.
            if (!s || s->instance_.is_active()) return false;
            // The rate is narrowed to float below, and converting a double beyond float's range is
            // undefined. NaN and infinity fail the first test; 1e39 is finite and positive but
            // fails the last.
            if (!std::isfinite(sample_rate) || sample_rate <= 0.0 ||
                sample_rate > std::numeric_limits<float>::max())
                return false;
            const BufferConfig config{static_cast<float>(sample_rate), min_frames, max_frames,
                                      ProcessMode::Realtime};
            // The layout is read at this moment. `configs_select` refuses changes while the
            // instance is active, so the ports reported to the host stay those it was activated
            // with.
            return s->instance_.activate(s->layout(), config);
        });
    }

    static void deactivate(const clap::Plugin* p) {
        guarded_void([&] {
            if (ClapPlugin* s = self(p)) s->instance_.deactivate();
        });
    }

    static bool start_processing(const clap::Plugin* p) {
        ClapPlugin* s = self(p);
        if (!s) return false;
        s->instance_.set_processing(true);
        return true;
    }

    static void stop_processing(const clap::Plugin* p) {
        if (ClapPlugin* s = self(p)) s->instance_.set_processing(false);
    }

    static void reset(const clap::Plugin*) {}
    static void on_main_thread(const clap::Plugin*) {}

    // ---- audio

    static clap::ProcessStatus process(const clap::Plugin* p, const clap::Process* proc) {
        return guarded(clap::kProcessError, [&] {
            ClapPlugin* s = self(p);
            if (!s || !proc) return clap::kProcessError;
            return s->run(*proc);
        });
    }

    // Reads the events, checks the host's buffers, places the inputs in the outputs and runs the
    // instance on the result. Parameter changes take effect while the events are read, so they
    // hold even when a later check ends the call with an error.
    clap::ProcessStatus run(const clap::Process& proc) {
        const uint32_t frames = proc.frames_count;
        // Clearing comes first because `read_clap_events` returns without touching the buffer when
        // the list is missing or empty; notes of the previous block would otherwise play again.
        events_.clear();
        context_.rewind();
        read_clap_events(proc.in_events, frames, instance_, &events_);

        // A block without frames still delivers its events to the plug-in. It is handled before
        // the output checks, so the host may leave out the buffers here.
        if (frames == 0) {
            AudioBuffer none;
            return result(instance_.process(none, context_));
        }
        clap::AudioBuffer* out = proc.audio_outputs_count >= 1 ? proc.audio_outputs : nullptr;
        // A host that filled in no 32-bit channel list, or gives fewer than two channels, is
        // refused. More than two pass, and all of them go on to `main_bus`.
        if (!out || !out->data32 || out->channel_count < 2) return clap::kProcessError;
        const clap::AudioBuffer* in =
            (proc.audio_inputs_count >= 1 && proc.audio_inputs) ? proc.audio_inputs : nullptr;
        // The input is optional: without a port or its 32-bit data the count becomes 0, and
        // `main_bus` then has no input channel to take from the host.
        const float* const* in_data = in ? in->data32 : nullptr;
        const uint32_t in_count = in_data ? in->channel_count : 0;
        // One null among the output channels refuses the block, since `main_bus` writes through
        // these pointers without testing them.
        if (std::find(out->data32, out->data32 + out->channel_count, nullptr) !=
            out->data32 + out->channel_count)
            return clap::kProcessError;
        const AudioBuffer buffer = main_bus(in_data, in_count, out->data32, out->channel_count,
                                            frames, instance_.direct_inputs());
        const ProcessStatus status = instance_.process(buffer, context_);
        // A set bit tells the host that a channel holds one constant value. The outputs have just
        // been rewritten, so bits left from before could make the host ignore real audio.
        out->constant_mask = 0;
        return result(status);
    }

    // Any status but Normal becomes an error. The host is never told that it may put the plug-in
    // to sleep.
    static clap::ProcessStatus result(ProcessStatus status) {
        return status == ProcessStatus::Normal ? clap::kProcessContinue : clap::kProcessError;
    }

    // ---- extensions

    static const void* get_extension(const clap::Plugin* p, const char* id) {
        // The tables returned are static and shared by all instances; the object is needed only to
        // decide about the editor. An unknown id gives null, which is how CLAP reports an
        // unsupported extension.
        ClapPlugin* s = self(p);
        if (!s || !id) return nullptr;
        if (!std::strcmp(id, clap::kExtAudioPorts)) return &kAudioPorts;
        if (!std::strcmp(id, clap::kExtAudioPortsConfig)) return &kAudioPortsConfig;
        if (!std::strcmp(id, clap::kExtNotePorts)) return &kNotePorts;
        if (!std::strcmp(id, clap::kExtParams)) return &kParams;
        if (!std::strcmp(id, clap::kExtState)) return &kState;
        if (!std::strcmp(id, clap::kExtLatency)) return &kLatency;
        if (!std::strcmp(id, clap::kExtTail)) return &kTail;
        // Without an editor the extension is withheld, so the host sees a plug-in with no GUI
        // instead of one whose calls fail.
        if (!std::strcmp(id, clap::kExtGui)) return s->instance_.editor() ? &kGui : nullptr;
        return nullptr;
    }

    // audio-ports and audio-ports-config

    // The offered layouts by id: 0 has no input, 1 stereo input; both a stereo output.
    static constexpr uint32_t kStereoInOut = 1;

    // The input count follows the selected layout, 1 or 0; the output count is 1 in both.
    static uint32_t ports_count(const clap::Plugin* p, bool is_input) {
        ClapPlugin* s = self(p);
        if (!s) return 0;
        return is_input ? (s->config_ == kStereoInOut ? 1 : 0) : 1;
    }

    static bool ports_get(const clap::Plugin* p, uint32_t index, bool is_input,
                          clap::AudioPortInfo* info) {
        ClapPlugin* s = self(p);
        // Bounding by `ports_count` makes input port 0 exist in the stereo input layout and fail
        // in the other, so the two callbacks cannot disagree.
        if (!s || !info || index >= ports_count(p, is_input)) return false;
        // Clears the whole struct first, so that no bytes of the host's memory remain in the text
        // field or in members not set below.
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        copy_cstr(info->name, is_input ? s->info_->main_input_name : s->info_->main_output_name);
        info->flags = clap::kAudioPortIsMain;
        info->channel_count = 2;
        info->port_type = clap::kPortStereo;
        // Declares no input and output pair for the host to process in place.
        info->in_place_pair = clap::kInvalidId;
        return true;
    }

    // The two layouts are counted here and bounded by the same 2 in `configs_get` and
    // `configs_select`; `layout_names` needs an entry for each. A further layout has to change all
    // of them.
    static uint32_t configs_count(const clap::Plugin*) { return 2; }

    static bool configs_get(const clap::Plugin* p, uint32_t index, clap::AudioPortsConfig* c) {
        ClapPlugin* s = self(p);
        if (!s || !c || index >= 2) return false;
        std::memset(c, 0, sizeof *c);
        // Index and id are the same number, so the id a host passes to `configs_select` can be
        // stored in `config_` as it is.
        c->id = index;
        copy_cstr(c->name, s->info_->layout_names[index]);
        const bool has_input = index == kStereoInOut;
        c->input_port_count = has_input ? 1 : 0;
        c->output_port_count = 1;
        c->has_main_input = has_input;
        c->main_input_channel_count = has_input ? 2 : 0;
        // Empty, never null, without an input: some hosts read the text whatever the count.
        c->main_input_port_type = has_input ? clap::kPortStereo : "";
        c->has_main_output = true;
        c->main_output_channel_count = 2;
        c->main_output_port_type = clap::kPortStereo;
        return true;
    }

    static bool configs_select(const clap::Plugin* p, clap::Id config_id) {
        ClapPlugin* s = self(p);
        // The layout is fixed while active, because the instance received it in `activate`. A host
        // has to deactivate, select and activate again.
        if (!s || s->instance_.is_active() || config_id >= 2) return false;
        s->config_ = config_id;
        return true;
    }

    // note-ports

    static uint32_t notes_count(const clap::Plugin*, bool is_input) { return is_input ? 1 : 0; }

    static bool notes_get(const clap::Plugin* p, uint32_t index, bool is_input,
                          clap::NotePortInfo* info) {
        ClapPlugin* s = self(p);
        // There is a single note port, an input at index 0. `note_port_ok` and `read_midi` accept
        // events on the strength of that number.
        if (!s || !info || !is_input || index != 0) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        // Both dialects are taken: CLAP notes arrive through `read_note` and raw MIDI through
        // `read_midi`. CLAP is preferred.
        info->supported_dialects = clap::kNoteDialectClap | clap::kNoteDialectMidi;
        info->preferred_dialect = clap::kNoteDialectClap;
        copy_cstr(info->name, s->info_->note_input_name);
        return true;
    }

    // params

    static uint32_t params_count(const clap::Plugin* p) {
        ClapPlugin* s = self(p);
        return s ? static_cast<uint32_t>(s->instance_.params().size()) : 0;
    }

    // `index` is a position in the parameter list, while the other calls use the id given out
    // here. That id is the parameter's hash, which `find_param` looks up.
    static bool params_get_info(const clap::Plugin* p, uint32_t index, clap::ParamInfo* info) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !info || index >= s->instance_.params().size()) return false;
            const HostParam& hp = s->instance_.params()[index];
            std::memset(info, 0, sizeof *info);
            info->id = hp.hash;
            info->flags = clap::kParamIsAutomatable;
            // No cookie is offered, so parameter events are resolved by id in
            // `read_clap_event_list`.
            info->cookie = nullptr;
            copy_cstr(info->name, hp.param->name());
            copy_cstr(info->module, hp.group);
            // Bounds and default are passed on as the parameter states them, with no scaling to
            // 0..1 here.
            info->min_value = hp.param->range().min;
            info->max_value = hp.param->range().max;
            info->default_value = hp.param->default_value();
            return true;
        });
    }

    static bool params_get_value(const clap::Plugin* p, clap::Id id, double* value) {
        ClapPlugin* s = self(p);
        if (!s || !value) return false;
        // An unknown id fails and leaves `*value` untouched.
        const HostParam* hp = s->instance_.find_param(id);
        if (!hp) return false;
        *value = hp->param->value();
        return true;
    }

    static bool params_value_to_text(const clap::Plugin* p, clap::Id id, double value,
                                     char* display, uint32_t size) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !display || size == 0) return false;
            const HostParam* hp = s->instance_.find_param(id);
            if (!hp) return false;
            // `size` is the capacity of the host's buffer; the zero size refused above would leave
            // no room even for the terminator.
            copy_cstr(display, size, hp->param->value_to_text(value));
            return true;
        });
    }

    static bool params_text_to_value(const clap::Plugin* p, clap::Id id, const char* display,
                                     double* value) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !display || !value) return false;
            const HostParam* hp = s->instance_.find_param(id);
            if (!hp) return false;
            // Text the parameter cannot parse gives an empty result. The call then fails and the
            // host's value stays as it was.
            auto v = hp->param->text_to_value(display);
            if (!v) return false;
            *value = *v;
            return true;
        });
    }

    static void params_flush(const clap::Plugin* p, const clap::InputEvents* in,
                             const clap::OutputEvents*) {
        // The null buffer makes the reader drop notes and MIDI and apply parameter values only. It
        // also keeps a flush away from `events_`, which belongs to the process call.
        if (ClapPlugin* s = self(p)) read_clap_events(in, 0, s->instance_, nullptr);
    }

    // state

    static bool state_save(const clap::Plugin* p, const clap::OStream* stream) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !stream || !stream->write) return false;
            // The whole state is built before the first write, since its length goes ahead of it
            // in the stream.
            const std::string text = s->instance_.save_state();
            uint8_t prefix[kClapLengthPrefixSize];
            const uint64_t len = text.size();
            // The length is written lowest byte first whatever the machine's byte order: 300 is
            // 0x12C, so the prefix begins 0x2C, 0x01 and the rest is zero. `state_load` reverses
            // this and must change together with it.
            for (size_t k = 0; k < sizeof prefix; ++k)
                prefix[k] = static_cast<uint8_t>(len >> (8 * k));
            return write_all(stream, prefix, sizeof prefix) &&
                   write_all(stream, text.data(), text.size());
        });
    }

    // Repeats the write until everything is taken, as a stream may accept less than it is offered.
    // For 10000 bytes and a stream taking 4096 at a time, the calls offer 10000, 5904 and 1808. A
    // size of 0 succeeds without a call.
    static bool write_all(const clap::OStream* stream, const void* data, uint64_t size) {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const int64_t n = stream->write(stream, bytes, size);
            // Zero counts as failure, or a stream that takes nothing would keep the loop running
            // forever. A count above `size` would wrap the unsigned subtraction below.
            if (n <= 0 || static_cast<uint64_t>(n) > size) return false;
            bytes += n;
            size -= static_cast<uint64_t>(n);
        }
        return true;
    }

    // Reads up to `size` bytes; fewer only at the end of the stream. Nothing on a read error.
    static std::optional<std::string> read_up_to(const clap::IStream* stream, uint64_t size) {
        // The string grows with the bytes that arrive and is not reserved from `size`, so a large
        // length in front of a short stream costs little memory.
        std::string out;
        char chunk[65536];
        while (out.size() < size) {
            // For a size of 100000 the requests are 65536 and then 34464 if the stream fills both.
            // A short read only means another round.
            const uint64_t want = std::min<uint64_t>(sizeof chunk, size - out.size());
            const int64_t n = stream->read(stream, chunk, want);
            // A count above the request would make `append` read past the end of `chunk`.
            if (n < 0 || static_cast<uint64_t>(n) > want) return std::nullopt;
            // Zero is the end of the stream. The caller gets the shorter string and has to compare
            // its size.
            if (n == 0) break;
            out.append(chunk, static_cast<size_t>(n));
        }
        return out;
    }

    // Reads the prefix, then exactly as many bytes as it names, then hands the text to the
    // instance. Any failure before that last step leaves the instance untouched. Bytes after the
    // text stay unread in the stream.
    static bool state_load(const clap::Plugin* p, const clap::IStream* stream) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !stream || !stream->read) return false;
            auto prefix = read_up_to(stream, kClapLengthPrefixSize);
            if (!prefix || prefix->size() != kClapLengthPrefixSize) {
                diag("state restore failed: the state has no length");
                return false;
            }
            // Rebuilds the length from its lowest byte up. Each char goes through uint8_t first:
            // where char is signed, 0x80 would otherwise widen to a negative number and set all
            // the higher bits.
            uint64_t len = 0;
            for (size_t k = 0; k < kClapLengthPrefixSize; ++k)
                len |= uint64_t{static_cast<uint8_t>((*prefix)[k])} << (8 * k);
            // Checked before the text is read, so an excessive length ends the call without
            // reading further.
            if (len > kMaxStateBytes) {
                diag("state restore failed: the state is too large");
                return false;
            }
            auto text = read_up_to(stream, len);
            // `read_up_to` does not treat an early end as an error, so a truncated state shows up
            // only in this comparison.
            if (!text || text->size() != len) {
                diag("state restore failed: the state is shorter than its length");
                return false;
            }
            auto loaded = s->instance_.load_state(*text);
            if (!loaded) {
                diag("state restore failed: " + loaded.error().diagnostic());
                return false;
            }
            // The values changed without the host's doing, so it is told to read them again. This
            // happens only after a successful load, and both the extension and its function may be
            // missing.
            if (s->host_params_ && s->host_params_->rescan)
                s->host_params_->rescan(s->host_, clap::kParamRescanValues);
            return true;
        });
    }

    // latency and tail

    static uint32_t no_latency(const clap::Plugin*) { return 0; }
    static uint32_t no_tail(const clap::Plugin*) { return 0; }

    // gui (offered only with an editor)

    static bool gui_is_api_supported(const clap::Plugin*, const char* api, bool is_floating) {
        // An embedded X11 window is the one combination supported; a floating one is refused even
        // with the right API.
        return api && !std::strcmp(api, clap::kWindowApiX11) && !is_floating;
    }

    static bool gui_get_preferred_api(const clap::Plugin*, const char** api, bool* is_floating) {
        if (!api || !is_floating) return false;
        *api = clap::kWindowApiX11;
        *is_floating = false;
        return true;
    }

    static bool gui_create(const clap::Plugin* p, const char* api, bool is_floating) {
        ClapPlugin* s = self(p);
        if (!s || !s->instance_.editor() || !gui_is_api_supported(p, api, is_floating))
            return false;
        // No window exists yet, as the editor needs a parent to be spawned into. The flag records
        // that creation took place, and `gui_set_parent` requires it.
        s->gui_created_ = true;
        return true;
    }

    static void gui_destroy(const clap::Plugin* p) {
        guarded_void([&] {
            ClapPlugin* s = self(p);
            if (!s) return;
            // Drops the window before the flag, after which `gui_set_parent` fails until the next
            // `gui_create`.
            s->gui_.reset();
            s->gui_created_ = false;
        });
    }

    static bool gui_set_scale(const clap::Plugin* p, double scale) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            // NaN, infinity, zero and negative scales never reach the editor. For the rest, the
            // editor's own answer is returned.
            if (!s || !s->instance_.editor() || !std::isfinite(scale) || scale <= 0.0) return false;
            return s->instance_.editor()->set_scale(static_cast<float>(scale));
        });
    }

    static bool gui_get_size(const clap::Plugin* p, uint32_t* width, uint32_t* height) {
        ClapPlugin* s = self(p);
        if (!s || !s->instance_.editor() || !width || !height) return false;
        // The size comes from the editor, not from an open window, so a host can ask before it
        // gives a parent.
        const EditorSize size = s->instance_.editor()->size();
        *width = size.width;
        *height = size.height;
        return true;
    }

    static bool gui_can_resize(const clap::Plugin*) { return false; }
    static bool gui_get_resize_hints(const clap::Plugin*, clap::GuiResizeHints*) { return false; }
    static bool gui_adjust_size(const clap::Plugin*, uint32_t*, uint32_t*) { return false; }

    static bool gui_set_size(const clap::Plugin* p, uint32_t width, uint32_t height) {
        ClapPlugin* s = self(p);
        if (!s || !s->instance_.editor()) return false;
        // Agrees with `gui_can_resize`: the call changes nothing and succeeds only if the host
        // asks for the size the editor already has.
        return s->instance_.editor()->size() == EditorSize{width, height};
    }

    static bool gui_set_parent(const clap::Plugin* p, const clap::Window* window) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            // The API name is compared before `window->x11` is read, because the window handle is
            // a union and the name tells which member is valid.
            if (!s || !s->instance_.editor() || !s->gui_created_ || !window || !window->api ||
                std::strcmp(window->api, clap::kWindowApiX11) != 0)
                return false;
            // The old window goes before the new one is made, so a repeated call never leaves two
            // open. If spawning fails, `gui_` stays empty and `gui_show` and `gui_hide` return
            // false.
            s->gui_.reset();
            s->gui_ = s->instance_.editor()->spawn(ParentWindow{window->x11});
            return s->gui_ != nullptr;
        });
    }

    static bool gui_set_transient(const clap::Plugin*, const clap::Window*) { return false; }
    static void gui_suggest_title(const clap::Plugin*, const char*) {}
    static bool gui_show(const clap::Plugin* p) { return show(p, true); }
    static bool gui_hide(const clap::Plugin* p) { return show(p, false); }
    // Shared by show and hide. It fails until `gui_set_parent` has spawned a window; `gui_create`
    // alone is not enough.
    static bool show(const clap::Plugin* p, bool shown) {
        return guarded(false, [&] {
            ClapPlugin* s = self(p);
            if (!s || !s->gui_) return false;
            s->gui_->set_shown(shown);
            return true;
        });
    }

    // The tables are positional and must follow the member order of their ABI structs. The
    // compiler won't catch a swap of entries with equal signatures, such as `gui_show` and
    // `gui_hide`.
    static constexpr clap::PluginAudioPorts kAudioPorts = {&ports_count, &ports_get};
    static constexpr clap::PluginAudioPortsConfig kAudioPortsConfig = {&configs_count, &configs_get,
                                                                       &configs_select};
    static constexpr clap::PluginNotePorts kNotePorts = {&notes_count, &notes_get};
    static constexpr clap::PluginParams kParams = {&params_count,         &params_get_info,
                                                   &params_get_value,     &params_value_to_text,
                                                   &params_text_to_value, &params_flush};
    static constexpr clap::PluginState kState = {&state_save, &state_load};
    static constexpr clap::PluginLatency kLatency = {&no_latency};
    static constexpr clap::PluginTail kTail = {&no_tail};
    static constexpr clap::PluginGui kGui = {&gui_is_api_supported,
                                             &gui_get_preferred_api,
                                             &gui_create,
                                             &gui_destroy,
                                             &gui_set_scale,
                                             &gui_get_size,
                                             &gui_can_resize,
                                             &gui_get_resize_hints,
                                             &gui_adjust_size,
                                             &gui_set_size,
                                             &gui_set_parent,
                                             &gui_set_transient,
                                             &gui_suggest_title,
                                             &gui_show,
                                             &gui_hide};

    // The struct the host holds a pointer to; its callbacks lead back here through `plugin_data`.
    clap::Plugin plugin_;
    const clap::Host* host_;
    const PluginInfo* info_;
    const clap::HostParams* host_params_ = nullptr;
    Instance instance_;
    // Declared before `context_`, whose initializer uses it; members are built in the order of
    // declaration.
    EventBuffer events_;
    ProcessContext context_{events_};  // audio thread only, rewound with each block's events
    // Holds a layout id, 0 or 1. The stereo input layout applies until the host selects another.
    uint32_t config_ = kStereoInOut;
    bool gui_created_ = false;
    std::unique_ptr<EditorHandle> gui_;  // destroyed before the instance
};

// 0 is the only note port and -1 is CLAP's wildcard, which includes it.
bool note_port_ok(int16_t port) { return port == 0 || port == -1; }

void read_note(const clap::EventHeader* h, uint32_t frames, EventBuffer* notes) {
    // The event's own size is tested before the cast, since a shorter event would be read past its
    // end. A null buffer means a flush, which has no use for notes.
    if (!notes || h->size < sizeof(clap::EventNote)) return;
    const auto* e = reinterpret_cast<const clap::EventNote*>(h);
    // Wildcard channels and keys (-1) are skipped with the other out-of-range values.
    if (!note_port_ok(e->port_index) || e->channel < 0 || e->channel > 15 || e->key < 0 ||
        e->key > 127)
        return;
    NoteEvent n{};
    // The caller sends only note on, off and choke here, so what is neither of the first two is a
    // choke.
    n.kind = h->type == clap::kEventNoteOn    ? NoteEvent::Kind::NoteOn
             : h->type == clap::kEventNoteOff ? NoteEvent::Kind::NoteOff
                                              : NoteEvent::Kind::Choke;
    n.channel = static_cast<uint8_t>(e->channel);
    n.number = static_cast<uint8_t>(e->key);
    // The narrowing above cannot lose anything, because channel and key were already limited to
    // 0..15 and 0..127.
    n.timing = clamp_timing(h->time, frames);
    n.value = n.kind == NoteEvent::Kind::Choke ? 0.0f : unit_value(e->velocity);
    notes->push(n);
}

// Turns a three-byte MIDI message into the same NoteEvent that `read_note` produces. For example
// 0x93, 60, 0 becomes a note off on channel 3, number 60, value 0.
void read_midi(const clap::EventHeader* h, uint32_t frames, EventBuffer* notes) {
    if (!notes || h->size < sizeof(clap::EventMidi)) return;
    const auto* e = reinterpret_cast<const clap::EventMidi*>(h);
    // MIDI data bytes have the top bit clear, so a value above 127 is not a valid message. Unlike
    // in `read_note`, the wildcard port is not accepted.
    if (e->port_index != 0 || e->data[1] > 127 || e->data[2] > 127) return;
    const uint8_t status = e->data[0] & 0xF0;
    NoteEvent n{};
    n.channel = e->data[0] & 0x0F;
    n.number = e->data[1];
    n.timing = clamp_timing(h->time, frames);
    // Maps 0..127 to 0..1, so 127 gives exactly 1. For a controller this is its value, with the
    // controller number in `n.number`.
    n.value = static_cast<float>(e->data[2]) / 127.0f;
    switch (status) {
        // A note on with velocity 0 is a note off in MIDI.
        case 0x90:
            n.kind = e->data[2] == 0 ? NoteEvent::Kind::NoteOff : NoteEvent::Kind::NoteOn;
            break;
        case 0x80: n.kind = NoteEvent::Kind::NoteOff; break;
        case 0xB0: n.kind = NoteEvent::Kind::MidiCC; break;
        // Other messages, such as pitch bend (0xE0), return before the push and leave no event
        // behind.
        default: return;
    }
    notes->push(n);
}

}  // namespace

// Parameter values are set as they are met and carry no time: a change at frame 100 of a 256-frame
// block applies to the whole block, and of several changes to one parameter the last in the list
// remains. The list and its `get` must be valid, as `read_clap_events` checks.
void read_clap_event_list(const clap::InputEvents* in, uint32_t count, uint32_t frames,
                          Instance& instance, EventBuffer* notes) {
    for (uint32_t i = 0; i < count; ++i) {
        const clap::EventHeader* h = in->get(in, i);
        // Type numbers have their meaning only within a space, so another space's event could
        // share a number with a note and be misread.
        if (!h || h->space_id != clap::kCoreEventSpaceId) continue;
        switch (h->type) {
            case clap::kEventNoteOn:
            case clap::kEventNoteOff:
            case clap::kEventNoteChoke: read_note(h, frames, notes); break;
            case clap::kEventMidi: read_midi(h, frames, notes); break;
            case clap::kEventParamValue:
                if (h->size >= sizeof(clap::EventParamValue)) {
                    const auto* e = reinterpret_cast<const clap::EventParamValue*>(h);
                    instance.set_param_from_host(e->param_id, e->value);
                }
                break;
            default: break;
        }
    }
    // Done once after the loop, so the plug-in receives the notes of both dialects in one time
    // order.
    if (notes) notes->sort_by_time();
}

clap::PluginDescriptor make_clap_descriptor(const PluginInfo& info) {
    // The strings are not copied, only pointed to. One address serves as home page, manual and
    // support page.
    return clap::PluginDescriptor{clap::kVersion,   info.clap_id,      info.name, info.vendor,
                                  info.url,         info.url,          info.url,  info.version,
                                  info.description, info.clap_features};
}

// `info` is dereferenced at once and kept, so it must not be null and has to outlive the factory.
ClapFactory::ClapFactory(const PluginInfo* info, PluginFactoryFn make)
    : factory_{&get_plugin_count, &get_plugin_descriptor, &create_plugin},
      descriptor_(make_clap_descriptor(*info)),
      info_(info),
      make_(make) {}

uint32_t ClapFactory::get_plugin_count(const clap::PluginFactory* f) { return f ? 1 : 0; }

const clap::PluginDescriptor* ClapFactory::get_plugin_descriptor(const clap::PluginFactory* f,
                                                                 uint32_t index) {
    // The factory offers one class, so index 0 is the only valid one.
    if (!f || index != 0) return nullptr;
    return &reinterpret_cast<const ClapFactory*>(f)->descriptor_;
}

const clap::Plugin* ClapFactory::create_plugin(const clap::PluginFactory* f, const clap::Host* host,
                                               const char* plugin_id) {
    // The type is spelled out because the lambda returns both `nullptr` and a pointer, which gives
    // no common type to deduce.
    return guarded<const clap::Plugin*>(nullptr, [&]() -> const clap::Plugin* {
        if (!f || !host || !plugin_id) return nullptr;
        // Only hosts of the first major version share this ABI.
        if (host->clap_version.major != 1) return nullptr;
        const auto* self = reinterpret_cast<const ClapFactory*>(f);
        // The id is compared by its text, as the host may pass its own copy of the string.
        if (std::strcmp(plugin_id, self->info_->clap_id) != 0) return nullptr;
        // The plug-in keeps pointers to the factory's descriptor and info, so the factory must
        // outlive it. Ownership passes to the host, which gives the object back through `destroy`.
        auto* p = new ClapPlugin(&self->descriptor_, self->info_, host, self->make_());
        return p->clap_plugin();
    });
}

}  // namespace zelvora::plug
