// The VST3 factory, the plug-in object (component, processor, controller, MIDI mapping) and the
// editor view. Every method that reaches plug-in code catches what it throws.
#include "plugin/vst3/vst3_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "common/float_text.h"
#include "plugin/abi/abi_strings.h"
#include "plugin/framework/diag.h"
#include "plugin/framework/guarded.h"

namespace zelvora::plug {

namespace {

using namespace vst3;

constexpr char kSdkVersion[] = "VST 3.6.14";
// Larger saved states are refused rather than read.
constexpr int64_t kMaxStateBytes = int64_t{1} << 30;

// An arrangement is a bit mask with one bit per speaker, so counting the set bits gives the
// channels: stereo has two bits set and yields 2, the empty arrangement yields 0.
uint32_t channel_count(SpeakerArrangement arr) { return static_cast<uint32_t>(std::popcount(arr)); }

// The shared reference count of the objects handed to the host; the last release deletes them.
class RefCount {
public:
    // Relaxed order is enough here, because whoever adds a reference already holds one and the
    // object can't vanish meanwhile.
    uint32_t add() { return n_.fetch_add(1, std::memory_order_relaxed) + 1; }
    template <class T>
    uint32_t release(T* self) {
        // acq_rel makes the work other threads did before their own release visible to the thread
        // that deletes. The count is kept in a local because this RefCount is a member of *self
        // and is gone after the delete.
        const uint32_t left = n_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete self;
        return left;
    }

private:
    // Starts at one, so whoever creates the object owns the first reference and must release it or
    // hand it on.
    std::atomic<uint32_t> n_{1};
};

class Vst3Plugin;

// The editor view; it keeps the plug-in object alive while it exists.
class Vst3View final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    // editor_ is borrowed from the owner's Instance. The reference taken on the owner is what
    // keeps that pointer valid for the view's whole life.
    Vst3View(FUnknown* owner, Editor* editor) : owner_(owner), editor_(editor) { owner_->addRef(); }
    ~Vst3View() {
        // The order matters: the editor window closes while the frame and the editor still exist,
        // and the owner goes last because that release may delete the plug-in object and its
        // Instance.
        handle_.reset();
        if (frame_) frame_->release();
        owner_->release();
    }

    tresult queryInterface(const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        // FUnknown is reachable through both bases, so one path is fixed: asking for FUnknown
        // gives the same pointer whichever interface the host asks through.
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPlugView::iid)) {
            *obj = static_cast<IPlugView*>(this);
        } else if (uid_equals(iid, IPlugViewContentScaleSupport::iid)) {
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32_t addRef() override { return refs_.add(); }
    uint32_t release() override { return refs_.release(this); }

    tresult isPlatformTypeSupported(const char* type) override {
        return type && !std::strcmp(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue
                                                                         : kResultFalse;
    }
    tresult attached(void* parent, const char* type) override {
        return guarded(kInternalError, [&] {
            if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
            // A view holds one window at a time. A second attach is turned down until removed()
            // has emptied handle_, so a running editor is not replaced by accident.
            if (handle_) return kResultFalse;
            // On X11 the pointer is the parent window's id itself.
            handle_ = editor_->spawn(ParentWindow{reinterpret_cast<uintptr_t>(parent)});
            return handle_ ? kResultOk : kResultFalse;
        });
    }
    tresult removed() override {
        return guarded(kInternalError, [&] {
            // Resetting an empty handle does nothing, so removed() may come twice or without an
            // earlier attached().
            handle_.reset();
            return kResultOk;
        });
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16_t, int16_t, int16_t) override { return kResultFalse; }
    tresult onKeyUp(char16_t, int16_t, int16_t) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        if (!size) return kInvalidArgument;
        const EditorSize s = editor_->size();
        *size = ViewRect{0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
        return kResultTrue;
    }
    tresult onSize(ViewRect* size) override { return size ? kResultOk : kInvalidArgument; }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        // The new frame is referenced before the old one is released. If the host passes the same
        // frame again and ours is the last reference, the other order would destroy it. Null just
        // drops the current frame.
        if (frame) frame->addRef();
        if (frame_) frame_->release();
        frame_ = frame;
        return kResultOk;
    }
    tresult canResize() override { return kResultFalse; }
    // The size is fixed by the editor, so the proposed width and height are overwritten while the
    // top-left corner stays. With left 10 and an editor width of 800, right becomes 810.
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (!rect) return kInvalidArgument;
        const EditorSize s = editor_->size();
        rect->right = rect->left + static_cast<int32_t>(s.width);
        rect->bottom = rect->top + static_cast<int32_t>(s.height);
        return kResultTrue;
    }
    tresult setContentScaleFactor(float factor) override {
        return guarded(kInternalError, [&] {
            // NaN, infinity, zero and negative factors stop here and never reach the editor.
            if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
            return editor_->set_scale(factor) ? kResultOk : kResultFalse;
        });
    }

private:
    RefCount refs_;
    FUnknown* owner_;
    Editor* editor_;
    IPlugFrame* frame_ = nullptr;
    // Set while the editor window is open and null otherwise; attached() relies on this to detect
    // a second attach.
    std::unique_ptr<EditorHandle> handle_;
};

