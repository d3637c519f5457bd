// Patches for tests of the instance (not built into the modules): a voice played by MIDI notes and
// a patch that plays a host parameter. Each replaces what the matrix holds; the caller syncs.
#pragma once

#include <optional>
#include <string>

#include "zelvdsp/cell_dir.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/node_configurator.h"

namespace zelvora::plug::testing {

// MidiP 0's pitch drives a sine whose level follows MidiP 0's gate, into Out's first input (the
// left output): silence until a note on of channel 0, then a full-scale sine at the note's pitch.
//   (1,0) MidiP -freq-> (1,1) Sin -> (1,2) Amp -> (1,3) Out
//   MidiP (a linked copy on Amp's top-left) -gate-> Amp "att"
inline void place_midi_voice(zelv::Matrix& m) {
    using zelv::Cell;
    using zelv::CellDir;
    using zelv::NodeId;
    using zelv::NodeType;
    constexpr auto none = std::nullopt;
    m.clear();
    m.place(1, 0, Cell::empty(NodeId(NodeType::MidiP)).out(none, none, 0));
    m.place(1, 1, Cell::empty(NodeId(NodeType::Sin)).input(0, none, none).out(none, none, 0));
    m.place(1, 2, Cell::empty(NodeId(NodeType::Amp)).input(0, 2, none).out(none, none, 0));
    m.place(1, 3, Cell::empty(NodeId(NodeType::Out)).input(0, none, none));
    const auto gate_cell = CellDir(CellDir::TL).offs_pos({1, 2});
    m.place(gate_cell->x, gate_cell->y, Cell::empty(NodeId(NodeType::MidiP)).out(none, 1, none));
}

// One output of an Ext node (0..2 of ExtA .. ExtF) straight into Out's first input.
inline void place_param_probe(zelv::Matrix& m, zelv::NodeType ext, uint8_t output) {
    using zelv::Cell;
    using zelv::NodeId;
    constexpr auto none = std::nullopt;
    m.clear();
    m.place(0, 0, Cell::empty(NodeId(ext)).out(none, none, output));
    m.place(0, 1, Cell::empty(NodeId(zelv::NodeType::Out)).input(0, none, none));
}

// A tracker gate straight into Out's first input: TsLFO's saw clocks TSeq 0 (phase mode) through
// a one-row pattern whose gate column is on for the first half of the row, so the left output
// is 1.0 for the first half of every second and 0.0 for the rest.
//   (0,0) TsLFO -> (0,1) TSeq -gat1-> (0,2) Out
inline void place_sequencer_gate(zelv::Matrix& m) {
    using zelv::Cell;
    using zelv::NodeId;
    using zelv::NodeType;
    constexpr auto none = std::nullopt;
    m.clear();
    const NodeId lfo(NodeType::TsLFO);
    const NodeId seq(NodeType::TSeq);
    m.place(0, 0, Cell::empty(lfo).out(none, none, 0));
    m.place(0, 1, Cell::empty(seq).input(0, none, none).out(none, none, 6));
    m.place(0, 2, Cell::empty(NodeId(NodeType::Out)).input(0, none, none));
    const zelv::ParamId time = *lfo.inp_param("time");
    m.set_param(time, zelv::SAtom::param(time.norm(1000.0f)));
    const zelv::ParamId rev = *lfo.inp_param("rev");
    m.set_param(rev, zelv::SAtom::param(rev.norm(1.0f)));
    m.set_param(*seq.inp_param("cmode"), zelv::SAtom::setting(2));
    auto pd = m.get_pattern_data(0);
    std::lock_guard lock(pd->mutex);
    pd->data.set_rows(1);
    pd->data.set_col_gate_type(0);
    pd->data.set_cell_value(0, 0, 0xFF7);
}

// Two amplifiers feeding each other (through a linked copy): a patch that parses but never runs.
inline void place_cycle(zelv::Matrix& m) {
    using zelv::Cell;
    using zelv::NodeId;
    using zelv::NodeType;
    constexpr auto none = std::nullopt;
    m.clear();
    m.place(0, 0, Cell::empty(NodeId(NodeType::Amp, 0)).out(none, none, 0));
    m.place(0, 1, Cell::empty(NodeId(NodeType::Amp, 1)).input(0, none, none).out(none, none, 0));
    m.place(0, 2, Cell::empty(NodeId(NodeType::Amp, 0)).input(0, none, none));
}

// The patch text of what `place` lays into an empty 16 x 16 matrix, synced when it runs (only
// synced nodes carry their parameter values).
template <typename F>
std::string patch_text(F&& place) {
    auto [config, exec] = zelv::new_node_engine();
    zelv::Matrix m(std::move(config), 16, 16);
    place(m);
    (void)m.sync();
    return m.to_repr().serialize();
}

}  // namespace zelvora::plug::testing
