// A CLAP plug-in instance driven by the test host.
#pragma once

#include <memory>

#include "plugin/host/clap_host.h"
#include "plugin/host/host.h"

namespace zelvora::host {

class ClapHosted final : public HostedPlugin {
public:
    // Creates and initialises the plug-in of `plugin_id` from the factory.
    static std::expected<std::unique_ptr<ClapHosted>, std::string> create(
        const clap::PluginFactory* factory, const char* plugin_id);
    ~ClapHosted() override;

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
    bool editor_exists() const override { return gui_created_; }
    bool set_editor_shown(bool shown) override;

    // Raw access for tests of the ABI.
    const clap::Plugin* plugin() const { return plugin_; }
    ClapHost& host() { return host_; }
    // The block prepare() built; tests may change it before process_prepared().
    clap::Process& prepared() { return process_; }
    ClapEventList& events() { return events_; }
    template <typename T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }

private:
    ClapHosted() = default;

    ClapHost host_;  // outlives the plug-in
    const clap::Plugin* plugin_ = nullptr;
    ClapEventList events_;
    ClapOutputEvents out_events_;
    clap::AudioBuffer in_buffer_{};
    clap::AudioBuffer out_buffer_{};
    clap::Process process_{};
    bool with_input_ = true;
    int64_t steady_time_ = 0;
    bool gui_created_ = false;
};

}  // namespace zelvora::host