// IComponent and IEditController both have setState and getState with the same signature; these
// adapters give each its own name in the implementing class.
template <typename D>
class ComponentStateSide : public IComponent {
public:
    // The cast is resolved at compile time, so D must derive from ComponentStateSide<D> and supply
    // both component_ methods. Being final, these overrides can't be merged by mistake with the
    // controller's methods of the same signature.
    tresult setState(IBStream* s) final { return static_cast<D*>(this)->component_set_state(s); }
    tresult getState(IBStream* s) final { return static_cast<D*>(this)->component_get_state(s); }

protected:
    // Protected, so nothing can delete an object through this base; its life ends through
    // release().
    ~ComponentStateSide() = default;
};

class ControllerStateSide : public IEditController {
public:
    tresult setState(IBStream*) final { return kResultOk; }  // the controller has no state
    tresult getState(IBStream*) final { return kResultOk; }

protected:
    ~ControllerStateSide() = default;
};

// Serves all its interfaces from one object around one Instance, so values set through the
// controller calls are those the audio side works with. Bus layout and processing setup are
// accepted only while inactive, and setActive(true) then passes both to the Instance. A new layout
// or sample rate therefore needs deactivation, the setup call and activation, in that order.
class Vst3Plugin final : public ComponentStateSide<Vst3Plugin>,
                         public IAudioProcessor,
                         public ControllerStateSide,
                         public IMidiMapping,
                         public IProcessContextRequirements {
public:
    Vst3Plugin(const PluginInfo* info, std::unique_ptr<Plugin> plugin)
        : info_(info), instance_(std::move(plugin)) {}

    // ---- FUnknown

    tresult queryInterface(const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        // Several bases lead to FUnknown and IPluginBase. Both are answered through IComponent, so
        // the host can compare FUnknown pointers to tell whether two interfaces belong to the same
        // object.
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginBase::iid) ||
            uid_equals(iid, IComponent::iid)) {
            *obj = static_cast<IComponent*>(this);
        } else if (uid_equals(iid, IAudioProcessor::iid)) {
            *obj = static_cast<IAudioProcessor*>(this);
        } else if (uid_equals(iid, IEditController::iid)) {
            *obj = static_cast<IEditController*>(this);
        } else if (uid_equals(iid, IMidiMapping::iid)) {
            *obj = static_cast<IMidiMapping*>(this);
        } else if (uid_equals(iid, IProcessContextRequirements::iid)) {
            *obj = static_cast<IProcessContextRequirements*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32_t addRef() override { return refs_.add(); }
    uint32_t release() override { return refs_.release(this); }

    // ---- IPluginBase (shared by the component and the controller)

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }

    // ---- IComponent

    // One object is component and controller; there is no separate controller class.
    tresult getControllerClassId(char*) override { return kNotImplemented; }
    tresult setIoMode(int32_t) override { return kResultOk; }

    // getBusInfo and activateBus use this count as their range check. An unknown media type or
    // direction counts 0 buses, which makes every index for it invalid there.
    int32_t getBusCount(int32_t type, int32_t dir) override {
        if (type == kAudio) return (dir == kInput || dir == kOutput) ? 1 : 0;
        if (type == kEvent) return dir == kInput ? 1 : 0;
        return 0;
    }

    tresult getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) override {
        if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        std::memset(&bus, 0, sizeof bus);
        bus.mediaType = type;
        bus.direction = dir;
        bus.busType = kMain;
        bus.flags = kDefaultActive;
        if (type == kAudio) {
            // Follows the last accepted arrangement. After a layout without inputs the input bus
            // is still listed, but with 0 channels.
            bus.channelCount =
                static_cast<int32_t>(channel_count(dir == kInput ? input_arr_ : output_arr_));
            copy_utf16(bus.name, dir == kInput ? info_->main_input_name : info_->main_output_name);
        } else {
            bus.channelCount = kMidiChannels;
            copy_utf16(bus.name, info_->note_input_name);
        }
        return kResultOk;
    }

    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }

    tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool) override {
        // Only checks that the bus exists. The on or off state is not stored, so it has no effect
        // on processing.
        return (index >= 0 && index < getBusCount(type, dir)) ? kResultOk : kInvalidArgument;
    }

    tresult setActive(TBool state) override {
        return guarded(kInternalError, [&] {
            // Deactivation comes before the setup check, so it succeeds even if setupProcessing
            // was never called.
            if (!state) {
                instance_.deactivate();
                return kResultOk;
            }
            // Without a stored setup there is no sample rate or block size to activate with.
            if (!setup_) return kNotInitialized;
            const AudioLayout layout{channel_count(input_arr_), channel_count(output_arr_)};
            return instance_.activate(layout, *setup_) ? kResultOk : kResultFalse;
        });
    }

    // Reads the stream to its end in 64 KiB chunks, then hands the whole text to the Instance in
    // one call. A stream with no bytes gives load_state an empty text, and load_state decides
    // whether that is an error.
    tresult component_set_state(IBStream* stream) {
        return guarded(kInternalError, [&] {
            if (!stream) return kInvalidArgument;
            std::string text;
            char chunk[65536];
            for (;;) {
                int32_t got = 0;
                const tresult r = stream->read(chunk, sizeof chunk, &got);
                // An error ends the loop only when it brought no bytes; bytes delivered along with
                // an error code are still kept. Short reads are fine, since the loop goes on until
                // a read brings nothing.
                if (r != kResultOk && got <= 0) break;
                // A count above the chunk size would make the append read past the buffer, so it
                // ends the loop as well.
                if (got <= 0 || got > static_cast<int32_t>(sizeof chunk)) break;
                // Checked in 64 bits before the append, so the text never grows beyond the limit.
                // A state of exactly kMaxStateBytes still passes.
                if (static_cast<int64_t>(text.size()) + got > kMaxStateBytes) {
                    diag("state restore failed: the state is too large");
                    return kResultFalse;
                }
                text.append(chunk, static_cast<size_t>(got));
            }
            auto loaded = instance_.load_state(text);
            if (!loaded) {
                diag("state restore failed: " + loaded.error().diagnostic());
                return kResultFalse;
            }
            return kResultOk;
        });
    }

    tresult component_get_state(IBStream* stream) {
        return guarded(kInternalError, [&] {
            if (!stream) return kInvalidArgument;
            std::string text = instance_.save_state();
            size_t done = 0;
            while (done < text.size()) {
                // write takes a 32-bit count, so longer texts go out in pieces. A partial write
                // continues where it stopped: if 60 of 100 bytes were taken, the next call offers
                // the remaining 40.
                const int32_t want = static_cast<int32_t>(
                    std::min<size_t>(text.size() - done, std::numeric_limits<int32_t>::max()));
                int32_t wrote = 0;
                const tresult r = stream->write(text.data() + done, want, &wrote);
                // Zero bytes written counts as failure, as the loop would otherwise never end. A
                // count above want would move done past the end of the text.
                if (r != kResultOk || wrote <= 0 || wrote > want) return kResultFalse;
                done += static_cast<size_t>(wrote);
            }
            return kResultOk;
        });
    }

    // ---- IAudioProcessor

    tresult setBusArrangements(SpeakerArrangement* inputs, int32_t num_ins,
                               SpeakerArrangement* outputs, int32_t num_outs) override {
        // The Instance got its channel counts at activation, so the layout must not change under
        // it.
        if (instance_.is_active()) return kResultFalse;
        // Rules out null arrays with a positive count before inputs[0] or outputs[0] is read
        // below.
        if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && !inputs) || (num_outs > 0 && !outputs))
            return kInvalidArgument;
        // Any layout whose main output has at least two channels, whatever its input.
        if (num_ins > 1 || num_outs != 1 || channel_count(outputs[0]) < 2) return kResultFalse;
        // A request without an input bus is stored as the empty arrangement, which setActive turns
        // into 0 input channels. Both members change only here, after every check, so a refused
        // request leaves the old layout whole.
        input_arr_ = num_ins == 1 ? inputs[0] : kArrEmpty;
        output_arr_ = outputs[0];
        return kResultTrue;
    }

    tresult getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) override {
        if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
        arr = dir == kInput ? input_arr_ : output_arr_;
        return kResultOk;
    }

    tresult canProcessSampleSize(int32_t size) override {
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32_t getLatencySamples() override { return 0; }

    // Only stores the setup; it takes effect at the next setActive(true).
    tresult setupProcessing(ProcessSetup& setup) override {
        if (instance_.is_active()) return kResultFalse;
        if (setup.symbolicSampleSize != kSample32) return kResultFalse;
        // The rate is narrowed to float below, so it must be finite and fit one. A negative block
        // size would become a huge unsigned number, while 0 is allowed.
        if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 ||
            setup.sampleRate > std::numeric_limits<float>::max() || setup.maxSamplesPerBlock < 0)
            return kInvalidArgument;
        // Any mode other than offline and prefetch is treated as realtime.
        const ProcessMode mode = setup.processMode == kOffline    ? ProcessMode::Offline
                                 : setup.processMode == kPrefetch ? ProcessMode::Buffered
                                                                  : ProcessMode::Realtime;
        const uint32_t max_frames = static_cast<uint32_t>(setup.maxSamplesPerBlock);
        setup_ = BufferConfig{static_cast<float>(setup.sampleRate), 0, max_frames, mode};
        return kResultOk;
    }

    tresult setProcessing(TBool state) override {
        instance_.set_processing(state != 0);
        return kResultOk;
    }

    tresult process(ProcessData& data) override {
        return guarded(kInternalError, [&] { return run(data); });
    }

    uint32_t getTailSamples() override { return kNoTail; }

    // ---- IProcessContextRequirements

    uint32_t getProcessContextRequirements() override { return 0; }

    // ---- IEditController

    // The same object holds the parameters the component state restored.
    tresult setComponentState(IBStream*) override { return kResultOk; }

    // The plug-in's own parameters come first and the MIDI controller parameters follow.
    // getParameterInfo relies on this order to tell them apart by index.
    int32_t getParameterCount() override {
        return static_cast<int32_t>(instance_.params().size() + kMidiParamCount);
    }

    tresult getParameterInfo(int32_t index, ParameterInfo& info) override {
        return guarded(kInternalError, [&] {
            const auto& params = instance_.params();
            if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
            std::memset(&info, 0, sizeof info);
            if (static_cast<size_t>(index) < params.size()) {
                const HostParam& p = params[static_cast<size_t>(index)];
                // The id is the parameter's hash, the key find_param takes. The other controller
                // calls and the automation queues use this id, not the index.
                info.id = p.hash;
                copy_utf16(info.title, p.param->name());
                copy_utf16(info.shortTitle, p.param->name());
                // The host then offers the same values the plug-in rounds a change to.
                info.stepCount = p.param->step_count();
                info.defaultNormalizedValue = p.param->to_normalized(p.param->default_value());
                info.unitId = 0;
                info.flags = kCanAutomate;
            } else {
                // k counts from the first MIDI parameter, channel by channel: k = 0 is channel 0,
                // controller 0, and k = kCountCtrlNumber + 1 is channel 1, controller 1.
                // read_vst3_param_queues splits ids the same way, so the two must change together.
                const uint32_t k =
                    static_cast<uint32_t>(index) - static_cast<uint32_t>(params.size());
                const uint32_t channel = k / kCountCtrlNumber;
                const uint32_t controller = k % kCountCtrlNumber;
                info.id = midi_param_id(channel, controller);
                const std::string title = fmt::format("MIDI CC {}|{}", channel, controller);
                copy_utf16(info.title, title);
                copy_utf16(info.shortTitle, title);
                // These parameters exist so that the host has ids to send controllers to, as given
                // by getMidiControllerAssignment. The flags keep them out of the user's parameter
                // lists.
                info.flags = kIsReadOnly | kIsHidden;
            }
            return kResultOk;
        });
    }

    tresult getParamStringByValue(ParamID id, ParamValue normalized, char16_t* string) override {
        return guarded(kInternalError, [&] {
            if (!string) return kInvalidArgument;
            if (is_midi_param(id)) {
                // The value is clamped first, so 1.5 is shown as 1. The interface passes a fixed
                // buffer of 128 UTF-16 units, hence the bound here and in the two calls below.
                copy_utf16(string, 128, zv::fixed(std::clamp(normalized, 0.0, 1.0), 0, 2));
                return kResultOk;
            }
            const HostParam* p = instance_.find_param(id);
            if (!p) return kInvalidArgument;
            copy_utf16(string, 128, p->param->value_to_text(p->param->from_normalized(normalized)));
            return kResultOk;
        });
    }

    tresult getParamValueByString(ParamID id, char16_t* string, ParamValue& normalized) override {
        return guarded(kInternalError, [&] {
            const HostParam* p = instance_.find_param(id);
            if (!string || !p) return kInvalidArgument;
            auto v = p->param->text_to_value(utf16_to_utf8(string, 128));
            // Text that does not parse leaves normalized untouched.
            if (!v) return kResultFalse;
            normalized = p->param->to_normalized(*v);
            return kResultOk;
        });
    }

    // An unknown id gives the value back unchanged, since this call has no way to report an error.
    // plainParamToNormalized does the same.
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override {
        const HostParam* p = instance_.find_param(id);
        return p ? p->param->from_normalized(normalized) : normalized;
    }

    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override {
        const HostParam* p = instance_.find_param(id);
        return p ? p->param->to_normalized(plain) : plain;
    }

    // Reads the live value, so it also reflects automation applied during process. An unknown id
    // reads as 0.
    ParamValue getParamNormalized(ParamID id) override {
        const HostParam* p = instance_.find_param(id);
        return p ? p->param->to_normalized(p->param->value()) : 0.0;
    }

    tresult setParamNormalized(ParamID id, ParamValue value) override {
        // Controller values count only as timed events in a process block. Here they are accepted
        // and dropped, so a host that mirrors them to the controller sees no error.
        if (is_midi_param(id)) return kResultOk;
        const HostParam* p = instance_.find_param(id);
        if (!p) return kInvalidArgument;
        // Ends in the same set_from_host call as automation read during a block, so both routes
        // convert a normalized value alike.
        p->param->set_from_host(p->param->from_normalized(value));
        return kResultOk;
    }

    // The plug-in never reports edits back, so the handler is not kept.
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }

    IPlugView* createView(const char* name) override {
        return guarded<IPlugView*>(nullptr, [&]() -> IPlugView* {
            if (!name || std::strcmp(name, kEditorViewType) != 0 || !instance_.editor())
                return nullptr;
            // The view starts with one reference, which passes to the host. The cast picks the
            // same FUnknown path as queryInterface, because a plain conversion would be ambiguous.
            return new Vst3View(static_cast<IComponent*>(this), instance_.editor());
        });
    }

    // ---- IMidiMapping

    tresult getMidiControllerAssignment(int32_t bus, int16_t channel, int16_t controller,
                                        ParamID& id) override {
        // Only the single event bus is mapped. Both numbers are checked while still signed, as a
        // negative one would turn into a large id after the casts.
        if (bus != 0 || channel < 0 || channel >= static_cast<int16_t>(kMidiChannels) ||
            controller < 0 || controller >= kCountCtrlNumber)
            return kResultFalse;
        id = midi_param_id(static_cast<uint32_t>(channel), static_cast<uint32_t>(controller));
        return kResultTrue;
    }

