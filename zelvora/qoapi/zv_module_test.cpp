// The "zv" module and sample buffers, and the modules on the engine the plug-in starts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/temp_dir.h"
#include "zelvora/plug/init_zelvora.h"
#include "zelvora/qoapi/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

using testing::EngineScript;
using testing::expect_engine_scripts;

// The edge lookups pin down how odd indices behave: 7 and -1 fall to the centre C, while 256 wraps
// round to 0 and gives TR. Rows grow downwards, so (2, 3) lies at B of (2, 2), and the path from
// (0, 0) to (0, 3) is three B steps. A position is not adjacent to itself, and a negative target
// gives an empty path.
TEST(ZvModule, DirectionsAndGeometry) {
    expect_engine_scripts({
        {"zv:MONITOR_MINMAX_SAMPLES", "160"},
        {"zv:dir \"bl\"", "$<CellDir::BL>"},
        {"zv:dir $n", "$<CellDir::C>"},
        {"$[zv:dir_edge 0, zv:dir_edge 5]", "$[$<CellDir::TR>,$<CellDir::T>]"},
        {"$[zv:dir_edge 7, zv:dir_edge -1, zv:dir_edge 256]",
         "$[$<CellDir::C>,$<CellDir::C>,$<CellDir::TR>]"},
        {"zv:pos_are_adjacent $i(2, 2) $i(2, 2)", "$n"},
        {"zv:pos_are_adjacent $i(2, 2) $i(2, 3)", "$<CellDir::B>"},
        {"zv:pos_are_adjacent $i(2, 2) $i(5, 3)", "$n"},
        {"zv:dir_path_from_to $i(1, 1) $i(1, 1)", "$[]"},
        {"zv:dir_path_from_to $i(0, 0) $i(0, 3)", "$[$<CellDir::B>,$<CellDir::B>,$<CellDir::B>]"},
        {"len ~ zv:dir_path_from_to $i(0, 0) $i(-1, -1)", "0"},
        {"(zv:get_main_matrix_handle[]).size[]", "$i(16,16)"},
        {"zv:to_atom[]", "Runtime error: Panic: \"function expects at least 1 arguments, got 0\""},
    });
}

// Reads outside the buffer give none and writes there are dropped: after b.5 and b.(-1) the length
// is still 3. The key x, which is no number, reads element 0. The last script shows that !c = b
// shares the buffer instead of copying it, since a write through c appears in b.
TEST(SampleBuf, KeysAndLength) {
    expect_engine_scripts({
        {"zv:new_sample_buf_from $[1, 2.5, 3]", "$<SampleBuf[3]>"},
        {"(zv:new_sample_buf_from $[1, 2.5, 3]).1", "2.5"},
        {"(zv:new_sample_buf_from $[1, 2.5, 3]).5", "$n"},
        {"(zv:new_sample_buf_from $[1, 2.5, 3]).x", "1"},
        {"!b = zv:new_sample_buf_from $[1, 2, 3]; b.1 = 0.5; b.5 = 9; b.(-1) = 9; $[b.0, b.1, b.2, "
         "b.len[]]",
         "$[1,0.5,3,3]"},
        {"(zv:new_sample_buf_from $n).len[]", "0"},
        {"(zv:new_sample_buf_from $[1]).len 1",
         "Runtime error: Panic: \"sample_buf.len[] called with wrong number of arguments\""},
        {"(zv:new_sample_buf_from $[1]).nope[]", "$e \"Unknown method called: nope\""},
        {"!b = zv:new_sample_buf_from $[1, 2]; !c = b; c.0 = 7; b.0", "7"},
    });
}

TEST(ZvModule, ScriptsEditTheEnginePatchOfThePlugIn) {
    testkit::TempCwd cwd;  // no init.zvy here: the starter patch
    // The scripts and the test hold the same matrix, so edits carry over from one run to the next;
    // the run that clears the patch must come after those that read the starter cells.
    auto shared = std::make_shared<zelv::SharedMatrix>(plug::init_zelvora().matrix);
    EngineScript s(shared);
    const std::string prelude(testing::kPrelude);
    const std::string filled = s.run(prelude + "len m.get_filled_positions[]");
    EXPECT_NE(filled, "0");
    EXPECT_EQ(s.run(prelude + "!p = m.get_filled_positions[].0; !c = m.get p; "
                              "$[c.pos == p, is_some c.node_id]"),
              "$[$true,$true]");
    // The chain starts at (0, 0) and goes on in direction :b, which puts the second node at (0,
    // 1).
    EXPECT_EQ(s.run(prelude + "m.clear[]; m.place_chain $i(0, 0) :b ${chain = $[$[:sin, :sig], "
                              "$[:out, :ch1, $n]]}; $[m.sync[], m.get_filled_positions[]]"),
              "$[$true,$[$i(0,0),$i(0,1)]]");
    // Reads the cell directly, under the mutex, to show that the script changed the shared matrix
    // itself.
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->matrix.get(0, 1)->node_id, zelv::NodeId(zelv::NodeType::Out));
}

}  // namespace
}  // namespace zelvora::qoapi
