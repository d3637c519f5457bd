// Clusters collected, lifted, moved and placed through scripts.
#include <gtest/gtest.h>

#include <string>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

using testing::expect_engine_scripts;

// sin (0, 0) -B-> amp (0, 1) -B-> out (0, 2), and a lone sin at (3, 3).
constexpr const char* kChain =
    "m.set $i(0, 0) ${node_id=$p(:sin, 0), ports=$[$n, $n, :sig, $n, $n, $n]}; "
    "m.set $i(0, 1) ${node_id=$p(:amp, 0), ports=$[$n, $n, :sig, $n, $n, :inp]}; "
    "m.set $i(0, 2) ${node_id=$p(:out, 0), ports=$[$n, $n, $n, $n, $n, :ch1]}; "
    "m.set $i(3, 3) ${node_id=$p(:sin, 1)}; "
    "!c = zv:new_cluster[]; ";

// Puts the set-up in front of the code under test, which can then use the matrix m and the new
// cluster c.
std::string chain(const char* code) { return std::string(kChain) + code; }

// Besides the plain fill, this covers an empty start, a start off the grid and an argument that is
// no matrix, which all collect nothing. Ignoring $i(0,1) cuts the chain, so a start at $i(0,2)
// finds itself alone. Ignoring an x of -4294967296 must not hide column 0, so all three cells are
// still found.
TEST(Cluster, FloodFillFollowsConnectedEdgesOnly) {
    // The strings made by chain are temporaries that live until the end of this whole statement,
    // so the c_str pointers stay valid during the call. Storing the list in a variable first would
    // leave them dangling.
    expect_engine_scripts({
        {"zv:new_cluster[]", "$<ZelvDSP::Cluster>"},
        // Depth first with T pushed last: from the middle the T side comes first.
        {chain("c.add_cluster_at m $i(0, 1); map { _.pos } c.cell_list[]").c_str(),
         "$[$i(0,1),$i(0,0),$i(0,2)]"},
        {chain("c.add_cluster_at m $i(5, 5); c.position_list[]").c_str(), "$[]"},
        {chain("c.add_cluster_at m $i(-1, 5); c.position_list[]").c_str(), "$[]"},
        {chain("c.add_cluster_at \"m\" $i(0, 0); c.position_list[]").c_str(), "$[]"},
        {chain("c.ignore_pos $i(0, 1); c.add_cluster_at m $i(0, 2); c.position_list[]").c_str(),
         "$[$i(0,2)]"},
        {chain("c.ignore_pos $i(-4294967296, 1); c.add_cluster_at m $i(0, 1); "
               "len c.position_list[]")
             .c_str(),
         "3"},
    });
}

// Looks for each position in the printed list instead of comparing the whole text. The lone sin at
// $i(3,3) is on the same grid but not joined to the chain, so it must be absent.
TEST(Cluster, PositionListHoldsTheCollectedCells) {
    testing::EngineScript s;
    // The chain set-up uses m without defining it, so the prelude has to come first.
    const std::string got = s.run(std::string(testing::kPrelude) +
                                  chain("c.add_cluster_at m $i(0, 1); c.position_list[]"));
    // The set's order is not fixed.
    for (const char* p : {"$i(0,0)", "$i(0,1)", "$i(0,2)"}) {
        EXPECT_NE(got.find(p), std::string::npos) << got;
    }
    EXPECT_EQ(got.find("$i(3,3)"), std::string::npos) << got;
}

// The sin has a port on its B edge, but the amp below sets none on its T edge. An edge needs a
// port on both sides to connect, so the fill stops at the start cell.
TEST(Cluster, PortsOnOnlyOneOfTwoTouchingEdgesDoNotConnect) {
    expect_engine_scripts({
        {"m.set $i(0, 0) ${node_id=$p(:sin, 0), ports=$[$n, $n, :sig, $n, $n, $n]}; "
         "m.set $i(0, 1) ${node_id=$p(:amp, 0)}; !c = zv:new_cluster[]; "
         "c.add_cluster_at m $i(0, 0); c.position_list[]",
         "$[$i(0,0)]"},
    });
}

