// Conversions between the patch grid's engine types and their script forms.
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"

#include <algorithm>
#include <string>
#include <variant>

#include "zelvora/qoapi/bindings/iter_values.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/atom.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelv::Cell;
using zelv::CellDir;
using zelv::CellPos;

// Translates grid positions, cells, directions, chains and matrix errors between engine types and
// script values. The readers have no error result: what they can't use falls back to a default or
// is skipped. Edge numbers join both directions of the cell conversion: 0 to 2 are outputs, 3 to 5
// inputs, and the index in the ports list is the edge itself. Positions are cast from signed to
// unsigned, so -1 turns into the largest size_t and fails a bounds check like any index that is
// too large.
CellPos vv2pos(const VVal& v) {
    return {static_cast<size_t>(v.v_(0).i()), static_cast<size_t>(v.v_(1).i())};
}

VVal pos2vv(CellPos p) { return VVal::ivec2(static_cast<int64_t>(p.x), static_cast<int64_t>(p.y)); }

VVal cell_port2vval(const Cell& cell, uint8_t edge) {
    const std::optional<uint8_t> idx = cell.local_port_idx(CellDir::from(edge));
    if (!idx) return VVal();
    std::optional<std::string_view> name;
    // The same index means different ports on the two sides, so the edge decides whether it is
    // looked up among the outputs or the inputs.
    if (edge <= 2) {
        name = cell.node_id.out_name_by_idx(*idx);
    } else if (auto p = cell.node_id.inp_param_by_idx(*idx)) {
        name = p->name();
    }
    // The integer is for display: read back by vv2cell it is taken as a port name and normally
    // finds nothing.
    return name ? VVal::new_str(*name) : VVal::new_int(*idx);
}

VVal cell2vval(const Cell& cell) {
    VVal ports = VVal::vec();
    for (uint8_t edge = 0; edge < 6; ++edge) ports.push(cell_port2vval(cell, edge));
    VVal m = VVal::map();
    (void)m.set_key_str("node_id", node_id2vv(cell.node_id));
    (void)m.set_key_str("pos", pos2vv(cell.pos()));
    (void)m.set_key_str("ports", ports);
    return m;
}

namespace {

void cell_set_port(Cell& cell, const VVal& entry, uint8_t edge) {
    if (entry.is_none()) return;
    // Strings, symbols and integers all become text here, so an integer 0 is looked up as the name
    // "0" and not as an index.
    const std::string name = entry.s_raw();
    const std::optional<size_t> idx = edge >= 3 ? cell.node_id.inp(name) : cell.node_id.out(name);
    // The cell takes the index as one byte. A larger one would wrap round to another port, so it
    // is skipped.
    if (idx && *idx <= 255) cell.set_io_dir(CellDir::from(edge), static_cast<uint8_t>(*idx));
}

}  // namespace

Cell vv2cell(const VVal& v) {
    const zelv::NodeId id = vv2node_id(v.v_k("node_id"));
    const VVal pos = v.v_k("pos");
    // Just the low 8 bits survive: x = 258 becomes 2 and x = -1 becomes 255. Range checks against
    // a grid therefore belong before this conversion, on the position from vv2pos.
    Cell cell = Cell::empty_at(id, static_cast<uint8_t>(pos.v_(0).i() & 0xff),
                               static_cast<uint8_t>(pos.v_(1).i() & 0xff));
    const VVal ports = v.v_k("ports");
    for (uint8_t edge = 0; edge < 6; ++edge) cell_set_port(cell, ports.v_(edge), edge);
    return cell;
}

// Each direction has two accepted spellings, all lower or all upper case, so "Tl" gives C. A
// VValCellDir gives C as well, since its text is the printed form; use vv2cell_dir_or_usr where
// one may arrive.
CellDir vv2cell_dir(const VVal& v) {
    if (v.is_none()) return CellDir::C;
    const std::string text = v.s_raw();
    if (text == "t" || text == "T") return CellDir::T;
    if (text == "b" || text == "B") return CellDir::B;
    if (text == "tl" || text == "TL") return CellDir::TL;
    if (text == "bl" || text == "BL") return CellDir::BL;
    if (text == "tr" || text == "TR") return CellDir::TR;
    if (text == "br" || text == "BR") return CellDir::BR;
    return CellDir::C;
}

CellDir vv2cell_dir_or_usr(const VVal& v) {
    // The optional is empty when v holds no VValCellDir, and then its text decides.
    if (auto d = qorla::with_usr_ref<VValCellDir>(v, [](VValCellDir& w) { return w.dir(); })) {
        return *d;
    }
    return vv2cell_dir(v);
}

