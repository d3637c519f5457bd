// The matrix handle's methods, run through scripts on an empty 16 x 16 engine matrix.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "testkit/temp_dir.h"
#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

using testing::EngineScript;
using testing::expect_engine_scripts;
using testing::first_line;
using testing::kPrelude;

// A sin at (0, 0) whose output feeds, through its B edge, the amp at (0, 1) on its T edge.
constexpr const char* kSinAmp =
    "m.set $i(0, 0) ${node_id=$p(:sin, 0), ports=$[$n, $n, :sig, $n, $n, $n]}; "
    "m.set $i(0, 1) ${node_id=$p(:amp, 0), ports=$[$n, $n, :sig, $n, $n, :inp]}; ";

// Runs short scripts through the matrix handle m and compares the printed results with the
// expected text. Each script in a list counts on an empty matrix of its own, so the setup has to
// be part of the script: this helper puts the sin and amp cells in front of the code. Tests that
// need one engine across several runs, or direct access to the matrix, use EngineScript instead.
// Strings passed with c_str() are temporaries that live until the surrounding call returns.
std::string with_sin_amp(const char* code) { return std::string(kSinAmp) + code; }

// Positions outside the grid give none from get and set and leave the matrix as it was. The
// position argument decides where a cell lands, so the map's own pos of $i(9, 9) gives way to
// $i(3, 4). In the ports list entries 0 to 2 are outputs and 3 to 5 inputs; :nope names no output
// of sin, so entry 1 stays none. Setting none empties a cell, and a plain 3 as position reads as
// $i(0, 0).
TEST(MatrixHandle, GetAndSetStayInsideTheGrid) {
    expect_engine_scripts({
        {"m", "$<ZelvDSP::Matrix>"},
        {"m.size[]", "$i(16,16)"},
        {"m.get $i(0, 0)", "${node_id=$p(\"nop\",0),ports=$[$n,$n,$n,$n,$n,$n],pos=$i(0,0)}"},
        {"m.get $i(-1, 0)", "$n"},
        {"m.get $i(16, 0)", "$n"},
        {"m.get $i(0, 16)", "$n"},
        {"$[m.set $i(16, 0) ${node_id=$p(:sin, 0)}, m.get_filled_positions[]]", "$[$n,$[]]"},
        {"$[m.set $i(-1, 3) ${node_id=$p(:sin, 0)}, m.get_filled_positions[]]", "$[$n,$[]]"},
        {"m.set $i(3, 4) ${node_id=$p(:sin, 2), pos=$i(9, 9), ports=$[:sig, :nope, $n, :freq, $n, "
         ":det]}; "
         "m.get $i(3, 4)",
         "${node_id=$p(\"sin\",2),ports=$[\"sig\",$n,$n,\"freq\",$n,\"det\"],pos=$i(3,4)}"},
        {"m.set $i(3, 4) ${node_id=$p(:sin, 2)}; $[m.set $i(3, 4) $n, m.get_filled_positions[]]",
         "$[$true,$[]]"},
        {"m.get 3", "${node_id=$p(\"nop\",0),ports=$[$n,$n,$n,$n,$n,$n],pos=$i(0,0)}"},
    });
}

TEST(MatrixHandle, PortIndexWithoutANameShowsAsIntegerAndDoesNotWriteBack) {
    EngineScript s;
    {
        // The lock ends with this block, because the handle's methods take the same mutex in the
        // scripts below.
        std::lock_guard lock(s.matrix->mutex);
        // The cell is placed directly because a script can't build it: vv2cell finds ports by
        // name, and output 1 of sin has none.
        s.matrix->matrix.place(0, 0,
                               zelv::Cell::empty(zelv::NodeId(zelv::NodeType::Sin)).out(1, {}, {}));
    }
    EXPECT_EQ(s.run(std::string(kPrelude) + "m.get[$i(0, 0)].ports.0"), "1");
    // On the way back the integer 1 is looked up as the port name "1", which sin lacks, so the
    // entry is skipped and the port is gone.
    EXPECT_EQ(
        s.run(std::string(kPrelude) + "m.set $i(0, 0) (m.get $i(0, 0)); m.get[$i(0, 0)].ports"),
        "$[$n,$n,$n,$n,$n,$n]");
}

// The order follows the grid and not the order of the set calls: x is the outer loop and y the
// inner one, so column 0 comes before column 2, and within column 2 row 0 comes before row 1.
TEST(MatrixHandle, FilledPositionsRunColumnByColumn) {
    expect_engine_scripts({
        {"m.get_filled_positions[]", "$[]"},
        {"m.set $i(2, 1) ${node_id=$p(:sin, 0)}; m.set $i(0, 5) ${node_id=$p(:amp, 0)}; "
         "m.set $i(2, 0) ${node_id=$p(:amp, 1)}; m.get_filled_positions[]",
         "$[$i(0,5),$i(2,0),$i(2,1)]"},
    });
}

