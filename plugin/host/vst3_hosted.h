// A VST3 plug-in instance driven by the test host: component, processor and controller (one
// object, or a separate controller class made from the factory).
#pragma once

#include <memory>

#include "plugin/host/host.h"
#include "plugin/host/vst3_host.h"

namespace zelvora::host {

class Vst3Hosted final : public HostedPlugin {
public:
    static std::expected<std::unique_ptr<Vst3Hosted>, std::string> create(
        vst3::IPluginFactory* factory, const char* class_id);
    ~Vst3Hosted() override;

    std::vector<ParamDesc> params() override;
    std::optional<double> param_value(uint32_t id) override;
    Ports ports() override;
    std::expected<void, std::string> activate(double sample_rate, uint32_t max_frames,
                                              bool with_input = true) override;
    void deactivate() override;
    void prepare(uint32_t frames, std::span<const HostEvent> events) override;
    bool process_prepared() override;
    std::expected<std::string, std::string> save_state() override;
    std::expected<void, std::string> load_state(std::string_view bytes) override;
    std::vector<std::string> abi_problems() override;
    std::expected<EditorSize, std::string> create_editor() override;
    std::expected<void, std::string> attach_editor(unsigned long x11_window) override;
    void destroy_editor() override;
    bool editor_exists() const override { return view_ != nullptr; }
    bool set_editor_shown(bool shown) override;

    // Raw access for tests of the ABI.
    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    vst3::IMidiMapping* midi_mapping() const { return midi_mapping_; }
    // The block prepare() built; tests may change it before process_prepared().
    vst3::ProcessData& prepared() { return data_; }
    Vst3ParamChanges& param_changes() { return changes_; }
    Vst3EventList& events() { return events_; }
    // The last result of the processor's process call.
    vst3::tresult last_result() const { return last_result_; }

private:
    Vst3Hosted() = default;

    Vst3HostApplication app_;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IMidiMapping* midi_mapping_ = nullptr;
    bool separate_controller_ = false;
    Vst3ParamChanges changes_;
    Vst3EventList events_;
    vst3::AudioBusBuffers in_bus_{};
    vst3::AudioBusBuffers out_bus_{};
    vst3::ProcessData data_{};
    bool with_input_ = true;
    vst3::tresult last_result_ = vst3::kResultOk;
    vst3::IPlugView* view_ = nullptr;
    bool view_attached_ = false;
};

}  // namespace zelvora::host
