// The matrix handle's patch-editing methods: cells, parameters, patch files, searches, chains,
// snapshots, check and sync, MIDI injection.
#include "zelvora/qoapi/bindings/zvdsp/matrix.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/utf8.h"
#include "zelvdsp/dsp/midi_event.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/atom.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_models.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"
#include "zelvora/qoapi/bindings/zvdsp/param.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelv::Cell;
using zelv::CellDir;
using zelv::CellPos;
using zelv::Matrix;

namespace {

// The cell at the position with its own position set, none outside the grid.
std::optional<Cell> cell_at(const Matrix& m, const VVal& pos) {
    const CellPos p = vv2pos(pos);
    // This is a copy, so changing it leaves the matrix alone; set goes through place instead.
    return m.get_copy(p.x, p.y);
}

// The process's working directory as the scripts see it.
VVal current_dir_text() {
    std::error_code ec;
    // The error_code overload reports a failure, such as a deleted working directory, through `ec`
    // instead of throwing, and the script then gets ".".
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) return VVal::new_str(".");
    const std::string text = dir.native();
    // A path is just bytes on POSIX systems and need not be UTF-8; such a path is given as "?"
    // instead of being passed on as script text.
    if (!zv::utf8::is_valid(text)) return VVal::new_str("?");
    return VVal::new_str(text);
}

// The type text picks the event, and just the fields of that event are read: velocity for note_on,
// value for cc, neither for note_off. An unknown type returns an error value before anything is
// injected.
VResult inject_midi_event(Matrix& m, const VVal& ev) {
    const std::string type = ev.v_k("type").s_raw();
    const auto u8 = [&](std::string_view key) {
        // Keeps the low eight bits of the number, so it wraps and does not clamp: 300 becomes 44
        // and -1 becomes 255.
        return static_cast<uint8_t>(static_cast<uint64_t>(ev.v_ik(key)) & 0xffu);
    };
    const auto f32 = [&](std::string_view key) { return static_cast<float>(ev.v_fk(key)); };
    zelv::ZvMidiEvent e;
    if (type == "note_on") {
        e.v = zelv::ZvMidiEvent::NoteOn{u8("channel"), u8("note"), f32("velocity")};
    } else if (type == "note_off") {
        e.v = zelv::ZvMidiEvent::NoteOff{u8("channel"), u8("note")};
    } else if (type == "cc") {
        e.v = zelv::ZvMidiEvent::CC{u8("channel"), u8("cc"), f32("value")};
    } else {
        return VVal::err_msg("Not a MIDI message 'type': " + VVal::new_str(ev.s()).s());
    }
    m.inject_midi_event(e);
    return VVal();
}

// The map always has all six edge keys, with none for an edge that has no label, so a script need
// not test for missing keys. A position outside the grid gives none instead of a map.
VResult cell_edge_labels(Matrix& m, const VVal& pos) {
    const std::optional<Cell> cell = cell_at(m, pos);
    if (!cell) return VVal();
    static constexpr std::array<std::pair<CellDir, std::string_view>, 6> kEdges = {{
        {CellDir::T, "t"},
        {CellDir::TL, "tl"},
        {CellDir::TR, "tr"},
        {CellDir::B, "b"},
        {CellDir::BL, "bl"},
        {CellDir::BR, "br"},
    }};
    VVal out = VVal::map();
    for (const auto& [dir, key] : kEdges) {
        // Each edge gets its own zeroed buffer for edge_label to write in. The label is turned
        // into a script string within the same round, while the buffer still exists.
        std::array<char, 30> buf{};
        const auto label = m.edge_label(*cell, dir, buf);
        (void)out.set_key_str(key, label ? VVal::new_str(label->first) : VVal());
    }
    return out;
}

// Lists one entry per connection, each seen from both ends: "center" is the cell asked about and
// "other" the cell at the far end. Just "other" has a "pos", since the caller already knows its
// own. None means that the matrix had no answer for the position, while a cell without connections
// can give an empty list.
VResult get_connections(Matrix& m, const VVal& pos) {
    const CellPos p = vv2pos(pos);
    const auto conns = m.get_connections(p.x, p.y);
    if (!conns) return VVal();
    VVal out = VVal::vec();
    for (const zelv::CellConnection& c : *conns) {
        // The port value is worked out from the cell together with the edge number, so each end
        // must be paired with its own direction.
        VVal center =
            VVal::map2("dir", cell_dir2vv(c.dir), "port", cell_port2vval(c.cell, c.dir.as_u8()));
        VVal other = VVal::map2("dir", cell_dir2vv(c.other_dir), "pos", pos2vv(c.other_pos));
        (void)other.set_key_str("port", cell_port2vval(c.other, c.other_dir.as_u8()));
        out.push(VVal::map2("center", center, "other", other));
    }
    return out;
}