TEST(MatrixHandle, CheckAndSyncGiveErrorPayloads) {
    // sin 0 feeds amp 0, which feeds sin 0 again through a second cell of it.
    const std::string cycle =
        with_sin_amp("m.set $i(0, 2) ${node_id=$p(:sin, 0), ports=$[$n, $n, $n, $n, $n, :freq]}; ");
    // Two outputs into the input of amp 0, which sits in two cells.
    const std::string dup = with_sin_amp(
        "m.set $i(2, 0) ${node_id=$p(:sin, 1), ports=$[$n, $n, :sig, $n, $n, $n]}; "
        "m.set $i(2, 1) ${node_id=$p(:amp, 0), ports=$[$n, $n, $n, $n, $n, :inp]}; ");
    // Both check and sync report a failure as an error value, so a script can match it with $error
    // and read the payload. The duplicate error names the two outputs and not the input: sig of
    // sin 0 and sig of sin 1 both reach inp of amp 0.
    expect_engine_scripts({
        {"$[m.check[], m.sync[]]", "$[$true,$true]"},
        {(cycle + "m.check[]").c_str(), "$e :cycle-detected"},
        {(cycle + "m.sync[]").c_str(), "$e :cycle-detected"},
        {(cycle + "match m.sync[] ($error v) => $[:got, $\\.v] _ => :no").c_str(),
         "$[:got,:cycle-detected]"},
        {(dup + "m.check[]").c_str(), "$e $[:duplicated-input,\"sig\",\"sig\"]"},
        {with_sin_amp("m.sync[]").c_str(), "$true"},
    });
}

// The first script shows that a restore undoes both the removal at $i(1, 1) and the new amp at
// $i(2, 2). In the second script the snapshot is used up by the first restore, so the second one
// still gives true but leaves the emptied cell empty.
TEST(MatrixHandle, SnapshotRestoresOnce) {
    expect_engine_scripts({
        {"m.set $i(1, 1) ${node_id=$p(:sin, 0)}; m.save_snapshot[]; m.set $i(1, 1) $n; "
         "m.set $i(2, 2) ${node_id=$p(:amp, 0)}; "
         "$[m.restore_snapshot[], m.get_filled_positions[]]",
         "$[$true,$[$i(1,1)]]"},
        {"m.set $i(1, 1) ${node_id=$p(:sin, 0)}; m.save_snapshot[]; m.restore_snapshot[]; "
         "m.set $i(1, 1) $n; $[m.restore_snapshot[], m.get_filled_positions[]]",
         "$[$true,$[]]"},
    });
}

// Scripts that use a placed node's parameters sync first. Both none and an empty optional remove a
// modulation amount, and anything that names no parameter gives none from getters and setters
// alike. That includes $p(:sin, 7), an instance that isn't in the matrix.
TEST(MatrixHandle, ParametersAndModulation) {
    const std::string gain = "!g = node_id:inp_param $p(:amp, 0) :gain; ";
    // The values 0.25 and 0.5 are exact as floats, so they print unchanged after the round trip.
    // The sin feeds inp of the amp, which is why that input counts as used and is missing from the
    // unused ones; the setting neg_att isn't listed either. Instance 0 of sin is taken, so the
    // next free one is 1.
    expect_engine_scripts({
        {with_sin_amp("m.sync[]; $[m.set_param (node_id:inp_param $p(:amp, 0) :neg_att) 0, "
                      "m.get_param (node_id:inp_param $p(:amp, 0) :neg_att)]")
             .c_str(),
         "$[$true,$<ZelvDSP::SAtom type=setting, i=0, f=  0.0000>]"},
        {(with_sin_amp("m.sync[]; ") + gain + "m.set_param g 0.25; (m.get_param g).f[]").c_str(),
         "0.25"},
        {(with_sin_amp("m.sync[]; ") + gain + "$[m.set_param_modamt g 0.5, m.get_param_modamt g]")
             .c_str(),
         "$[$true,$o(0.5)]"},
        {(with_sin_amp("m.sync[]; ") + gain + "m.get_param_modamt g").c_str(), "$o()"},
        {(with_sin_amp("m.sync[]; ") + gain +
          "m.set_param_modamt g 0.5; m.set_param_modamt g $o(); m.get_param_modamt g")
             .c_str(),
         "$o()"},
        {(with_sin_amp("m.sync[]; ") + gain +
          "m.set_param_modamt g 0.5; m.set_param_modamt g $n; m.get_param_modamt g")
             .c_str(),
         "$o()"},
        {"m.set_param $n 0.5", "$n"},
        {"m.get_param $p($p(:sin, 7), :freq)", "$n"},
        {"m.get_param $p(:amp, :nope)", "$n"},
        {"m.get_param_modamt 1", "$n"},
        {"m.set_param_modamt $n 0.5", "$n"},
        {"m.param_input_is_used $n", "$n"},
        {with_sin_amp("m.sync[]; $[m.param_input_is_used $p($p(:amp, 0), :inp), "
                      "m.param_input_is_used $p($p(:amp, 0), :gain)]")
             .c_str(),
         "$[$true,$false]"},
        {with_sin_amp("m.sync[]; map { _.name[] } ~ m.find_unused_inputs $p(:amp, 0)").c_str(),
         "$[\"gain\",\"att\"]"},
        {"m.find_unused_inputs $p(:nop, 0)", "$[]"},
        {with_sin_amp("m.sync[]; m.get_unused_instance_node_id $p(:sin, 0)").c_str(),
         "$p(\"sin\",1)"},
    });
}

