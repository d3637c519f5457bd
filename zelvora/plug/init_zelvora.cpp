// The engine an instance starts with.
#include "zelvora/plug/init_zelvora.h"

#include <cstdio>
#include <string>
#include <utility>

#include "zelvdsp/engine.h"
#include "zelvdsp/matrix_repr.h"

namespace zelvora::plug {

ZelvoraEngine init_zelvora() {
    zelv::StartedEngine engine = zelv::start_engine(std::string(kInitPatchFile));
    // A failed load does not stop the start: the error is only printed and the engine is used as
    // it stands.
    if (engine.load_error) {
        const std::string line =
            "Error loading init.zvy: " + engine.load_error->diagnostic() + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    (void)zelv::send_patterns_and_code(engine.matrix);
    // Moves both halves out, so anything that needs engine.matrix must come before this.
    return ZelvoraEngine{std::move(engine.matrix), std::move(engine.exec)};
}

}  // namespace zelvora::plug