// Each row holds the name, the usage text shown when the argument count is wrong, that count and
// the handler. The handlers run with the matrix lock already held by call_method, so they must not
// lock again or call the model methods, which lock for themselves. A position or parameter id that
// cannot be resolved mostly gives none, which scripts can tell from true or an error value.
const UsrMethod<Matrix> kMatrixMethods[] = {
    {"get", "matrix.get[$i(x, y)]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const std::optional<Cell> c = cell_at(m, env.arg(0));
         return c ? cell2vval(*c) : VVal();
     }},
    {"set", "matrix.set[$i(x, y), cell]", 2,
     [](Matrix& m, Env& env) -> VResult {
         const CellPos p = vv2pos(env.arg(0));
         // Tested before the write, so a position without a cell gives none, changes nothing and
         // leaves the cell argument unconverted.
         if (m.get(p.x, p.y) == nullptr) return VVal();
         m.place(p.x, p.y, vv2cell(env.arg(1)));
         return VVal::new_bol(true);
     }},
    {"size", "matrix.size[]", 0,
     [](Matrix& m, Env&) -> VResult {
         const auto [w, h] = m.size();
         return pos2vv({w, h});
     }},
    {"sync", "matrix.sync[]", 0,
     [](Matrix& m, Env&) -> VResult { return matrix_result2vv(m.sync()); }},
    {"clear", "matrix.clear[]", 0,
     [](Matrix& m, Env&) -> VResult {
         m.clear();
         return VVal::new_bol(true);
     }},
    {"check", "matrix.check[]", 0,
     [](Matrix& m, Env&) -> VResult { return matrix_result2vv(m.check()); }},
    {"save_snapshot", "matrix.save_snapshot[]", 0,
     [](Matrix& m, Env&) -> VResult {
         m.save_matrix();
         return VVal::new_bol(true);
     }},
    {"restore_snapshot", "matrix.restore_snapshot[]", 0,
     [](Matrix& m, Env&) -> VResult {
         // The true tells the script that the call was made, not whether there was a snapshot to
         // go back to.
         m.restore_matrix();
         return VVal::new_bol(true);
     }},
    {"load_patch", "matrix.load_patch[filepath]", 1,
     [](Matrix& m, Env& env) -> VResult {
         // A load error returns before sync, so the outcome of a failed load is not pushed on by
         // this call. After a good load the script gets the result of sync, which can be an error
         // of its own.
         if (auto r = zelv::load_patch_from_file(m, env.arg(0).s_raw()); !r) {
             return VVal::err_msg(r.error().diagnostic());
         }
         return matrix_result2vv(m.sync());
     }},
    {"save_patch", "matrix.save_patch[filepath]", 1,
     [](Matrix& m, Env& env) -> VResult {
         if (auto r = zelv::save_patch_to_file(m, env.arg(0).s_raw()); !r) {
             return VVal::err_msg(r.error().message());
         }
         // Success gives the working directory instead of true; it is the directory against which
         // a relative filepath is resolved.
         return current_dir_text();
     }},
    {"place_chain", "matrix.place_chain[pos, dir, chain]", 3,
     [](Matrix& m, Env& env) -> VResult {
         const VVal pos = env.arg(0);
         // The direction is already needed for converting the chain, not just for placing it. The
         // position goes to place as signed numbers without a grid check here, and a refusal comes
         // back as an error value with the reason.
         zelv::MatrixCellChain chain = vv2cell_chain(vv2cell_dir(env.arg(1)), env.arg(2));
         if (auto r = chain.place(m, pos.v_(0).i(), pos.v_(1).i()); !r) {
             return VVal::err_msg("Couldn't place DSP chain: " + r.error().diagnostic());
         }
         return VVal();
     }},
    {"set_param", "matrix.set_param[param_id, atom or value]", 2,
     [](Matrix& m, Env& env) -> VResult {
         const auto p = vv2param_id(env.arg(0));
         if (!p) return VVal();
         m.set_param(*p, vv2atom(env.arg(1)));
         return VVal::new_bol(true);
     }},
    {"get_param", "matrix.get_param[param_id]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const auto p = vv2param_id(env.arg(0));
         if (!p) return VVal();
         const auto a = m.get_param(*p);
         return a ? atom2vv(*a) : VVal();
     }},
    {"set_param_modamt", "matrix.set_param_modamt[param_id, none or float]", 2,
     [](Matrix& m, Env& env) -> VResult {
         const auto p = vv2param_id(env.arg(0));
         if (!p) return VVal();
         const VVal amt = env.arg(1);
         // Left empty for none, so that "no modulation amount" stays distinct from an amount of
         // 0.0, which a script gets by passing 0.
         std::optional<float> amount;
         if (amt.is_some()) amount = static_cast<float>(amt.f());
         return matrix_result2vv(m.set_param_modamt(*p, amount));
     }},
    {"get_param_modamt", "matrix.get_param_modamt[param_id]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const auto p = vv2param_id(env.arg(0));
         if (!p) return VVal();
         const auto amt = m.get_param_modamt(*p);
         // There are two kinds of nothing here: plain none when the argument is no parameter id,
         // and an empty optional when the parameter is valid but has no amount.
         return amt ? VVal::new_opt(VVal::new_flt(*amt)) : VVal::opt_none();
     }},
    {"inject_midi_event",
     "matrix.inject_midi_event[${type=str,cc=num,note=num,channel=num,value=flt}]", 1,
     [](Matrix& m, Env& env) -> VResult { return inject_midi_event(m, env.arg(0)); }},
    {"cell_edge_labels", "matrix.cell_edge_labels[$i(x, y)]", 1,
     [](Matrix& m, Env& env) -> VResult { return cell_edge_labels(m, env.arg(0)); }},
    {"param_input_is_used", "matrix.param_input_is_used[param_id]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const auto p = vv2param_id(env.arg(0));
         if (!p) return VVal();
         return VVal::new_bol(m.param_input_is_used(*p));
     }},
    {"get_filled_positions", "matrix.get_filled_positions[]", 0,
     [](Matrix& m, Env&) -> VResult {
         VVal out = VVal::vec();
         m.for_each([&](size_t x, size_t y, const Cell& c) {
             if (!c.is_empty()) out.push(pos2vv({x, y}));
         });
         return out;
     }},
    {"find_first_adjacent_free", "matrix.find_first_adjacent_free[$i(x, y), cell_dir]", 2,
     [](Matrix& m, Env& env) -> VResult {
         const std::optional<Cell> c = cell_at(m, env.arg(0));
         if (!c) return VVal();
         // Just the direction is returned; the position in found->second is dropped. None can mean
         // either that the position has no cell or that no neighbour is free.
         const auto found = c->find_first_adjacent_free(m, vv2cell_dir(env.arg(1)));
         return found ? cell_dir2vv(found->first) : VVal();
     }},
    {"find_all_adjacent_free", "matrix.find_all_adjacent_free[$i(x, y), cell_dir]", 2,
     [](Matrix& m, Env& env) -> VResult {
         // Unlike the search for the first one, this keeps the two cases apart: none for a
         // position without a cell, an empty list when nothing is free.
         const std::optional<Cell> c = cell_at(m, env.arg(0));
         if (!c) return VVal();
         VVal out = VVal::vec();
         for (const auto& [dir, pos] : c->find_all_adjacent_free(m, vv2cell_dir(env.arg(1)))) {
             out.push(VVal::map2("dir", cell_dir2vv(dir), "pos", pos2vv(pos)));
         }
         return out;
     }},
    {"find_unconnected_ports", "matrix.find_unconnected_ports[$i(x, y), cell_dir]", 2,
     [](Matrix& m, Env& env) -> VResult {
         const std::optional<Cell> c = cell_at(m, env.arg(0));
         if (!c) return VVal();
         VVal out = VVal::vec();
         for (CellDir d : c->find_unconnected_ports(m, vv2cell_dir(env.arg(1)))) {
             out.push(cell_dir2vv(d));
         }
         return out;
     }},
    {"find_unused_inputs", "matrix.find_unused_inputs[node_id]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const zelv::NodeId id = vv2node_id(env.arg(0));
         VVal out = VVal::vec();
         // Inputs are numbered without gaps from 0, and the first index without a parameter ends
         // the loop: with three inputs, indexes 0 to 2 are tested and 3 stops it.
         for (size_t i = 0; auto p = id.inp_param_by_idx(i); ++i) {
             if (!m.param_input_is_used(*p)) out.push(param_id2vv(*p));
         }
         return out;
     }},
    {"get_connections", "matrix.get_connections[$i(x, y)]", 1,
     [](Matrix& m, Env& env) -> VResult { return get_connections(m, env.arg(0)); }},
    {"pop_error", "matrix.pop_error[]", 0,
     [](Matrix& m, Env&) -> VResult {
         // At most one error is given per call, and none when there is nothing to report.
         const auto e = m.pop_error();
         return e ? VVal::new_str(*e) : VVal();
     }},
    {"get_unused_instance_node_id", "matrix.get_unused_instance_node_id[node_id]", 1,
     [](Matrix& m, Env& env) -> VResult {
         const auto id = m.get_unused_instance_node_id(vv2node_id(env.arg(0)));
         return id ? node_id2vv(*id) : VVal();
     }},
};

}  // namespace

// The order matters: this file's table is searched first, then the model methods, which must be
// called before the lock is taken because some of them take it themselves and the factories work
// without it. A name found in the first table therefore hides a model method of the same name.
VResult VValMatrix::call_method(std::string_view name, Env& env) {
    const UsrMethod<Matrix>* method = find_method(kMatrixMethods, name);
    if (!method) {
        if (auto r = call_matrix_model_method(matrix_, name, env)) return std::move(*r);
    }
    auto lock = zelv::lock_for_editor(*matrix_);
    // This test comes before the one for unknown names, so while the lock cannot be had even a
    // misspelt method gives the lock error.
    if (!lock.owns_lock()) return VVal::err_msg(kCantLockMatrix);
    if (!method) return unknown_method(name);
    return method->call(matrix_->matrix, env);
}

VVal matrix2vv(MatrixRef matrix) { return VVal::new_usr(VValMatrix(std::move(matrix))); }

}  // namespace zelvora::qoapi