private:
    // RefCount::release runs the delete, so it needs the private destructor. Nothing else can
    // destroy the object while the host holds references.
    friend class RefCount;
    ~Vst3Plugin() = default;

    // Handles one block: parameter changes and events first, then the buffer checks, then the
    // audio. A block refused for its buffers has therefore already applied its parameter changes.
    tresult run(ProcessData& data) {
        if (data.numSamples < 0) return kInvalidArgument;
        const uint32_t frames = static_cast<uint32_t>(data.numSamples);
        // context_ refers to events_, so both are reset together before the new block is read in.
        events_.clear();
        context_.rewind();
        // Controllers go in first, so at the same frame they come before the notes.
        read_vst3_param_changes(data.inputParameterChanges, frames, instance_, &events_);
        read_vst3_events(data.inputEvents, frames, &events_);
        // The readers append queue after queue, so times can jump back between them. The sort is
        // stable, which keeps the order of insertion among events at the same frame.
        events_.sort_by_time();
        if (data.symbolicSampleSize != kSample32) return kInvalidArgument;

        // A host may send an empty block just to deliver parameter changes and events. It needs no
        // output buffers, so it is handled before they are checked.
        if (frames == 0) {
            AudioBuffer none;
            return result(instance_.process(none, context_));
        }
        AudioBusBuffers* out = data.numOutputs >= 1 ? data.outputs : nullptr;
        // The same minimum of two output channels that setBusArrangements demands.
        if (!out || out->numChannels < 2 || !out->channelBuffers32) return kInvalidArgument;
        const uint32_t out_count = static_cast<uint32_t>(out->numChannels);
        const AudioBusBuffers* in = (data.numInputs >= 1 && data.inputs) ? data.inputs : nullptr;
        // A missing input is no error: the pointer becomes null and the count 0, and the block
        // still runs.
        const float* const* in_data = (in && in->numChannels > 0) ? in->channelBuffers32 : nullptr;
        const uint32_t in_count = in_data ? static_cast<uint32_t>(in->numChannels) : 0;
        float* const* outs = out->channelBuffers32;
        // One null output channel refuses the whole block before any audio is written.
        if (std::find(outs, outs + out_count, nullptr) != outs + out_count) return kInvalidArgument;
        const AudioBuffer buffer =
            main_bus(in_data, in_count, outs, out_count, frames, instance_.direct_inputs());
        const ProcessStatus status = instance_.process(buffer, context_);
        // Each bit marks a channel as silent. Clearing them all stops the host from skipping
        // output because of bits left over from before the call.
        out->silenceFlags = 0;
        return result(status);
    }

    static tresult result(ProcessStatus status) {
        return status == ProcessStatus::Normal ? kResultOk : kResultFalse;
    }

    RefCount refs_;
    const PluginInfo* info_;
    Instance instance_;
    // Must stay declared before context_, which binds a reference to it on construction.
    EventBuffer events_;
    plug::ProcessContext context_{events_};  // audio thread only, rewound with each block's events
    // Empty until setupProcessing succeeds once; setActive(true) refuses to run before that.
    std::optional<BufferConfig> setup_;
    SpeakerArrangement input_arr_ = kArrStereo;
    SpeakerArrangement output_arr_ = kArrStereo;
};

