// Driving a VST3 plug-in: creation and initialisation, bus arrangement, setup, activation,
// processing, state and the teardown in reverse order.
#include "plugin/host/vst3_hosted.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>

#include "plugin/abi/abi_strings.h"
#include "plugin/host/abi_checks.h"

namespace zelvora::host {

// Drives one VST3 instance through its life, from the factory to the final release. create gathers
// the component, its processor and its controller; activate settles the format and starts
// processing; then each block needs prepare, which fills data_, followed by process_prepared,
// which hands it to the plug-in. The destructor takes down the editor, the processing and the
// interfaces in that order. State, ports and parameters are read through the same stored
// interfaces, and abi_problems checks how the plug-in answers such queries.
std::expected<std::unique_ptr<Vst3Hosted>, std::string> Vst3Hosted::create(
    vst3::IPluginFactory* factory, const char* class_id) {
    std::unique_ptr<Vst3Hosted> h(new Vst3Hosted());
    void* obj = nullptr;
    if (factory->createInstance(class_id, vst3::IComponent::iid.data(), &obj) != vst3::kResultOk ||
        !obj)
        return std::unexpected("createInstance gave no component");
    h->component_ = static_cast<vst3::IComponent*>(obj);
    if (h->component_->initialize(&h->app_) != vst3::kResultOk) {
        // Released and cleared here so that the destructor does not call terminate on a component
        // that never initialised. The later failures leave the clean-up to the destructor.
        h->component_->release();
        h->component_ = nullptr;
        return std::unexpected("the component's initialize failed");
    }
    h->processor_ = query<vst3::IAudioProcessor>(h->component_);
    if (!h->processor_) return std::unexpected("the component has no audio processor");
    // A plug-in may implement component and controller as one object, in which case this query
    // finds the controller directly. Otherwise the component names a controller class, and the
    // same factory creates it.
    h->controller_ = query<vst3::IEditController>(h->component_);
    if (!h->controller_) {
        char cid[16] = {};
        if (h->component_->getControllerClassId(cid) != vst3::kResultOk)
            return std::unexpected("no edit controller");
        void* c = nullptr;
        if (factory->createInstance(cid, vst3::IEditController::iid.data(), &c) !=
                vst3::kResultOk ||
            !c)
            return std::unexpected("the controller class could not be created");
        h->controller_ = static_cast<vst3::IEditController*>(c);
        // Marks a controller that needs its own terminate. When it is the component under another
        // interface, terminating both would end the same object twice.
        h->separate_controller_ = true;
        if (h->controller_->initialize(&h->app_) != vst3::kResultOk)
            return std::unexpected("the controller's initialize failed");
    }
    // Optional: midi_mapping_ stays null when the controller lacks the interface, and its users
    // test for that.
    h->midi_mapping_ = query<vst3::IMidiMapping>(h->controller_);
    return h;
}

// The view goes first because it came from the controller, and processing stops before anything is
// terminated. Each pointer is tested, since a failed create also ends here with some of them still
// null.
Vst3Hosted::~Vst3Hosted() {
    destroy_editor();
    deactivate();
    if (midi_mapping_) midi_mapping_->release();
    if (controller_) {
        if (separate_controller_) controller_->terminate();
        controller_->release();
    }
    if (processor_) processor_->release();
    if (component_) {
        component_->terminate();
        component_->release();
    }
}

// VST3 works with normalised values from 0 to 1, so the plain minimum and maximum are obtained by
// converting 0.0 and 1.0. A parameter whose information can't be read is skipped, so a position in
// the result may differ from the plug-in's own index.
std::vector<ParamDesc> Vst3Hosted::params() {
    std::vector<ParamDesc> out;
    const int32_t n = controller_->getParameterCount();
    for (int32_t i = 0; i < n; ++i) {
        vst3::ParameterInfo info{};
        if (controller_->getParameterInfo(i, info) != vst3::kResultOk) continue;
        out.push_back({info.id, plug::utf16_to_utf8(info.title, 128),
                       controller_->normalizedParamToPlain(info.id, 0.0),
                       controller_->normalizedParamToPlain(info.id, 1.0),
                       controller_->normalizedParamToPlain(info.id, info.defaultNormalizedValue),
                       (info.flags & vst3::kCanAutomate) != 0,
                       (info.flags & vst3::kIsHidden) != 0});
    }
    return out;
}

// The id is not checked here, and the optional is filled whatever the id.
std::optional<double> Vst3Hosted::param_value(uint32_t id) {
    return controller_->normalizedParamToPlain(id, controller_->getParamNormalized(id));
}

Ports Vst3Hosted::ports() {
    Ports ports;
    for (int32_t type : {vst3::kAudio, vst3::kEvent}) {
        for (int32_t dir : {vst3::kInput, vst3::kOutput}) {
            const int32_t n = component_->getBusCount(type, dir);
            for (int32_t i = 0; i < n; ++i) {
                vst3::BusInfo bus{};
                if (component_->getBusInfo(type, dir, i, bus) != vst3::kResultOk) continue;
                // A negative channel count is raised to 0 first, as the cast to unsigned would
                // make it huge.
                PortDesc d{plug::utf16_to_utf8(bus.name, 128),
                           static_cast<uint32_t>(std::max(bus.channelCount, 0)),
                           bus.busType == vst3::kMain, ""};
                // The reference matters: the push must reach the list inside ports and not a copy
                // of it.
                auto& list = type == vst3::kAudio
                                 ? (dir == vst3::kInput ? ports.audio_inputs : ports.audio_outputs)
                                 : (dir == vst3::kInput ? ports.note_inputs : ports.note_outputs);
                list.push_back(d);
            }
        }
    }
    ports.latency = processor_->getLatencySamples();
    ports.tail = processor_->getTailSamples();
    return ports;
}

// The order is VST3's own: arrangement and setup are given while the component is inactive, then
// it is activated, and processing is switched on last. The calls here fix stereo 32-bit buffers,
// which prepare relies on.
std::expected<void, std::string> Vst3Hosted::activate(double sample_rate, uint32_t max_frames,
                                                      bool with_input) {
    if (active_) return std::unexpected("already active");
    vst3::SpeakerArrangement in = vst3::kArrStereo;
    vst3::SpeakerArrangement out = vst3::kArrStereo;
    // A count of 0 tells the plug-in that there is no input bus; the input arrangement is then not
    // meant to be read.
    if (processor_->setBusArrangements(&in, with_input ? 1 : 0, &out, 1) != vst3::kResultTrue)
        return std::unexpected("the bus arrangement was refused");
    if (processor_->canProcessSampleSize(vst3::kSample32) != vst3::kResultTrue)
        return std::unexpected("no 32-bit processing");
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, static_cast<int32_t>(max_frames),
                             sample_rate};
    if (processor_->setupProcessing(setup) != vst3::kResultOk)
        return std::unexpected("setupProcessing failed");
    with_input_ = with_input;
    // The buffers are made for max_frames before activation, so later blocks must not be longer
    // than that.
    allocate(max_frames);
    if (component_->setActive(1) != vst3::kResultOk) return std::unexpected("setActive failed");
    // Set only once setActive has succeeded, so deactivate does nothing after an earlier failure.
    active_ = true;
    processor_->setProcessing(1);
    return {};
}