// Follows the order lift, move, place. The path BR, B takes $i(0,0) over $i(1,0) to $i(1,1), and
// the other two cells land at $i(1,2) and $i(1,3). The path B, T, T fails on its last step, above
// row 0, and the cluster must still hold its old positions.
TEST(Cluster, MovesAlongAPathAndPlacesAgain) {
    // In the case with the long run of :b steps the move itself succeeds, since it does not know
    // the grid's height; place then reports the range error. Had the move failed, the cells would
    // have gone back to their cleared old positions without an error.
    expect_engine_scripts({
        {chain("c.add_cluster_at m $i(0, 0); c.remove_cells m; "
               "$[c.move_cluster_cells_dir_path $[zv:dir :br, :b], c.place m, "
               "m.get_filled_positions[]]")
             .c_str(),
         "$[$true,$true,$[$i(1,1),$i(1,2),$i(1,3),$i(3,3)]]"},
        {chain("c.add_cluster_at m $i(0, 0); c.remove_cells m; c.move_cluster_cells_dir_path "
               "$[:br, :b]; c.place m; m.get $i(1, 2)")
             .c_str(),
         "${node_id=$p(\"amp\",0),ports=$[$n,$n,\"sig\",$n,$n,\"inp\"],pos=$i(1,2)}"},
        {chain("c.add_cluster_at m $i(0, 0); c.move_cluster_cells_dir_path $[zv:dir :t]").c_str(),
         "$e :pos-out-of-range"},
        {chain("c.add_cluster_at m $i(0, 0); "
               "!e = unwrap_err ~ c.move_cluster_cells_dir_path $[zv:dir :b, zv:dir :t, :t]; "
               "$[e, len c.position_list[], map { _.pos } c.cell_list[]]")
             .c_str(),
         "$[:pos-out-of-range,3,$[$i(0,0),$i(0,1),$i(0,2)]]"},
        {chain("c.add_cluster_at m $i(0, 0); $[c.move_cluster_cells_dir_path :b, "
               "map { _.pos } c.cell_list[]]")
             .c_str(),
         "$[$true,$[$i(0,0),$i(0,1),$i(0,2)]]"},
        // Not lifted first: the first target is occupied by the cluster's own cell.
        {chain("c.add_cluster_at m $i(0, 0); c.move_cluster_cells_dir_path $[:b]; c.place m")
             .c_str(),
         "$e $p(:non-empty-cell,${node_id=$p(\"amp\",0),ports=$[$n,$n,\"sig\",$n,$n,\"inp\"],pos="
         "$i(0,1)})"},
        {chain("c.add_cluster_at m $i(0, 0); c.remove_cells m; c.move_cluster_cells_dir_path "
               "$[:b, :b, :b, :b, :b, :b, :b, :b, :b, :b, :b, :b, :b, :b]; c.place m")
             .c_str(),
         "$e :pos-out-of-range"},
        {chain("c.add_cluster_at m $i(0, 0); c.remove_cells m; m.get_filled_positions[]").c_str(),
         "$[$i(3,3)]"},
    });
}

// The kinds of misuse end differently: a wrong argument count panics with the usage text, an
// unknown name gives an error value, and an argument that is no matrix quietly gives none.
TEST(Cluster, MethodErrors) {
    expect_engine_scripts({
        {"(zv:new_cluster[]).place 1 2",
         "Runtime error: Panic: \"cluster.place[matrix] called with wrong number of arguments\""},
        {"(zv:new_cluster[]).nope[]", "$e \"Unknown method called: nope\""},
        {"(zv:new_cluster[]).place 1", "$n"},
        {"(zv:new_cluster[]).remove_cells $n", "$n"},
    });
}

}  // namespace
}  // namespace zelvora::qoapi
