// The Zelvora plug-in instance the framework wraps for both formats: its own engine (matrix and
// executor), the 18 host parameters the engine reads, the patch in the saved state, and the audio
// block operation that runs the engine in chunks of at most 128 frames with the host's notes and
// controllers.
#pragma once

#include <memory>

#include "plugin/framework/plugin.h"
#include "zelvdsp/log.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvora/plug/shared_matrix.h"
#include "zelvora/plug/zelvora_plug_params.h"

namespace zelvora::plug {

class ZelvoraPlug final : public Plugin {
public:
    // Builds the engine (starter patch or "init.zvy") on the calling thread.
    ZelvoraPlug();
    ~ZelvoraPlug() override;
    static std::unique_ptr<Plugin> create();

    std::shared_ptr<Params> params() const override { return params_; }
    // Registers the calling thread's log under "editor" (when it has none yet) and gives the
    // editor over this instance's matrix.
    std::unique_ptr<Editor> editor() override;
    bool activate(const AudioLayout& layout, const BufferConfig& config) override;
    // The engine reads the two inputs where the host has them; its Out node writes every sample
    // of the outputs, which are cleared when the patch has none.
    uint32_t direct_inputs() const override { return 2; }
    ProcessStatus process(const AudioBuffer& buffer, ProcessContext& context) override;

    const MatrixRef& matrix() const { return matrix_; }
    // For tests: the executor, touched only where `process` could not run at the same time.
    zelv::NodeExecutor& node_exec() { return *node_exec_; }

private:
    // Declared first so that it goes last: the logger's final pass sees this instance's lines.
    zelv::LoggerThreadRef logger_;
    std::shared_ptr<ZelvoraPlugParams> params_;
    MatrixRef matrix_;
    std::unique_ptr<zelv::NodeExecutor> node_exec_;
};

}  // namespace zelvora::plug
