// Cluster collection, removal, movement and placement, and its script methods.
#include "zelvora/qoapi/bindings/cluster.h"

#include <array>

#include "zelvora/qoapi/bindings/iter_values.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelv::Cell;
using zelv::CellDir;
using zelv::CellPos;

// Walks with its own stack instead of recursion and adds to what the cluster already holds, so
// several calls can gather separate groups of cells. An off-grid or empty start leaves the cluster
// unchanged.
void Cluster::add_cluster_at(const zelv::Matrix& m, CellPos start) {
    // The stack hands back the last push first, so this order is visited in reverse and T comes
    // before the other edges. From $i(0,1) with neighbours below and above, B is pushed and then
    // T, so $i(0,0) is collected before $i(0,2).
    static constexpr std::array<CellDir, 6> kEdgeOrder = {CellDir::TR, CellDir::BR, CellDir::B,
                                                          CellDir::BL, CellDir::TL, CellDir::T};
    std::vector<CellPos> stack{start};
    while (!stack.empty()) {
        const CellPos p = stack.back();
        stack.pop_back();
        const uint64_t k = key(p);
        // Checked when a position is popped, because it can be pushed more than once: a cell
        // pushes its connected neighbour, which pushes the cell again. Without this test two
        // joined cells would keep the loop running forever.
        if (ignore.contains(k) || poses.contains(k)) continue;
        const std::optional<Cell> cell = m.get_copy(p.x, p.y);
        if (!cell || cell->is_empty()) continue;
        for (CellDir d : kEdgeOrder) {
            if (auto n = cell->is_port_dir_connected(m, d)) stack.push_back(*n);
        }
        // The copy and its key are added together, so each held position has one cell in the list.
        cells.push_back(*cell);
        poses.insert(k);
    }
}

// Clears the positions held now, while the cluster keeps its cell copies for a later place. Since
// move_along rewrites the positions, cells must be removed before the move; afterwards this would
// empty the targets and leave the originals standing.
void Cluster::remove_cells(zelv::Matrix& m) const {
    for (uint64_t k : poses) {
        const CellPos p = pos_of(k);
        m.place(p.x, p.y, Cell::empty(zelv::NodeId::nop()));
    }
}

// Works on a copy of the cells, so a step that fails halfway discards the moves made before it. An
// empty path succeeds and changes nothing.
bool Cluster::move_along(const std::vector<CellDir>& path) {
    std::vector<Cell> moved = cells;
    for (CellDir d : path) {
        for (Cell& c : moved) {
            if (!c.offs_dir(d)) return false;
        }
    }
    cells = std::move(moved);
    // The keys are made from positions and go stale with the move, so they are built again from
    // the moved cells. The ignored positions stay where they were.
    poses.clear();
    for (const Cell& c : cells) poses.insert(key(c.pos()));
    return true;
}

namespace {

// Runs f(matrix) under the lock of the matrix handle in v; none when v is no handle or the lock
// cannot be had.
template <class F>
VVal with_matrix(const VVal& v, F&& f) {
    auto ref = qorla::with_usr_ref<VValMatrix>(v, [](VValMatrix& m) { return m.matrix(); });
    if (!ref || !*ref) return VVal();
    // The lock lives until the function returns, so f runs and its result is built before the
    // matrix is released.
    auto lock = zelv::lock_for_editor(**ref);
    if (!lock.owns_lock()) return VVal();
    return f((*ref)->matrix);
}

// Carries a reference, so the handlers change the cluster inside the script value and not a copy
// of it.
struct ClusterCall {
    Cluster& c;
};

const UsrMethod<ClusterCall> kClusterMethods[] = {
    {"add_cluster_at", "cluster.add_cluster_at[matrix, $i(x, y)]", 2,
     [](ClusterCall& cc, Env& env) -> VResult {
         const CellPos p = vv2pos(env.arg(1));
         (void)with_matrix(env.arg(0), [&](zelv::Matrix& m) {
             cc.c.add_cluster_at(m, p);
             return VVal();
         });
         return VVal();
     }},
    {"ignore_pos", "cluster.ignore_pos[$i(x, y)]", 1,
     [](ClusterCall& cc, Env& env) -> VResult {
         // Positions beyond the key's range lie outside every grid: nothing to ignore there.
         const CellPos p = vv2pos(env.arg(0));
         // The key keeps x above bit 32 and y below it, so $i(1,2) becomes 0x100000002. Without
         // the limit an x of 4294967296 would be shifted out to 0 and a position in column 0 would
         // be ignored instead.
         if (p.x <= 0xffff && p.y <= 0xffff) cc.c.ignore.insert(Cluster::key(p));
         return VVal();
     }},
    {"position_list", "cluster.position_list[]", 0,
     [](ClusterCall& cc, Env&) -> VResult {
         VVal out = VVal::vec();
         // The order is that of a hash set; cell_list gives the order of the visit.
         for (uint64_t k : cc.c.poses) out.push(pos2vv(Cluster::pos_of(k)));
         return out;
     }},
    {"cell_list", "cluster.cell_list[]", 0,
     [](ClusterCall& cc, Env&) -> VResult {
         VVal out = VVal::vec();
         for (const Cell& cell : cc.c.cells) out.push(cell2vval(cell));
         return out;
     }},
    {"remove_cells", "cluster.remove_cells[matrix]", 1,
     [](ClusterCall& cc, Env& env) -> VResult {
         (void)with_matrix(env.arg(0), [&](zelv::Matrix& m) {
             cc.c.remove_cells(m);
             return VVal();
         });
         return VVal();
     }},
    {"place", "cluster.place[matrix]", 1,
     [](ClusterCall& cc, Env& env) -> VResult {
         return with_matrix(env.arg(0), [&](zelv::Matrix& m) {
             // Copies go to the matrix and the cluster keeps its own, so a refused placement loses
             // no cells.
             return matrix_result2vv(m.place_multiple(cc.c.cells));
         });
     }},
    {"move_cluster_cells_dir_path", "cluster.move_cluster_cells_dir_path[$[CellDir, ...]]", 1,
     [](ClusterCall& cc, Env& env) -> VResult {
         std::vector<CellDir> path;
         const VVal arg = env.arg(0);
         // An argument that is no vector leaves the path empty, so the call moves nothing and
         // still answers true.
         if (arg.is_vec()) {
             for_each_item(arg, arg.len(),
                           [&](const VVal& d) { path.push_back(vv2cell_dir_or_usr(d)); });
         }
         if (!cc.c.move_along(path)) {
             return matrix_error2vval_err(zelv::MatrixError{zelv::MatrixError::PosOutOfRange{}});
         }
         return VVal::new_bol(true);
     }},
};

}  // namespace

VResult VValCluster::call_method(std::string_view name, Env& env) {
    ClusterCall call{*cluster_};
    return dispatch_method(kClusterMethods, call, name, env);
}

}  // namespace zelvora::qoapi
