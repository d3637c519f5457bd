// The "node_id" module: node types, categories, ports and parameters of the catalogue.
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qorla/runtime/env.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvora/qoapi/bindings/zvdsp/node_info.h"
#include "zelvora/qoapi/bindings/zvdsp/param.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::SymbolTable;
using qorla::VResult;
using qorla::VVal;

// Name arguments pass through here, so scripts can write a symbol or a string, `:sin` or `"sin"`,
// for the same name.
std::string vv_text(const VVal& v) { return v.s_raw(); }

VVal node_id2vv(zelv::NodeId id) {
    return VVal::new_pair(VVal::new_str(id.name()),
                          VVal::new_int(static_cast<int64_t>(id.instance())));
}

// Parses the type name first and then sets the instance on it. An unknown name has already become
// Nop by then, which keeps no instance: `$p(:nope, 3)` reads back with instance 0.
zelv::NodeId vv2node_id(const VVal& v) {
    const zelv::NodeId type = zelv::NodeId::from_str(vv_text(v.v_(0)));
    // A negative instance wraps round in the cast to size_t, and to_instance keeps the low 8 bits:
    // -1 ends as 255, and 300 as 300 - 256 = 44.
    return type.to_instance(static_cast<size_t>(v.v_(1).i()));
}

namespace {

// Indexed by the numeric value of zelv::UICategory, so the order must follow that enum. Entry 0,
// "none", has a special place: the id map below leaves it out by starting at 1.
constexpr std::array<std::string_view, 7> kCategoryNames = {"none",   "Osc",  "Mod",   "NtoM",
                                                            "Signal", "Ctrl", "IOUtil"};

std::string_view category_name(zelv::UICategory cat) {
    return kCategoryNames[static_cast<size_t>(cat)];
}

// An index argument, none when it is negative (no port or parameter has such an index).
std::optional<size_t> index_arg(const VVal& v) {
    const int64_t i = v.i();
    // The test comes before the cast, since -1 as a size_t would be the largest index there is.
    if (i < 0) return std::nullopt;
    return static_cast<size_t>(i);
}

// A default VVal is the script's none (`$n`), which is how the opt_ helpers report a failed
// lookup.
VVal opt_param(const std::optional<zelv::ParamId>& p) { return p ? param_id2vv(*p) : VVal(); }

VVal opt_index(std::optional<size_t> i) {
    return i ? VVal::new_int(static_cast<int64_t>(*i)) : VVal();
}

VVal opt_name(std::optional<std::string_view> s) { return s ? VVal::new_str(*s) : VVal(); }

// Passes `argc` as both the least and the greatest argument count. The engine then refuses a call
// with any other count, so the functions below read their arguments without checking that they are
// there.
template <class F>
void fun(SymbolTable& st, std::string_view name, size_t argc, F f) {
    st.fun(name, std::move(f), argc, argc, false);
}

}  // namespace

