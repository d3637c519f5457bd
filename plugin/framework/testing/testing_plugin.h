// A plug-in for the framework's tests: two parameters and one saved field, and a record of every
// call the framework made (events, buffers, parameter values, activations, restores). Recording
// never allocates on the audio thread: its lists are reserved up front.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugin/framework/plugin.h"

namespace zelvora::plug::testing {

// param_list hands out pointers to the members gain and mix, so this object must outlive whoever
// uses the list. RecordingPlugin holds it by shared_ptr and shares it through params().
class TestParams final : public Params {
public:
    FloatParam gain{"Gain", 0.5f, {0.0f, 1.0f}, 0.01};
    FloatParam mix{"Mix", 0.0f, {0.0f, 1.0f}, 0.01};
    std::string text = "initial";
    std::thread::id loaded_on;  // thread of the last load_fields
    int loads = 0;

    std::vector<ParamEntry> param_list() override {
        return {{"gain", &gain, ""}, {"mix", &mix, "group"}};
    }
    // When set, save_fields throws, so a test can see how the caller deals with an exception from
    // the plug-in.
    bool throw_on_save = false;

    FieldMap save_fields() override {
        if (throw_on_save) throw std::runtime_error("save failed");
        return {{"text", text}};
    }
    // A text "bad" is refused; a missing field keeps the text.
    std::expected<void, StateError> load_fields(const FieldMap& fields) override {
        // Thread and count are recorded before the fields are looked at, so a refused restore
        // counts as well.
        loaded_on = std::this_thread::get_id();
        ++loads;
        auto it = fields.find("text");
        if (it == fields.end()) return {};
        // Returns before the assignment below, so a failed restore leaves the text as it was, as
        // Params demands.
        if (it->second == "bad") return std::unexpected(StateError{"bad text"});
        text = it->second;
        return {};
    }
};

// An editor without a real window. Each handle from spawn keeps plain pointers to the open-window
// counter, which lives outside the editor, and to shown_calls inside it. The counter must
// therefore outlive the handles, and the editor must outlive their set_shown calls.
class TestEditor final : public Editor {
public:
    struct Handle final : EditorHandle {
        Handle(std::atomic<int>* open, std::vector<bool>* shown) : open_(open), shown_(shown) {
            ++*open_;
        }
        // Paired with the increment in the constructor, so the counter is back at its old value
        // once the windows are closed.
        ~Handle() override { --*open_; }
        void set_shown(bool shown) override { shown_->push_back(shown); }
        std::atomic<int>* open_;
        std::vector<bool>* shown_;
    };

    std::atomic<int>* open_windows;
    unsigned long last_parent = 0;
    float last_scale = 0.0f;
    int params_changed_calls = 0;
    std::vector<bool> shown_calls;  // of every window, in order

    explicit TestEditor(std::atomic<int>* open) : open_windows(open) {}
    std::unique_ptr<EditorHandle> spawn(const ParentWindow& parent) override {
        last_parent = parent.x11_window;
        return std::make_unique<Handle>(open_windows, &shown_calls);
    }
    EditorSize size() const override { return {1400, 800}; }
    bool set_scale(float factor) override {
        last_scale = factor;
        return true;
    }
    void params_changed() override { ++params_changed_calls; }
};

// One record per process call. Its events are the half-open range from events_begin to events_end,
// so equal bounds mean the block brought none.
struct ProcessCall {
    uint32_t channels;
    uint32_t frames;
    float first_samples[2];  // of the inputs of channels 0 and 1 as handed in (0 when absent)
    const float* inputs[2];  // where the plug-in found those inputs
    float gain;              // parameter value seen by the call
    size_t events_begin;     // range in RecordingPlugin::events
    size_t events_end;
};

// Tests create an instance through one of the static factories, let the framework drive it, and
// reach it through last() to read the records or set output_value. The records are plain members
// without a lock, so a test must not read them while another thread is inside process.
class RecordingPlugin final : public Plugin {
public:
    // Room reserved for events and for calls. Once a list is full, process drops further entries
    // instead of growing it.
    static constexpr size_t kRoom = 16384;

    RecordingPlugin() : params_(std::make_shared<TestParams>()) {
        events.reserve(kRoom);
        calls.reserve(kRoom);
        last() = this;
    }
    ~RecordingPlugin() override {
        // A newer instance may have taken the place: after creating A and then B, destroying A
        // must leave last() at B.
        if (last() == this) last() = nullptr;
    }

