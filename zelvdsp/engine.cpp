// Engine start-up, shared by the plug-in instance and the renderer so that both play alike.
#include "zelvdsp/engine.h"

#include <utility>
#include <variant>

#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/starter_patch.h"

namespace zelv {

StartedEngine start_engine(const std::optional<std::string>& patch_file) {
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
    return StartedEngine{std::move(matrix), std::move(exec), std::move(load_error),
                         std::move(synced)};
}

}  // namespace zelv
