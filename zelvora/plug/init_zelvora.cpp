// The engine an instance starts with.
#include "zelvora/plug/init_zelvora.h"

#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/starter_patch.h"

namespace zelvora::plug {

ZelvoraEngine init_zelvora() {
    auto [config, exec] = zelv::new_node_engine();
    zelv::Matrix matrix(std::move(config), 16, 16);
    zelv::place_starter_patch(matrix);
    if (auto loaded = zelv::load_patch_from_file(matrix, kInitPatchFile); !loaded) {
        const std::string line = "Error loading init.zvy: " + loaded.error().diagnostic() + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        // A file that read but did not run has cleared the grid already.
        if (std::holds_alternative<zelv::MatrixDeserError::MatrixError>(loaded.error().v)) {
            matrix.clear();
            zelv::place_starter_patch(matrix);
        }
    }
    (void)matrix.sync();
    (void)zelv::send_patterns_and_code(matrix);
    return ZelvoraEngine{std::move(matrix), std::move(exec)};
}

}  // namespace zelvora::plug
