// Engine start-up, shared by the plug-in instance, the renderer and `qorla --engine` so that all
// play alike.
#include "zelvdsp/engine.h"

#include <cstdio>
#include <utility>
#include <variant>

#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/starter_patch.h"

namespace zelv {

namespace {

// start_engine up to the sync: the patterns and block code are not sent yet.
StartedEngine load_engine(const std::optional<std::string>& patch_file) {
    auto [config, exec] = new_node_engine();
    Matrix matrix(std::move(config), 16, 16);
    place_starter_patch(matrix);
    std::optional<MatrixDeserError> load_error;
    if (patch_file) {
        if (auto loaded = load_patch_from_file(matrix, *patch_file); !loaded) {
            load_error = std::move(loaded.error());
            if (std::holds_alternative<MatrixDeserError::MatrixError>(load_error->v)) {
                matrix.clear();
                place_starter_patch(matrix);
            }
        }
    }
    MatrixResult synced = matrix.sync();
    return StartedEngine{
        std::move(matrix), std::move(exec), std::move(load_error), std::move(synced), {}};
}

}  // namespace

StartedEngine start_engine(const std::optional<std::string>& patch_file) {
    StartedEngine engine = load_engine(patch_file);
    engine.code_errors = send_patterns_and_code(engine.matrix);
    return engine;
}

ZelvoraEngine init_zelvora() {
    StartedEngine engine = load_engine(std::string(kInitPatchFile));
    if (engine.load_error) {
        const std::string line =
            "Error loading init.zvy: " + engine.load_error->diagnostic() + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    // After the error line: the block compiler's trees follow it on standard output.
    (void)send_patterns_and_code(engine.matrix);
    return ZelvoraEngine{std::move(engine.matrix), std::move(engine.exec)};
}

}  // namespace zelv