// Labels show a cell's own ports, so the amp has sig on b although nothing lies below it. For the
// same reason its B edge still counts as unconnected, while T, fed by the sin, is left out.
TEST(MatrixHandle, SearchesAroundACell) {
    // Around $i(0, 0) just BR and B lie inside the grid. BR comes first in the search, but a free
    // neighbour at an edge that carries a port wins, so a sin with sig on B gives B. Once the amp
    // takes the cell below, a search towards :b finds BR alone.
    expect_engine_scripts({
        {with_sin_amp("m.sync[]; m.cell_edge_labels $i(0, 0)").c_str(),
         "${b=\"sig\",bl=$n,br=$n,t=$n,tl=$n,tr=$n}"},
        {with_sin_amp("m.sync[]; m.cell_edge_labels $i(0, 1)").c_str(),
         "${b=\"sig\",bl=$n,br=$n,t=\"inp\",tl=$n,tr=$n}"},
        {"m.cell_edge_labels $i(0, 16)", "$n"},
        {"m.set $i(0, 0) ${node_id=$p(:sin, 0)}; m.find_first_adjacent_free $i(0, 0) :c",
         "$<CellDir::BR>"},
        {"m.set $i(0, 0) ${node_id=$p(:sin, 0), ports=$[$n, $n, :sig, $n, $n, $n]}; "
         "m.find_first_adjacent_free $i(0, 0) :c",
         "$<CellDir::B>"},
        {"m.find_first_adjacent_free $i(0, 0) :t", "$n"},
        {"m.find_first_adjacent_free $i(20, 0) :c", "$n"},
        {"m.find_all_adjacent_free $i(0, 0) :c",
         "$[${dir=$<CellDir::BR>,pos=$i(1,0)},${dir=$<CellDir::B>,pos=$i(0,1)}]"},
        {with_sin_amp("m.find_all_adjacent_free $i(0, 0) :b").c_str(),
         "$[${dir=$<CellDir::BR>,pos=$i(1,0)}]"},
        {"m.find_all_adjacent_free $i(0, 16) :c", "$n"},
        {with_sin_amp("m.find_unconnected_ports $i(0, 1) :c").c_str(),
         "$[$<CellDir::TL>,$<CellDir::BL>,$<CellDir::TR>,$<CellDir::BR>,$<CellDir::B>]"},
        {"m.find_unconnected_ports $i(-1, 1) :c", "$n"},
        {with_sin_amp("m.get_connections $i(0, 0)").c_str(),
         "$[${center=${dir=$<CellDir::B>,port=\"sig\"},"
         "other=${dir=$<CellDir::T>,port=\"inp\",pos=$i(0,1)}}]"},
        {"m.get_connections $i(0, 0)", "$[]"},
        {"m.get_connections $i(0, 99)", "$n"},
        {"m.pop_error[]", "$n"},
    });
}