// Offers exactly one class and makes its instances through make_. The PluginInfo is borrowed, and
// each plug-in object gets the same pointer, so it must outlive the factory and all instances.
class Vst3Factory final : public IPluginFactory3 {
public:
    Vst3Factory(const PluginInfo* info, PluginFactoryFn make) : info_(info), make_(make) {}

    tresult queryInterface(const char* iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginFactory::iid) ||
            uid_equals(iid, IPluginFactory2::iid) || uid_equals(iid, IPluginFactory3::iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return refs_.add(); }
    uint32_t release() override { return refs_.release(this); }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copy_cstr(info->vendor, info_->vendor);
        copy_cstr(info->url, info_->url);
        copy_cstr(info->email, info_->email);
        info->flags = kFactoryUnicode;
        return kResultOk;
    }

    int32_t countClasses() override { return 1; }

    tresult getClassInfo(int32_t index, PClassInfo* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        // The raw 16 bytes of the class id. createInstance compares the same bytes, so the host
        // can pass back what it read here.
        std::memcpy(info->cid, info_->vst3_class_id.data(), 16);
        info->cardinality = kManyInstances;
        copy_cstr(info->category, kVstAudioEffectClass);
        copy_cstr(info->name, info_->name);
        return kResultOk;
    }

    tresult getClassInfo2(int32_t index, PClassInfo2* info) override {
        // auto& keeps the destination as an array rather than letting it decay to a pointer, so
        // its length is not lost on the way to the copy.
        return fill_class_info2(index, info, [](auto& dst, auto src) { copy_cstr(dst, src); });
    }

    tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
        return fill_class_info2(index, info, [](auto& dst, auto src) { copy_utf16(dst, src); });
    }

    // The two extended class infos differ only in how their texts are encoded.
    template <class Info, class CopyText>
    tresult fill_class_info2(int32_t index, Info* info, CopyText copy_text) const {
        if (index != 0 || !info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, info_->vst3_class_id.data(), 16);
        info->cardinality = kManyInstances;
        // The category and subcategories are plain char text in both structures, so they bypass
        // copy_text.
        copy_cstr(info->category, kVstAudioEffectClass);
        copy_text(info->name, info_->name);
        info->classFlags = kSimpleModeSupported;
        copy_cstr(info->subCategories, info_->vst3_subcategories);
        copy_text(info->vendor, info_->vendor);
        copy_text(info->version, info_->version);
        copy_text(info->sdkVersion, kSdkVersion);
        return kResultOk;
    }

    tresult createInstance(const char* cid, const char* iid, void** obj) override {
        return guarded(kInternalError, [&] {
            // Cleared first, so each failure below, including an exception caught by guarded,
            // leaves the host with null.
            if (obj) *obj = nullptr;
            if (!cid || !iid || !obj) return kInvalidArgument;
            if (std::memcmp(cid, info_->vst3_class_id.data(), 16) != 0) return kNoInterface;
            // The new object has count 1, a successful query makes it 2, and the release leaves
            // the host's single reference. If the interface is unknown, the same release drops the
            // count to 0 and deletes the object.
            auto* p = new Vst3Plugin(info_, make_());
            const tresult r = p->queryInterface(iid, obj);
            p->release();
            return r;
        });
    }

    // Nothing of the host's context is used (the editor runs on its own thread).
    tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
    friend class RefCount;
    ~Vst3Factory() = default;

    RefCount refs_;
    const PluginInfo* info_;
    PluginFactoryFn make_;
};

}  // namespace