namespace {

// A row holds the method name, the usage text for the wrong-count panic, the argument count and
// the function. C has edge number 6 and so counts as an input but not as an output.
const UsrMethod<VValCellDir> kDirMethods[] = {
    {"flip", "cell_dir.flip[]", 0,
     [](VValCellDir& d, Env&) -> VResult { return cell_dir2vv(d.dir().flip()); }},
    {"as_edge", "cell_dir.as_edge[]", 0,
     [](VValCellDir& d, Env&) -> VResult { return VVal::new_int(d.dir().as_u8()); }},
    {"is_input", "cell_dir.is_input[]", 0,
     [](VValCellDir& d, Env&) -> VResult { return VVal::new_bol(d.dir().as_u8() > 2); }},
    {"is_output", "cell_dir.is_output[]", 0,
     [](VValCellDir& d, Env&) -> VResult { return VVal::new_bol(d.dir().is_output()); }},
    {"offs_pos", "cell_dir.offs_pos[$i(x, y)]", 1,
     [](VValCellDir& d, Env& env) -> VResult {
         // A step off the top or left has no position and gives none: T from $i(3, 0) would need
         // row -1.
         auto p = d.dir().offs_pos(vv2pos(env.arg(0)));
         return p ? pos2vv(*p) : VVal();
     }},
};

VVal output_name(const std::pair<zelv::NodeId, uint8_t>& out) {
    auto name = out.first.out_name_by_idx(out.second);
    return name ? VVal::new_str(*name) : VVal::new_int(out.second);
}

VVal error_value(VVal payload) { return VVal::new_err(std::move(payload), qorla::SynPos::empty()); }

}  // namespace

std::string VValCellDir::s() const { return "$<CellDir::" + std::string(dir_.name()) + ">"; }

VResult VValCellDir::call_method(std::string_view name, Env& env) {
    return dispatch_method(kDirMethods, *this, name, env);
}

VVal cell_dir2vv(CellDir dir) { return VVal::new_usr(VValCellDir(dir)); }

VVal matrix_error2vval_err(const zelv::MatrixError& e) {
    using E = zelv::MatrixError;
    return std::visit(
        [](const auto& v) -> VVal {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, E::CycleDetected>) {
                return error_value(VVal::new_sym("cycle-detected"));
            } else if constexpr (std::is_same_v<T, E::DuplicatedInput>) {
                return error_value(VVal::vec3(VVal::new_sym("duplicated-input"),
                                              output_name(v.output1), output_name(v.output2)));
            } else if constexpr (std::is_same_v<T, E::NonEmptyCell>) {
                return error_value(
                    VVal::new_pair(VVal::new_sym("non-empty-cell"), cell2vval(v.cell)));
            } else if constexpr (std::is_same_v<T, E::PosOutOfRange>) {
                return error_value(VVal::new_sym("pos-out-of-range"));
            } else {
                // This branch catches whatever the others don't. A new kind of failure would
                // compile without a branch of its own and be reported as too many nodes.
                return error_value(VVal::new_sym("too-many-nodes"));
            }
        },
        e.v);
}

VVal matrix_result2vv(const zelv::MatrixResult& r) {
    return r ? VVal::new_bol(true) : matrix_error2vval_err(r.error());
}

zelv::MatrixCellChain vv2cell_chain(CellDir dir, const VVal& chain_map) {
    zelv::MatrixCellChain chain(dir);
    for_each_item(chain_map.v_k("chain"), kMaxChainLinks, [&](const VVal& l) {
        const std::string node = l.v_(0).s_raw();
        // The length decides what the second element means: in $[:sin, :sig] it is an output, but
        // with a third element, even none, it is an input, as in $[:out, :ch1, $n].
        const size_t len = l.len();
        if (len == 1) {
            chain.node(node);
        } else if (len == 2) {
            chain.node_out(node, l.v_(1).s_raw());
        } else if (l.v_(2).is_none()) {
            chain.node_inp(node, l.v_(1).s_raw());
        } else {
            chain.node_io(node, l.v_(1).s_raw(), l.v_(2).s_raw());
        }
    });
    // Entries past the last link give their values to the last link (the chain itself would
    // drop them).
    const size_t last = chain.links().empty() ? 0 : chain.links().size() - 1;
    // Counts params entries, including none ones, so $[$n, $[:gain => 0.5]] reaches the second
    // link.
    size_t link = 0;
    for_each_item(chain_map.v_k("params"), kMaxChainLinks, [&](const VVal& values) {
        // With one link, last is 0 and a third entry gives min(2, 0) = 0, the first link. An empty
        // chain also uses 0, which avoids subtracting 1 from a size of 0.
        chain.params_for_idx(std::min(link++, last));
        if (values.is_none()) return;
        for_each_item(values, kMaxChainLinks, [&](const VVal& entry) {
            const std::string name = entry.v_(0).s_raw();
            const VVal value = entry.v_(1);
            // The number's type matters: 0.5 is a denormalised parameter value, while an integer
            // such as 0 for neg_att goes in as an atom.
            if (value.is_flt()) {
                chain.set_denorm(name, static_cast<float>(value.flt()));
            } else {
                chain.set_atom(name, vv2atom(value));
            }
        });
    });
    return chain;
}

}  // namespace zelvora::qoapi