// Mirrors activate in reverse. The test makes a repeated call harmless, which the destructor needs
// because it calls this in any state.
void Vst3Hosted::deactivate() {
    if (!active_) return;
    processor_->setProcessing(0);
    component_->setActive(0);
    active_ = false;
}

// Translates the host's events into the plug-in's two input lists: notes go to events_,
// controllers and parameters to changes_. The events keep the order they were given in, and their
// offsets are passed on unchanged, so each should lie within the block.
void Vst3Hosted::prepare(uint32_t frames, std::span<const HostEvent> events) {
    changes_.clear();
    events_.clear();
    events_.reserve(events.size());
    for (const HostEvent& e : events) {
        const auto offset = static_cast<int32_t>(e.frame);
        const auto ch = static_cast<int16_t>(e.channel);
        const auto key = static_cast<int16_t>(e.number);
        switch (e.kind) {
            case HostEvent::Kind::NoteOn:
                events_.add_note_on(offset, ch, key, static_cast<float>(e.value));
                break;
            case HostEvent::Kind::NoteOff:
                events_.add_note_off(offset, ch, key, static_cast<float>(e.value));
                break;
            // A choke is sent as a note-off with the default velocity of 0.
            case HostEvent::Kind::Choke: events_.add_note_off(offset, ch, key); break;
            case HostEvent::Kind::MidiCC: {
                vst3::ParamID id = vst3::kNoParamId;
                // VST3 delivers MIDI controllers as parameter changes, so the controller number,
                // held in key, is looked up for its channel on bus 0. Without a mapping or an
                // assignment the event is dropped. The value goes on as it is, so it must already
                // be normalised.
                if (midi_mapping_ &&
                    midi_mapping_->getMidiControllerAssignment(0, ch, key, id) == vst3::kResultTrue)
                    changes_.add(id, offset, e.value);
                break;
            }
            case HostEvent::Kind::Param:
                // The host's event carries a plain value, while the queue holds normalised ones.
                changes_.add(e.param_id, offset,
                             controller_->plainParamToNormalized(e.param_id, e.value));
                break;
        }
    }
    // Two channels with no silence flags set; the pointers refer to the member arrays, so they
    // hold only as long as this object does.
    in_bus_ = vst3::AudioBusBuffers{2, 0, {input_ptrs_}};
    out_bus_ = vst3::AudioBusBuffers{2, 0, {output_ptrs_}};
    // The structure stores addresses of members, so these must stay untouched until
    // process_prepared has run. The null entries are the output parameter changes, the output
    // events and the process context: the plug-in gets no place to send events or changes, and no
    // transport information.
    data_ = vst3::ProcessData{vst3::kRealtime,
                              vst3::kSample32,
                              static_cast<int32_t>(frames),
                              with_input_ ? 1 : 0,
                              1,
                              with_input_ ? &in_bus_ : nullptr,
                              &out_bus_,
                              &changes_,
                              nullptr,
                              &events_,
                              nullptr,
                              nullptr};
}

