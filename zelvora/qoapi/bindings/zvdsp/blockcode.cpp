#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"

#include <mutex>
#include <string>

#include "qorla/core/iter.h"
#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

namespace {

using qorla::VVal;
using zelv::BlockUserInput;

size_t arg_id(const VVal& v) { return static_cast<size_t>(static_cast<uint64_t>(v.i())); }

VVal user_input_sym(BlockUserInput u) {
    switch (u) {
        case BlockUserInput::None: return VVal();
        case BlockUserInput::Float: return VVal::new_sym("float");
        case BlockUserInput::Integer: return VVal::new_sym("integer");
        case BlockUserInput::Identifier: return VVal::new_sym("identifier");
        case BlockUserInput::Client: return VVal::new_sym("client");
    }
    return VVal();
}

BlockUserInput user_input_of(std::string_view s) {
    if (s == "float") return BlockUserInput::Float;
    if (s == "integer") return BlockUserInput::Integer;
    if (s == "identifier") return BlockUserInput::Identifier;
    if (s == "client") return BlockUserInput::Client;
    return BlockUserInput::None;
}

zelv::PortList ports_of(const VVal& v) {
    zelv::PortList ports;
    qorla::ValueIter it = v.iter();
    while (auto item = it.next()) {
        if (item->value.is_none())
            ports.emplace_back(std::nullopt);
        else
            ports.emplace_back(item->value.s_raw());
    }
    return ports;
}

struct Method {
    std::string_view name;
    size_t argc;
    std::string_view signature;
};

constexpr Method kFunMethods[] = {
    {"language", 0, "blockcode.block_language[]"},
    {"instanciate_at", 4, "blockcode.instanciate_at[area_id, $i(x, y), typ, user_input]"},
    {"recalculate_area_sizes", 0, "blockcode.recalculate_area_sizes[]"},
    {"clone_block_from_to", 6, "blockcode.clone_block_from_to[id2, x2, y2, id, x, y]"},
    {"split_block_chain_after", 4,
     "blockcode.split_block_chain_after[id, x, y, $n | insert_node_name]"},
    {"shift_port", 5, "blockcode.shift_port[id, x, y, row, is_output]"},
    {"move_block_from_to", 6, "blockcode.move_block_from_to[id2, x2, y2, id, x, y]"},
    {"remove_at", 3, "blockcode.remove_at[id, x, y]"},
    {"move_block_chain_from_to", 6, "blockcode.move_block_chain_from_to[id2, x2, y2, id, x, y]"},
};

}  // namespace

VVal VValBlockFun::from(std::shared_ptr<zelv::SharedBlockFun> fun) {
    return VVal::new_usr(VValBlockFun(std::move(fun)));
}

qorla::VResult VValBlockFun::call_method(std::string_view name, qorla::Env& env) {
    std::lock_guard lock(fun_->mutex);
    const Method* m = nullptr;
    for (const Method& k : kFunMethods)
        if (k.name == name) m = &k;
    if (!m) return unknown_method(name);
    if (env.arg_count != m->argc) return arity_panic(m->signature);

    zelv::BlockFun& f = fun_->fun;
    const auto a = [&](size_t i) { return env.arg(i); };
    const auto pos = [&](size_t i) { return a(i).i(); };
    // The engine refuses edits it cannot make and leaves the function as it was; scripts see
    // the outcome when the function's generation (and so the editor) changes.
    if (name == "language") return VVal::new_usr(VValBlockLanguage(f.block_language()));
    if (name == "instanciate_at") {
        const VVal xy = a(1);
        const VVal input = a(3);
        const std::string input_text = input.s_raw();
        (void)f.instanciate_at(
            arg_id(a(0)), xy.v_i(0), xy.v_i(1), a(2).s_raw(),
            input.is_none() ? std::nullopt : std::optional<std::string_view>(input_text));
    } else if (name == "recalculate_area_sizes") {
        f.recalculate_area_sizes();
    } else if (name == "clone_block_from_to") {
        (void)f.clone_block_from_to(arg_id(a(0)), pos(1), pos(2), arg_id(a(3)), pos(4), pos(5));
    } else if (name == "split_block_chain_after") {
        const VVal filler = a(3);
        const std::string filler_text = filler.s_raw();
        (void)f.split_block_chain_after(
            arg_id(a(0)), pos(1), pos(2),
            filler.is_none() ? std::nullopt : std::optional<std::string_view>(filler_text));
    } else if (name == "shift_port") {
        f.shift_port(arg_id(a(0)), pos(1), pos(2), static_cast<uint64_t>(a(3).i()), a(4).b());
    } else if (name == "move_block_from_to") {
        (void)f.move_block_from_to(arg_id(a(0)), pos(1), pos(2), arg_id(a(3)), pos(4), pos(5));
    } else if (name == "remove_at") {
        (void)f.remove_at(arg_id(a(0)), pos(1), pos(2));
    } else if (name == "move_block_chain_from_to") {
        (void)f.move_block_chain_from_to(arg_id(a(0)), pos(1), pos(2), arg_id(a(3)), pos(4),
                                         pos(5));
    }
    return VVal();
}

qorla::VResult VValBlockLanguage::call_method(std::string_view name, qorla::Env& env) {
    if (name == "get_type_list") {
        if (env.arg_count != 0) return arity_panic("block_code_language.get_type_list[]");
        VVal list = VVal::vec();
        for (const auto& t : lang_->get_type_list()) {
            VVal entry = VVal::map();
            (void)entry.set_key_str("category", VVal::new_str(t.category));
            (void)entry.set_key_str("name", VVal::new_str(t.name));
            (void)entry.set_key_str("user_input", user_input_sym(t.user_input));
            list.push(std::move(entry));
        }
        return list;
    }
    if (name == "define") {
        if (env.arg_count != 1) return arity_panic("block_code_language.define[block_type]");
        const VVal m = env.arg(0);
        const auto text = [&](std::string_view k) { return m.get_key(k).value_or(VVal()).s_raw(); };
        zelv::BlockType t;
        t.category = text("category");
        t.name = text("name");
        t.description = text("description");
        t.rows = static_cast<uint64_t>(m.get_key("rows").value_or(VVal()).i());
        t.area_count = static_cast<uint64_t>(m.get_key("area_count").value_or(VVal()).i());
        t.color = static_cast<uint64_t>(m.get_key("color").value_or(VVal()).i());
        t.user_input = user_input_of(text("user_input"));
        t.inputs = ports_of(m.get_key("inputs").value_or(VVal()));
        t.outputs = ports_of(m.get_key("outputs").value_or(VVal()));
        lang_->define(std::move(t));
        return VVal();
    }
    return unknown_method(name);
}

std::optional<std::shared_ptr<zelv::SharedBlockFun>> vv2block_fun(const VVal& v) {
    return qorla::with_usr_ref<VValBlockFun>(v, [](VValBlockFun& b) { return b.fun(); });
}

}  // namespace zelvora::qoapi