TEST(MatrixHandle, PlacesChains) {
    // A link's list is node, input, output, with none for a missing output. The first params entry
    // is none and passes over sin, so the gain goes to the second link, the amp.
    const std::string chain =
        "!r = m.place_chain $i(0, 0) :b ${chain = $[$[:sin, :sig], $[:amp, :inp, :sig], "
        "$[:out, :ch1, $n]], params = $[$n, $[:gain => 0.5]]}; ";
    // Going down from $i(0, 0), three links fill rows 0 to 2 of column 0, and the amp gets its
    // input on T and its output on B. Success gives none. The gain is set in its denormalised form
    // but read back normalised, so denorm is applied before comparing; rounding 1000 times the
    // value hides float error.
    expect_engine_scripts({
        {(chain + "$[r, m.get_filled_positions[], m.get[$i(0, 1)].ports]").c_str(),
         "$[$n,$[$i(0,0),$i(0,1),$i(0,2)],$[$n,$n,\"sig\",$n,$n,\"inp\"]]"},
        {(chain + "m.sync[]; !g = node_id:inp_param $p(:amp, 0) :gain; "
                  "std:num:round[1000.0 * g.denorm[(m.get_param g).f[]]]")
             .c_str(),
         "500"},
        {"m.place_chain $i(0, 0) :b ${chain = $[$[:sinn]]}",
         "$e \"Couldn\\'t place DSP chain: UnknownNodeId(\\\"sinn\\\")\""},
        {"m.place_chain $i(0, 0) :b $n", "$n"},
        // Extra params entries go to the last link.
        {"m.place_chain $i(0, 0) :b ${chain = $[$[:amp]], params = $[$n, $n, $[:neg_att => 0]]}; "
         "m.sync[]; (m.get_param (node_id:inp_param $p(:amp, 0) :neg_att)).i[]",
         "0"},
    });
}

TEST(MatrixHandle, MidiEventsAreCheckedForTheirType) {
    // The type may be a symbol or a string, and channel 257 raises no error. Only the unknown type
    // gives one, and its text quotes the whole map.
    expect_engine_scripts({
        {"m.inject_midi_event ${type=:note_on, channel=257, note=60, velocity=0.5}", "$n"},
        {"m.inject_midi_event ${type=\"cc\", channel=1, cc=7, value=0.5}", "$n"},
        {"m.inject_midi_event ${type=:note_off, channel=1, note=60}", "$n"},
        {"m.inject_midi_event ${type=:pitch}",
         "$e \"Not a MIDI message \\'type\\': \\\"${type=:pitch}\\\"\""},
    });
}

TEST(MatrixHandle, SavesAndLoadsPatchFiles) {
    // File names in the scripts are relative, so the temporary directory has to stay current for
    // both engines.
    testkit::TempCwd cwd;
    EngineScript s;
    const std::string dir = std::filesystem::current_path().string();
    // Saving gives the current directory as its result. The expected text goes through a script
    // string too, so that quotes and escapes match.
    EXPECT_EQ(s.run(std::string(kPrelude) + with_sin_amp("m.save_patch \"p.zvy\"")),
              qorla::VVal::new_str(dir).s());
    // A second engine starts with an empty matrix, so the positions it lists can have come just
    // from the file.
    EngineScript t;
    EXPECT_EQ(t.run(std::string(kPrelude) + "$[m.load_patch \"p.zvy\", m.get_filled_positions[]]"),
              "$[$true,$[$i(0,0),$i(0,1)]]");
    // A failed load wraps the system's message in IO(...), while a failed save gives the message
    // bare.
    EXPECT_EQ(first_line(t.run(std::string(kPrelude) + "m.load_patch \"missing.zvy\"")),
              "$e \"IO(\\\"No such file or directory\\\")\"");
    EXPECT_EQ(first_line(t.run(std::string(kPrelude) + "m.save_patch \"no/such/dir/p.zvy\"")),
              "$e \"No such file or directory\"");
}

// An unknown method gives an error value that the script can handle, but a wrong argument count is
// a panic that ends the run and prints the method's usage text. Assigning a field on the handle
// has no effect. A copy of the handle refers to the same matrix: a cell set through c is seen
// through m.
TEST(MatrixHandle, UnknownMethodsAndWrongCounts) {
    expect_engine_scripts({
        {"m.nope[]", "$e \"Unknown method called: nope\""},
        {"m.get[]",
         "Runtime error: Panic: \"matrix.get[$i(x, y)] called with wrong number of arguments\""},
        {"m.sync 1",
         "Runtime error: Panic: \"matrix.sync[] called with wrong number of arguments\""},
        {"m.find_unused_inputs[]",
         "Runtime error: Panic: \"matrix.find_unused_inputs[node_id] called with wrong number of "
         "arguments\""},
        {"m.x = 3; m.x", "$n"},
        {"!c = m; c.set $i(1, 1) ${node_id=$p(:sin, 0)}; m.get_filled_positions[]", "$[$i(1,1)]"},
    });
}

}  // namespace
}  // namespace zelvora::qoapi
