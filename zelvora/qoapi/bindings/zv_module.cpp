// The "zv" module.
#include "zelvora/qoapi/bindings/zv_module.h"

#include "qorla/runtime/env.h"
#include "zelvora/qoapi/bindings/cluster.h"
#include "zelvora/qoapi/bindings/hex_grid.h"
#include "zelvora/qoapi/bindings/sample_buf.h"
#include "zelvora/qoapi/bindings/zvdsp/atom.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelv::CellDir;

// The argument counts given with each function are enforced before its body runs: zv:to_atom[]
// panics for lack of an argument. The bodies can therefore read env.arg without a test of their
// own.
qorla::SymbolTable setup_zv_module(zelv::MatrixRef matrix) {
    qorla::SymbolTable st;
    // The lambda keeps its own copy of the matrix reference, so it does not depend on the
    // caller's.
    st.fun(
        "get_main_matrix_handle", [matrix](Env&, size_t) -> VResult { return matrix2vv(matrix); },
        0, 0, false);
    st.fun(
        "new_cluster", [](Env&, size_t) -> VResult { return VVal::new_usr(VValCluster()); }, 0, 0,
        false);
    st.fun(
        "new_sample_buf_from",
        [](Env& env, size_t) -> VResult { return new_sample_buf_from(env.arg(0)); }, 1, 1, false);
    // Turns direction-like values into a direction value: "bl" gives BL, and none gives C.
    st.fun(
        "dir", [](Env& env, size_t) -> VResult { return cell_dir2vv(vv2cell_dir(env.arg(0))); }, 1,
        1, false);
    st.fun(
        "dir_edge",
        [](Env& env, size_t) -> VResult {
            // Keeps only the low eight bits, and the unsigned step makes this well defined for
            // negative numbers: -1 becomes 255, which gives C, and 256 becomes 0, which gives TR.
            const auto low = static_cast<uint8_t>(static_cast<uint64_t>(env.arg(0).i()) & 0xffu);
            return cell_dir2vv(CellDir::from(low));
        },
        1, 1, false);
    st.fun(
        "to_atom", [](Env& env, size_t) -> VResult { return atom2vv(vv2atom(env.arg(0))); }, 1, 1,
        false);
    st.fun(
        "dir_path_from_to",
        [](Env& env, size_t) -> VResult {
            // Starts as an empty vector, which is also the answer when both positions are equal.
            VVal out = VVal::vec();
            for (CellDir d : CellDir::path_from_to(vv2pos(env.arg(0)), vv2pos(env.arg(1)))) {
                out.push(cell_dir2vv(d));
            }
            return out;
        },
        2, 2, false);
    st.fun(
        "pos_are_adjacent",
        [](Env& env, size_t) -> VResult {
            // The direction is seen from the first position, so swapping the arguments changes the
            // answer. Equal or distant cells give none.
            auto d = CellDir::are_adjacent(vv2pos(env.arg(0)), vv2pos(env.arg(1)));
            return d ? cell_dir2vv(*d) : VVal();
        },
        2, 2, false);
    st.set("MONITOR_MINMAX_SAMPLES", VVal::new_int(kMonitorMinMaxSamples));
    st.fun(
        "create_test_hex_grid_model", [](Env&, size_t) -> VResult { return new_test_grid_model(); },
        0, 0, false);
    return st;
}

// Call this before running a script that imports either module. Only "zv" needs the matrix, so the
// reference is moved into it.
void register_engine_modules(qorla::GlobalEnv& global, zelv::MatrixRef matrix) {
    global.set_module("zv", setup_zv_module(std::move(matrix)));
    global.set_module("node_id", setup_node_id_module());
}

}  // namespace zelvora::qoapi