bool Vst3Hosted::process_prepared() {
    // The raw result is kept because the bool returned below can't tell one failure from another.
    last_result_ = processor_->process(data_);
    return last_result_ == vst3::kResultOk;
}

// Saves the component's state alone; the controller's own state is not asked for. The stream lives
// on the stack, so the plug-in must not hold on to it after getState returns.
std::expected<std::string, std::string> Vst3Hosted::save_state() {
    Vst3MemoryStream stream;
    if (component_->getState(&stream) != vst3::kResultOk) return std::unexpected("getState failed");
    return stream.data;
}

// The stream is rewound between the two calls: setState leaves the position after the bytes it
// read, and the controller would start from there. Only the component's refusal counts as a
// failure, as the controller's result is not looked at.
std::expected<void, std::string> Vst3Hosted::load_state(std::string_view bytes) {
    Vst3MemoryStream stream{std::string(bytes)};
    if (component_->setState(&stream) != vst3::kResultOk) return std::unexpected("setState failed");
    // As a host does: the controller learns the component's state too.
    stream.pos = 0;
    controller_->setComponentState(&stream);
    return {};
}

}  // namespace zelvora::host

namespace zelvora::host {

// Collects every deviation instead of stopping at the first. Structures are scribbled on before
// the plug-in fills them, and each count is probed one index further on, where kInvalidArgument is
// expected. It needs no activation, as it works with the interfaces create obtained.
std::vector<std::string> Vst3Hosted::abi_problems() {
    AbiChecks c;
    auto at = [](const char* what, int32_t i) {
        return std::string(what) + " " + std::to_string(i);
    };

    for (int32_t type : {vst3::kAudio, vst3::kEvent}) {
        for (int32_t dir : {vst3::kInput, vst3::kOutput}) {
            const std::string side = std::string(type == vst3::kAudio ? "audio" : "event") +
                                     (dir == vst3::kInput ? " input bus" : " output bus");
            const int32_t n = component_->getBusCount(type, dir);
            // A negative count is noted, and the loop below then simply does not run.
            c.require(n >= 0, side + " count is negative");
            for (int32_t i = 0; i < n; ++i) {
                vst3::BusInfo bus;
                scribble(bus);
                if (component_->getBusInfo(type, dir, i, bus) != vst3::kResultOk) {
                    c.fail(at(side.c_str(), i) + " is counted but not given");
                    continue;
                }
                c.field(bus.name, at(side.c_str(), i) + "'s name", true);
                // An audio bus has the channels of its arrangement (none for an empty one).
                vst3::SpeakerArrangement arr = 0;
                if (type == vst3::kAudio) {
                    if (processor_->getBusArrangement(dir, i, arr) != vst3::kResultOk)
                        c.fail(at(side.c_str(), i) + " has no arrangement");
                    // An arrangement is a bit mask with one bit for each speaker, so stereo, with
                    // two bits set, calls for a channel count of 2.
                    c.require(bus.channelCount == std::popcount(arr),
                              at(side.c_str(), i) + "'s channels are not its arrangement's");
                } else {
                    c.require(bus.channelCount > 0, at(side.c_str(), i) + " has no channels");
                }
                c.require(bus.mediaType == type && bus.direction == dir,
                          at(side.c_str(), i) + " names another kind of bus");
            }
            vst3::BusInfo past;
            c.require(component_->getBusInfo(type, dir, n, past) == vst3::kInvalidArgument,
                      side + " past the count");
        }
    }

    const int32_t n = controller_->getParameterCount();
    c.require(n >= 0, "the parameter count is negative");
    std::vector<vst3::ParamID> ids;
    for (int32_t i = 0; i < n; ++i) {
        vst3::ParameterInfo info;
        scribble(info);
        if (controller_->getParameterInfo(i, info) != vst3::kResultOk) {
            c.fail(at("parameter", i) + " is counted but not given");
            continue;
        }
        const std::string p = at("parameter", i);
        c.field(info.title, p + "'s title", true);
        c.field(info.shortTitle, p + "'s short title");
        c.field(info.units, p + "'s units");
        c.require(info.stepCount >= 0, p + "'s step count is negative");
        c.require(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0,
                  p + "'s default is not normalised");
        // Ids are gathered only for parameters that could be read; the duplicate and mapping
        // checks below work on this list.
        ids.push_back(info.id);
        char16_t text[128];
        // Filled with non-zero units, so a NUL found later must have been written by the plug-in.
        std::fill(std::begin(text), std::end(text), u'\x5A5A');
        if (controller_->getParamStringByValue(info.id, info.defaultNormalizedValue, text) ==
            vst3::kResultOk)
            c.field(text, p + "'s text");
        else
            c.fail(p + " has no text");
    }
    vst3::ParameterInfo past;
    c.require(controller_->getParameterInfo(n, past) == vst3::kInvalidArgument,
              "a parameter past the count");
    // Sorting serves both uses of the list: duplicates become neighbours, as 7, 3, 7 becomes 3, 7,
    // 7, and the binary search below requires sorted ids.
    std::sort(ids.begin(), ids.end());
    c.require(std::adjacent_find(ids.begin(), ids.end()) == ids.end(),
              "two parameters share an id");

    if (midi_mapping_) {
        // Every controller the mapping names is one of the listed parameters.
        for (int16_t channel = 0; channel < 16; ++channel) {
            for (int16_t ctrl = 0; ctrl < vst3::kCountCtrlNumber; ++ctrl) {
                vst3::ParamID id = 0;
                // Controllers without an assignment are passed over, since a plug-in need not map
                // them all.
                if (midi_mapping_->getMidiControllerAssignment(0, channel, ctrl, id) ==
                    vst3::kResultTrue)
                    c.require(std::binary_search(ids.begin(), ids.end(), id),
                              "controller " + std::to_string(channel) + "|" + std::to_string(ctrl) +
                                  " maps to an unlisted parameter");
            }
        }
    }
    return c.problems;
}

// Creates the view without attaching it to a window, so the caller can size the window first. The
// failures after createView go through destroy_editor, which sets view_ back to null and lets a
// later call try again.
std::expected<EditorSize, std::string> Vst3Hosted::create_editor() {
    if (view_) return std::unexpected("the editor exists already");
    view_ = controller_->createView(vst3::kEditorViewType);
    if (!view_) return std::unexpected("createView(\"editor\") gave no view");
    if (view_->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultTrue) {
        destroy_editor();
        return std::unexpected("the view does not support X11EmbedWindowID");
    }
    vst3::ViewRect rect{};
    // The edges are compared before the subtraction below, which would otherwise wrap when cast to
    // unsigned. An empty rectangle passes; one from 10 to 410 across gives a width of 400.
    if (view_->getSize(&rect) != vst3::kResultTrue || rect.right < rect.left ||
        rect.bottom < rect.top) {
        destroy_editor();
        return std::unexpected("the view's getSize failed");
    }
    return EditorSize{static_cast<uint32_t>(rect.right - rect.left),
                      static_cast<uint32_t>(rect.bottom - rect.top)};
}

std::expected<void, std::string> Vst3Hosted::attach_editor(unsigned long x11_window) {
    if (!view_) return std::unexpected("no editor was created");
    // On X11 the parent pointer carries the window id itself.
    if (view_->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(x11_window)),
                        vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk)
        return std::unexpected("the view's attached failed");
    // Recorded only on success, so that destroy_editor calls removed() only for a view that was
    // attached.
    view_attached_ = true;
    return {};
}

// A VST3 view has no call to show or hide it, so the answer is false whatever is asked.
bool Vst3Hosted::set_editor_shown(bool) { return false; }

// An attached view must be told to leave its window before it is released. Clearing both members
// makes a second call do nothing, which the destructor depends on when the editor is already
// closed.
void Vst3Hosted::destroy_editor() {
    if (!view_) return;
    if (view_attached_) view_->removed();
    view_attached_ = false;
    view_->release();
    view_ = nullptr;
}

}  // namespace zelvora::host