SymbolTable setup_node_id_module() {
    SymbolTable st;
    fun(st, "list_all", 0, [](Env&, size_t) -> VResult {
        VVal out = VVal::vec();
        for (zelv::NodeId id : zelv::node_type_list()) out.push(VVal::new_str(id.name()));
        return out;
    });
    fun(st, "ui_category_list", 0, [](Env&, size_t) -> VResult {
        VVal out = VVal::vec();
        // The loop index doubles as the enum value, which pairs each name with its category's
        // default colour index, as in `$p(:none,17)`.
        for (size_t c = 0; c < kCategoryNames.size(); ++c) {
            const auto cat = static_cast<zelv::UICategory>(c);
            out.push(VVal::new_pair(VVal::new_sym(kCategoryNames[c]),
                                    VVal::new_int(zelv::default_color_idx(cat))));
        }
        return out;
    });
    fun(st, "ui_category_node_id_map", 0, [](Env&, size_t) -> VResult {
        VVal out = VVal::map();
        // Starts at 1 to leave out "none", so the map has 6 keys for the 7 categories.
        for (size_t c = 1; c < kCategoryNames.size(); ++c) {
            VVal ids = VVal::vec();
            // The callback fills `ids` by reference, so the ids are collected before the vector
            // goes into the map.
            zelv::get_node_ids(static_cast<zelv::UICategory>(c), 0,
                               [&](zelv::NodeId id) { ids.push(node_id2vv(id)); });
            (void)out.set_key_str(kCategoryNames[c], ids);
        }
        return out;
    });
    fun(st, "ui_category", 1, [](Env& env, size_t) -> VResult {
        return VVal::new_sym(category_name(vv2node_id(env.arg(0)).ui_category()));
    });
    fun(st, "instance", 1, [](Env& env, size_t) -> VResult {
        return VVal::new_int(static_cast<int64_t>(vv2node_id(env.arg(0)).instance()));
    });
    fun(st, "name", 1,
        [](Env& env, size_t) -> VResult { return VVal::new_str(vv2node_id(env.arg(0)).name()); });
    fun(st, "label", 1,
        [](Env& env, size_t) -> VResult { return VVal::new_str(vv2node_id(env.arg(0)).label()); });

    // One shared info value per node type: every instance's lookup gives the same value.
    auto cache = std::make_shared<std::unordered_map<std::string, VVal>>();
    // Keyed by the type name without the instance, so `$p(:sin, 3)` and `$p(:sin, 0)` both find
    // the entry "sin".
    for (zelv::NodeId id : zelv::node_type_list()) {
        auto info = std::make_shared<const zelv::NodeInfo>(zelv::NodeInfo::from_node_id(id));
        cache->emplace(std::string(id.name()), VVal::new_usr(VValNodeInfo(std::move(info), id)));
    }
    // The function holds its own shared_ptr to the cache, which keeps the cache alive after this
    // setup returns.
    fun(st, "info", 1, [cache](Env& env, size_t) -> VResult {
        const zelv::NodeId id = vv2node_id(env.arg(0));
        // Unknown names arrive here as Nop too, so both `:nop` and `:nope` give none.
        if (id.is_nop()) return VVal();
        auto it = cache->find(std::string(id.name()));
        return it == cache->end() ? VVal() : it->second;
    });

    // Compares the types and ignores the instances: sin 1 equals sin 4, while sin 1 differs from
    // amp 1.
    fun(st, "eq_variant", 2, [](Env& env, size_t) -> VResult {
        return VVal::new_bol(vv2node_id(env.arg(0)).eq_variant(vv2node_id(env.arg(1))));
    });
    fun(st, "param_by_idx", 2, [](Env& env, size_t) -> VResult {
        auto idx = index_arg(env.arg(1));
        if (!idx) return VVal();
        return opt_param(vv2node_id(env.arg(0)).param_by_idx(*idx));
    });
    fun(st, "inp_param", 2, [](Env& env, size_t) -> VResult {
        return opt_param(vv2node_id(env.arg(0)).inp_param(vv_text(env.arg(1))));
    });
    fun(st, "param_list", 1, [](Env& env, size_t) -> VResult {
        const zelv::NodeId id = vv2node_id(env.arg(0));
        VVal atoms = VVal::vec();
        // Both loops stop at the first index without a parameter. For amp they collect one atom,
        // "neg_att", and three inputs.
        for (size_t i = 0; auto p = id.atom_param_by_idx(i); ++i) atoms.push(param_id2vv(*p));
        VVal inputs = VVal::vec();
        for (size_t i = 0; auto p = id.inp_param_by_idx(i); ++i) inputs.push(param_id2vv(*p));
        return VVal::map2("atoms", atoms, "inputs", inputs);
    });
    fun(st, "out_list", 1, [](Env& env, size_t) -> VResult {
        const zelv::NodeId id = vv2node_id(env.arg(0));
        VVal out = VVal::vec();
        for (size_t i = 0; auto name = id.out_name_by_idx(i); ++i) {
            out.push(VVal::new_pair(VVal::new_int(static_cast<int64_t>(i)), VVal::new_str(*name)));
        }
        return out;
    });
    // Searches the inputs alone; a setting such as amp's "neg_att" gives none here, though
    // `inp_param` finds it.
    fun(st, "inp_name2idx", 2, [](Env& env, size_t) -> VResult {
        return opt_index(vv2node_id(env.arg(0)).inp(vv_text(env.arg(1))));
    });
    fun(st, "out_name2idx", 2, [](Env& env, size_t) -> VResult {
        return opt_index(vv2node_id(env.arg(0)).out(vv_text(env.arg(1))));
    });
    fun(st, "inp_idx2name", 2, [](Env& env, size_t) -> VResult {
        auto idx = index_arg(env.arg(1));
        // Port indices end at 255: 257 on amp gives none, not the "gain" that its low 8 bits, 1,
        // would name.
        if (!idx || *idx > 255) return VVal();
        return opt_name(vv2node_id(env.arg(0)).inp_name_by_idx(*idx));
    });
    fun(st, "out_idx2name", 2, [](Env& env, size_t) -> VResult {
        auto idx = index_arg(env.arg(1));
        if (!idx || *idx > 255) return VVal();
        return opt_name(vv2node_id(env.arg(0)).out_name_by_idx(*idx));
    });
    fun(st, "get_random", 2, [](Env& env, size_t) -> VResult {
        // Clamped while still signed, so that -5 becomes 0 and not a huge size_t; a count of
        // 1000000000000 becomes 256.
        const int64_t count = std::clamp<int64_t>(env.arg(0).i(), 0, kMaxRandomNodeIds);
        // Any other text, such as `:x`, asks for the unfiltered draw and is no error.
        const bool only_useful = env.arg(1).s_raw() == "only_useful";
        VVal out = VVal::vec();
        for (zelv::NodeId id : zelv::get_rand_node_id(static_cast<size_t>(count), only_useful)) {
            out.push(node_id2vv(id));
        }
        return out;
    });
    return st;
}

}  // namespace zelvora::qoapi