    // The most recently created instance (tests create them through factories).
    static RecordingPlugin*& last() {
        // Returned by reference, so the constructor and destructor can assign through last() as
        // well as read it.
        static RecordingPlugin* p = nullptr;
        return p;
    }
    static std::unique_ptr<Plugin> create() { return std::make_unique<RecordingPlugin>(); }
    // One that reads its two inputs where the host has them.
    static std::unique_ptr<Plugin> create_direct() {
        auto p = std::make_unique<RecordingPlugin>();
        // Set before the plug-in is handed over, because direct_inputs is asked once, right after
        // construction. The same holds for with_editor below.
        p->direct = true;
        return p;
    }
    static std::unique_ptr<Plugin> create_with_editor() {
        auto p = std::make_unique<RecordingPlugin>();
        p->with_editor = true;
        return p;
    }

    std::shared_ptr<Params> params() const override { return params_; }
    std::unique_ptr<Editor> editor() override {
        if (!with_editor) return nullptr;
        auto e = std::make_unique<TestEditor>(&open_windows);
        // A plain pointer for the tests; the caller owns the editor. It is not reset when the
        // editor goes, so it may be used only while the caller keeps the editor alive.
        editor_seen = e.get();
        return e;
    }
    bool activate(const AudioLayout& l, const BufferConfig& c) override {
        layouts.push_back(l);
        configs.push_back(c);
        activated_on = std::this_thread::get_id();
        return true;
    }
    uint32_t direct_inputs() const override { return direct ? 2 : 0; }
    ProcessStatus process(const AudioBuffer& buffer, ProcessContext& context) override {
        // The events member's present size becomes events_begin; the closing 0 stands in for
        // events_end until the context has been read.
        ProcessCall call{buffer.channels(),
                         buffer.frames(),
                         {0.0f, 0.0f},
                         {nullptr, nullptr},
                         params_->gain.value(),
                         events.size(),
                         0};
        // The inputs are sampled before the output loop below, which may write to the same memory
        // when input and output share a buffer.
        for (uint32_t c = 0; c < 2 && c < buffer.channels(); ++c) {
            call.inputs[c] = buffer.input(c);
            // An empty block or a null input pointer records 0 instead of being read.
            call.first_samples[c] = buffer.frames() && call.inputs[c] ? call.inputs[c][0] : 0.0f;
        }
        // Reads the context to its end even when the list is full. The capacity check keeps
        // push_back from reallocating on the audio thread.
        while (const NoteEvent* e = context.next_event())
            if (events.size() < events.capacity()) events.push_back(*e);
        call.events_end = events.size();
        if (calls.size() < calls.capacity()) calls.push_back(call);
        // Fills every sample of every channel, which the Plugin contract also requires for
        // channels whose inputs are read directly.
        for (uint32_t c = 0; c < buffer.channels(); ++c)
            for (uint32_t i = 0; i < buffer.frames(); ++i) buffer.channel(c)[i] = output_value;
        return ProcessStatus::Normal;
    }

    TestParams& test_params() { return *params_; }

    bool with_editor = false;
    bool direct = false;
    // A constant other than zero, so a test can tell written output from silence.
    float output_value = 0.25f;
    // Counts the open windows of this plug-in's editor; the handles hold its address.
    std::atomic<int> open_windows{0};
    TestEditor* editor_seen = nullptr;
    std::vector<NoteEvent> events;
    std::vector<ProcessCall> calls;
    std::vector<AudioLayout> layouts;
    std::vector<BufferConfig> configs;
    std::thread::id activated_on;

private:
    std::shared_ptr<TestParams> params_;
};

inline const PluginInfo& test_info() {
    // Static, because info keeps a pointer to the array. The null entry ends the list.
    static constexpr const char* features[] = {"instrument", nullptr};
    static const PluginInfo info = {
        .name = "Test",
        .vendor = "Tester",
        .version = "1.2.3",
        .url = "https://example.invalid",
        .email = "test@example.invalid",
        .description = "A test plug-in",
        .clap_id = "test.plugin",
        .clap_features = features,
        .vst3_class_id = {'T', 'e', 's', 't', 'P', 'l', 'u', 'g', 'i', 'n', 'C', 'l', 'a', 's', 's',
                          '1'},
        .vst3_subcategories = "Instrument",
        .main_input_name = "In",
        .main_output_name = "Out",
        .note_input_name = "Notes",
        .layout_names = {"Stereo out", "Stereo in/out"},
    };
    return info;
}

}  // namespace zelvora::plug::testing
