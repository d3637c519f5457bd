// The "zv" module and sample buffers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

using testing::EngineScript;
using testing::expect_engine_scripts;

// Positions are x, y pairs: (2, 3) lies in direction B from (2, 2), and three such steps lead from
// (0, 0) to (0, 3). A cell is not adjacent to itself, and its path to itself is empty, as is the
// path from (0, 0) to (-1, -1). The last case shows that a missing argument panics before the
// conversion is reached.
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

// Key x is no number and reads index 0, hence 1, while index 5 is past the end and gives none. The
// writes to 5 and -1 are dropped, so the length stays 3. In the last case c is a copy of the value
// but not of the samples: 7 written through c is read through b.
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

}  // namespace
}  // namespace zelvora::qoapi
