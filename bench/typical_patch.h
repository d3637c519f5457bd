// The README's typical patch of 15 nodes, for the benchmarks that measure against it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "zelvdsp/dsp/pattern_data.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/velmor/shared_block_fun.h"

namespace bench {

namespace typical_detail {

using std::nullopt;
using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

inline void set_value(zelv::Matrix& m, NodeId id, std::string_view name, float denormalised) {
    const zelv::ParamId p = *id.inp_param(name);
    m.set_param(p, SAtom::param(p.norm(denormalised)));
}

inline void set_setting(zelv::Matrix& m, NodeId id, std::string_view name, int64_t v) {
    m.set_param(*id.inp_param(name), SAtom::setting(v));
}

}  // namespace typical_detail

// A MIDI voice (VOsc four times oversampled, without distortion; a filter swept by an LFO; an
// envelope) and a sequenced voice (six tracker columns, a sine, a Code node, a scope), mixed into
// a delay and the plate reverb; the filter's cell is monitored.
inline void place_typical_patch(zelv::Matrix& m) {
    using namespace typical_detail;
    const NodeId midi(NodeType::MidiP);
    const NodeId osc(NodeType::VOsc);
    const NodeId lfo(NodeType::TsLFO, 0);
    const NodeId clock(NodeType::TsLFO, 1);
    const NodeId flt(NodeType::SFilter);
    const NodeId env(NodeType::Ad);
    const NodeId seq(NodeType::TSeq);
    const NodeId sin(NodeType::Sin);
    const NodeId code(NodeType::Code);
    const NodeId scope(NodeType::Scope);
    const NodeId mix(NodeType::Mix3);
    const NodeId amp(NodeType::Amp);
    const NodeId delay(NodeType::Delay);
    const NodeId verb(NodeType::PVerb);
    const NodeId out(NodeType::Out);

    m.place(1, 0, Cell::empty(midi).out(nullopt, nullopt, 0));  // freq
    m.place(0, 3, Cell::empty(midi).out(nullopt, 1, nullopt));  // gate, a linked copy
    m.place(1, 1, Cell::empty(osc).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(0, 2, Cell::empty(lfo).out(nullopt, 0, nullopt));
    m.place(1, 2, Cell::empty(flt).input(0, 1, nullopt).out(nullopt, nullopt, 0));
    m.place(1, 3, Cell::empty(env).input(0, 1, nullopt).out(nullopt, 0, nullopt));
    m.place(2, 0, Cell::empty(clock).out(nullopt, nullopt, 0));
    m.place(2, 1, Cell::empty(seq).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 2, Cell::empty(sin).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 3, Cell::empty(code).input(0, nullopt, nullopt).out(0, nullopt, 0));
    m.place(3, 2, Cell::empty(scope).input(nullopt, nullopt, 0));
    m.place(2, 4, Cell::empty(mix).input(1, 0, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 5, Cell::empty(amp).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 6, Cell::empty(delay).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 7, Cell::empty(verb).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 8, Cell::empty(out).input(0, nullopt, nullopt));

    set_setting(m, osc, "ovrsmpl", 1);
    set_value(m, lfo, "time", 2000.0f);
    set_value(m, flt, "freq", 800.0f);
    (void)m.set_param_modamt(*flt.inp_param("freq"), 0.1f);
    set_value(m, env, "dcy", 300.0f);
    set_value(m, clock, "time", 4000.0f);
    set_value(m, clock, "rev", 1.0f);
    set_setting(m, seq, "cmode", 2);
    set_value(m, delay, "fb", 0.3f);
    set_value(m, delay, "mix", 0.3f);
    set_setting(m, out, "mono", 1);
    {
        auto pd = m.get_pattern_data(0);
        std::lock_guard lock(pd->mutex);
        auto& p = pd->data;
        p.set_rows(16);
        p.set_col_note_type(0);
        p.set_col_step_type(1);
        p.set_col_value_type(2);
        p.set_col_gate_type(3);
        p.set_col_note_type(4);
        p.set_col_gate_type(5);
        for (size_t row = 0; row < 16; ++row) {
            p.set_cell_value(row, 0, static_cast<uint16_t>(48 + (row * 5) % 24));
            p.set_cell_value(row, 1, static_cast<uint16_t>(row * 250));
            if (row % 4 == 0) p.set_cell_value(row, 2, static_cast<uint16_t>(4095 - row * 200));
            p.set_cell_value(row, 3, row % 2 ? 0xF80 : 0xFF7);
            p.set_cell_value(row, 4, static_cast<uint16_t>(60 + row));
            p.set_cell_value(row, 5, 0x7C3);
        }
    }
    {
        // sin(3 * in1) * 0.5: a small program of arithmetic and a function call.
        auto fun = m.get_block_function(0);
        std::lock_guard lock(fun->mutex);
        auto& f = fun->fun;
        (void)f.instantiate_at(0, 0, 0, "get", "in1");
        (void)f.instantiate_at(0, 0, 1, "value", "3");
        (void)f.instantiate_at(0, 1, 0, "*", nullopt);
        (void)f.instantiate_at(0, 2, 0, "sin", nullopt);
        (void)f.instantiate_at(0, 2, 1, "value", "0.5");
        (void)f.instantiate_at(0, 3, 0, "*", nullopt);
    }
}

// The cell of the typical patch whose outputs are monitored (its filter).
inline void monitor_typical_cell(zelv::Matrix& m) { m.monitor_cell(*m.get_copy(1, 2)); }

}  // namespace bench
