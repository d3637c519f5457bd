// The engine an instance starts with.
#include "plugin/init_zelvora.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/node_configurator.h"

namespace zelvora::plug {

// Builds a three-cell chain in which Sin feeds Amp and Amp feeds Out, with each link on slot 0. It
// only edits the grid; init_zelvora calls sync once the final grid is settled.
void place_starter_patch(zelv::Matrix& m) {
    using zelv::Cell;
    using zelv::NodeId;
    using zelv::NodeType;
    constexpr auto none = std::nullopt;
    m.place(0, 1, Cell::empty(NodeId(NodeType::Sin)).out(0, none, none));
    m.place(1, 0, Cell::empty(NodeId(NodeType::Amp)).out(0, none, none).input(none, none, 0));
    m.place(2, 0, Cell::empty(NodeId(NodeType::Out)).input(none, none, 0));
    // The result is dereferenced unchecked, so Amp must keep an input parameter called "gain".
    const zelv::ParamId gain = *NodeId(NodeType::Amp).inp_param("gain");
    m.set_param(gain, zelv::SAtom::param(gain.norm(0.06f)));
}

ZelvoraEngine init_zelvora() {
    auto [config, exec] = zelv::new_node_engine();
    zelv::Matrix matrix(std::move(config), 16, 16);
    place_starter_patch(matrix);
    // The starter patch is already placed, so a file that can't be read leaves it standing. The
    // error is printed and start-up goes on; only the MatrixError case has to build the grid
    // again.
    if (auto loaded = zelv::load_patch_from_file(matrix, kInitPatchFile); !loaded) {
        const std::string line = "Error loading init.zvy: " + loaded.error().diagnostic() + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        // A file that read but did not run has cleared the grid already.
        if (std::holds_alternative<zelv::MatrixDeserError::MatrixError>(loaded.error().v)) {
            matrix.clear();
            place_starter_patch(matrix);
        }
    }
    (void)matrix.sync();
    (void)zelv::send_patterns_and_code(matrix);
    return ZelvoraEngine{std::move(matrix), std::move(exec)};
}

}  // namespace zelvora::plug