// The caller receives the factory's first reference and has to release it.
vst3::IPluginFactory* make_vst3_factory(const PluginInfo* info, PluginFactoryFn make) {
    return new Vst3Factory(info, make);
}

// Sends each queue one of two ways: MIDI controller ids become timed events in notes, while the
// plug-in's own parameters are set at once. Queues with an unknown id are skipped.
void read_vst3_param_queues(vst3::IParameterChanges* changes, int32_t count, uint32_t frames,
                            Instance& instance, EventBuffer* notes) {
    for (int32_t i = 0; i < count; ++i) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue) continue;
        const uint32_t id = queue->getParameterId();
        const int32_t points = queue->getPointCount();
        if (is_midi_param(id)) {
            const uint32_t k = id - kMidiParamBase;
            const uint32_t controller = k % vst3::kCountCtrlNumber;
            // A MIDI CC number ends at 127, so the extra controller numbers VST3 places above it,
            // such as pitch bend, make no event. Without a notes buffer MIDI queues are skipped,
            // but ordinary parameters still apply.
            if (!notes || controller > 127) continue;
            for (int32_t j = 0; j < points; ++j) {
                int32_t offset = 0;
                double value = 0.0;
                if (queue->getPoint(j, offset, value) != vst3::kResultOk) continue;
                // push turns the event away once the buffer is full, so surplus events are lost
                // rather than causing an allocation on the audio thread.
                notes->push(NoteEvent{NoteEvent::Kind::MidiCC,
                                      static_cast<uint8_t>(k / vst3::kCountCtrlNumber),
                                      static_cast<uint8_t>(controller),
                                      clamp_timing(offset, frames), unit_value(value)});
            }
            continue;
        }
        const HostParam* p = instance.find_param(id);
        if (!p) continue;
        for (int32_t j = 0; j < points; ++j) {
            int32_t offset = 0;
            double value = 0.0;
            if (queue->getPoint(j, offset, value) != vst3::kResultOk) continue;
            // The offset is not used: the points are applied in turn before the audio runs, so the
            // last readable one holds for the whole block. Points at frames 0 and 64 with values
            // 0.2 and 0.8 leave 0.8 from the first frame on.
            p->param->set_from_host(p->param->from_normalized(value));
        }
    }
}

