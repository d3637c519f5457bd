// The Zelvora plug-in instance the framework wraps for both formats.
//
// PLACEHOLDER: the engine is not in yet. This instance has the real parameters and saved field
// but outputs silence and drops its events. The engine goes here: construction builds the engine
// pair (init_zelvora), activate passes the sample rate to the executor, process runs the chunked
// block operation, editor opens the application's window.
#pragma once

#include <memory>

#include "plugin/plugin.h"
#include "plugin/zelvora_plug_params.h"

namespace zelvora::plug {

class ZelvoraPlug final : public Plugin {
public:
    ZelvoraPlug();
    static std::unique_ptr<Plugin> create();

    std::shared_ptr<Params> params() const override { return params_; }
    std::unique_ptr<Editor> editor() override;
    bool activate(const AudioLayout& layout, const BufferConfig& config) override;
    ProcessStatus process(AudioBuffer& buffer, ProcessContext& context) override;

private:
    std::shared_ptr<ZelvoraPlugParams> params_;
};

}  // namespace zelvora::plug
