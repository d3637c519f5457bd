// What the GUI side and the audio thread share besides the queues: the tracker sequencers, the
// scope buffers, the code engines with the block functions that feed them and their block
// language, and the sample library with the errors of its loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sorvix_dsp_jit/code_engine.h"
#include "zelvdsp/dsp/node.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/sample_lib.h"
#include "zelvdsp/scope_handle.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvdsp/velmor/block_fun.h"
#include "zelvdsp/velmor/block_language.h"
#include "zelvdsp/velmor/shared_block_fun.h"

namespace zelv {

inline constexpr size_t kTrackerCount = 128;
inline constexpr size_t kScopeCount = 8;
inline constexpr size_t kCodeEngineCount = 32;

class EngineResources {
public:
    EngineResources();

    EngineResources(EngineResources&&) noexcept = default;
    EngineResources& operator=(EngineResources&&) = delete;

    // Gives a new TSeq, Code or Scope node the back end or handle of its instance number.
    void attach(NodeId id, Node& node);

    std::shared_ptr<SharedPatternData> get_pattern_data(size_t idx) const;
    void check_pattern_data(size_t idx);
    std::shared_ptr<ScopeHandle> get_scope_handle(size_t idx) const;

    std::shared_ptr<SharedBlockFun> get_block_function(size_t idx) const;
    // Compiles block function idx and uploads it to its code engine when it changed since the
    // last compile (a compile that failed counts); the editor calls it every frame.
    std::expected<void, BlkJITCompileError> check_block_function(size_t idx);
    const BlockLanguageRef& block_language() const { return block_language_; }

    // A sample setting with a file name but no data comes back loaded; when the file does not
    // load, the setting comes back as given and the error waits for `pop_error`.
    SAtom load_sample(SAtom value);
    // The newest queued engine error text; none when there is none.
    std::optional<std::string> pop_error();

private:
    struct BlockFunSlot {
        // Generation last compiled; none makes the next check compile whatever the function
        // holds (a new code engine back end has nothing yet).
        std::optional<uint64_t> compiled_gen = 0;
        std::shared_ptr<SharedBlockFun> fun;
    };

    std::vector<Tracker> trackers_;
    std::array<std::shared_ptr<ScopeHandle>, kScopeCount> scopes_;
    std::vector<sorvix::jit::CodeEngine> code_engines_;
    BlockLanguageRef block_language_;
    std::array<BlockFunSlot, kCodeEngineCount> block_functions_;
    SampleLibrary sample_lib_;
    std::vector<std::string> errors_;
};

}  // namespace zelv
