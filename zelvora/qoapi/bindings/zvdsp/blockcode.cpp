/*
 * Method tables through which scripts edit a block function and read or extend its block language,
 * with the conversions between script values and the engine's types. A call on a VValBlockFun
 * locks the shared function, then dispatch_method looks the name up in kFunMethods and runs the
 * handler, which reads its arguments by position from env. The language method hands out a
 * VValBlockLanguage, whose calls go through kLanguageMethods in the same way. Editing handlers
 * give none whether or not the engine made the edit, so a script learns nothing from the return
 * value.
 */
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"

#include <mutex>
#include <string>

#include "qorla/core/iter.h"
#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

namespace {

using qorla::VVal;
using zelv::BlockUserInput;

// A negative script number wraps to a huge id instead of being refused here: -1 becomes the
// largest size_t.
size_t arg_id(const VVal& v) { return static_cast<size_t>(static_cast<uint64_t>(v.i())); }

// Counterpart of user_input_of, used when types are listed. The switch has no default, so a
// compiler can warn when an enumerator is added; the return after it covers values outside the
// enumerators.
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

// The match is exact and case-sensitive, and other text gives None without an error. A new kind
// must be added both here and in user_input_sym, or a type would be listed differently from how it
// was defined.
BlockUserInput user_input_of(std::string_view s) {
    if (s == "float") return BlockUserInput::Float;
    if (s == "integer") return BlockUserInput::Integer;
    if (s == "identifier") return BlockUserInput::Identifier;
    if (s == "client") return BlockUserInput::Client;
    return BlockUserInput::None;
}

// Keeps the order of the items. A none item still takes up a port position, as nullopt: $["a", $n]
// gives two ports, "a" and an empty one, so later ports keep their row.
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

using qorla::Env;
using qorla::VResult;
using zelv::BlockFun;

// The result is a view into `text`, so that string must live until the engine call has used it;
// the handlers keep it in a local. None is decided by `v`, not by the text, so an empty script
// string still counts as given.
std::optional<std::string_view> opt_text(const VVal& v, const std::string& text) {
    return v.is_none() ? std::nullopt : std::optional<std::string_view>(text);
}

size_t id_at(Env& env, size_t i) { return arg_id(env.arg(i)); }
// Positions stay signed, unlike ids, so a negative coordinate reaches the engine as a negative
// number.
int64_t pos_at(Env& env, size_t i) { return env.arg(i).i(); }

// The engine refuses edits it cannot make and leaves the function as it was; scripts see the
// outcome when the function's generation (and so the editor) changes.
constexpr UsrMethod<BlockFun> kFunMethods[] = {
    {"language", "blockcode.block_language[]", 0,
     [](BlockFun& f, Env&) -> VResult {
         return VVal::new_usr(VValBlockLanguage(f.block_language()));
     }},
    {"instanciate_at", "blockcode.instanciate_at[area_id, $i(x, y), typ, user_input]", 4,
     [](BlockFun& f, Env& env) -> VResult {
         // The position is one pair argument, so four arguments carry five values: id, x and y
         // from the pair, type name and user input.
         const VVal xy = env.arg(1);
         const VVal input = env.arg(3);
         const std::string input_text = input.s_raw();
         (void)f.instantiate_at(id_at(env, 0), xy.v_i(0), xy.v_i(1), env.arg(2).s_raw(),
                                opt_text(input, input_text));
         return VVal();
     }},
    {"recalculate_area_sizes", "blockcode.recalculate_area_sizes[]", 0,
     [](BlockFun& f, Env&) -> VResult {
         f.recalculate_area_sizes();
         return VVal();
     }},
    {"clone_block_from_to", "blockcode.clone_block_from_to[id2, x2, y2, id, x, y]", 6,
     [](BlockFun& f, Env& env) -> VResult {
         (void)f.clone_block_from_to(id_at(env, 0), pos_at(env, 1), pos_at(env, 2), id_at(env, 3),
                                     pos_at(env, 4), pos_at(env, 5));
         // The first triple is the source and the second the target, for cloning as for moving:
         // arguments 0 3 2 0 6 6 put a copy of the block at (3, 2) on (6, 6) of area 0.
         return VVal();
     }},
    {"split_block_chain_after",
     "blockcode.split_block_chain_after[id, x, y, $n | insert_node_name]", 4,
     [](BlockFun& f, Env& env) -> VResult {
         // None means that no node name is passed on; other values are taken as the name of the
         // node to insert.
         const VVal filler = env.arg(3);
         const std::string filler_text = filler.s_raw();
         (void)f.split_block_chain_after(id_at(env, 0), pos_at(env, 1), pos_at(env, 2),
                                         opt_text(filler, filler_text));
         return VVal();
     }},
    {"shift_port", "blockcode.shift_port[id, x, y, row, is_output]", 5,
     [](BlockFun& f, Env& env) -> VResult {
         f.shift_port(id_at(env, 0), pos_at(env, 1), pos_at(env, 2),
                      static_cast<uint64_t>(env.arg(3).i()), env.arg(4).b());
         return VVal();
     }},
    {"move_block_from_to", "blockcode.move_block_from_to[id2, x2, y2, id, x, y]", 6,
     [](BlockFun& f, Env& env) -> VResult {
         (void)f.move_block_from_to(id_at(env, 0), pos_at(env, 1), pos_at(env, 2), id_at(env, 3),
                                    pos_at(env, 4), pos_at(env, 5));
         return VVal();
     }},
    {"remove_at", "blockcode.remove_at[id, x, y]", 3,
     [](BlockFun& f, Env& env) -> VResult {
         (void)f.remove_at(id_at(env, 0), pos_at(env, 1), pos_at(env, 2));
         return VVal();
     }},
    {"move_block_chain_from_to", "blockcode.move_block_chain_from_to[id2, x2, y2, id, x, y]", 6,
     [](BlockFun& f, Env& env) -> VResult {
         (void)f.move_block_chain_from_to(id_at(env, 0), pos_at(env, 1), pos_at(env, 2),
                                          id_at(env, 3), pos_at(env, 4), pos_at(env, 5));
         return VVal();
     }},
};

constexpr UsrMethod<zelv::BlockLanguage> kLanguageMethods[] = {
    {"get_type_list", "block_code_language.get_type_list[]", 0,
     [](zelv::BlockLanguage& lang, Env&) -> VResult {
         VVal list = VVal::vec();
         for (const auto& t : lang.get_type_list()) {
             // An entry carries just three of the fields that define accepts; rows, ports, colour
             // and description cannot be read back through this list.
             VVal entry = VVal::map();
             (void)entry.set_key_str("category", VVal::new_str(t.category));
             (void)entry.set_key_str("name", VVal::new_str(t.name));
             (void)entry.set_key_str("user_input", user_input_sym(t.user_input));
             list.push(std::move(entry));
         }
         return list;
     }},
    {"define", "block_code_language.define[block_type]", 1,
     [](zelv::BlockLanguage& lang, Env& env) -> VResult {
         const VVal m = env.arg(0);
         // A missing key is read as none, and the field takes whatever none converts to. An
         // incomplete map is therefore not refused here, for instance one without area_count or
         // color.
         const auto text = [&](std::string_view k) {
             return m.get_key(k).value_or(VVal()).s_raw();
         };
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
         lang.define(std::move(t));
         return VVal();
     }},
};

}  // namespace

// The script value shares ownership of the function, so the function stays alive as long as a
// script holds the handle.
VVal VValBlockFun::from(std::shared_ptr<zelv::SharedBlockFun> fun) {
    return VVal::new_usr(VValBlockFun(std::move(fun)));
}

qorla::VResult VValBlockFun::call_method(std::string_view name, qorla::Env& env) {
    // Held until the handler has returned, so each edit is complete before another holder of the
    // mutex sees the function. Handlers rely on this lock and must not take it again.
    std::lock_guard lock(fun_->mutex);
    return dispatch_method(kFunMethods, fun_->fun, name, env);
}

qorla::VResult VValBlockLanguage::call_method(std::string_view name, qorla::Env& env) {
    return dispatch_method(kLanguageMethods, *lang_, name, env);
}

// Gives a further shared reference if the value is a block function handle, and nullopt for other
// values such as an integer. No lock is taken, so the caller must hold fun->mutex before touching
// the function inside.
std::optional<std::shared_ptr<zelv::SharedBlockFun>> vv2block_fun(const VVal& v) {
    return qorla::with_usr_ref<VValBlockFun>(v, [](VValBlockFun& b) { return b.fun(); });
}

}  // namespace zelvora::qoapi