// Turns note-on and note-off events of bus 0 into NoteEvents and passes over all other types. An
// entry that can't be read or is out of range is skipped alone, and the rest are still taken.
void read_vst3_event_list(vst3::IEventList* events, int32_t count, uint32_t frames,
                          EventBuffer* notes) {
    for (int32_t i = 0; i < count; ++i) {
        vst3::Event e{};
        if (events->getEvent(i, e) != vst3::kResultOk || e.busIndex != 0) continue;
        NoteEvent n{};
        int16_t channel = 0;
        int16_t pitch = 0;
        if (e.type == vst3::kNoteOnEvent) {
            n.kind = NoteEvent::Kind::NoteOn;
            channel = e.noteOn.channel;
            pitch = e.noteOn.pitch;
            n.value = unit_value(e.noteOn.velocity);
        } else if (e.type == vst3::kNoteOffEvent) {
            n.kind = NoteEvent::Kind::NoteOff;
            channel = e.noteOff.channel;
            pitch = e.noteOff.pitch;
            n.value = unit_value(e.noteOff.velocity);
        } else {
            continue;
        }
        // Checked before the casts to 8 bits, which would wrap: a pitch of 300 would turn into
        // note 44 and a channel of -1 into 255.
        if (channel < 0 || channel > 15 || pitch < 0 || pitch > 127) continue;
        n.channel = static_cast<uint8_t>(channel);
        n.number = static_cast<uint8_t>(pitch);
        n.timing = clamp_timing(e.sampleOffset, frames);
        notes->push(n);
    }
}

}  // namespace zelvora::plug
