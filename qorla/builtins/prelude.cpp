// The core builtin table: every core name with its body, argument limits and error-argument
// flag, in registration order. The std table will be a second array of the same records.
#include "qorla/builtins/prelude.h"

#include "qorla/builtins/prelude_core.h"

namespace qorla {

namespace {

// As a maximum, any number of arguments from the minimum up; as a minimum, no lower limit either.
constexpr ArgLimit no = std::nullopt;
// Named so that the last column of the table reads at a glance: whether the function takes an
// error value as an argument.
constexpr bool err_ok = true;
constexpr bool no_err = false;

// A row gives the name, the body, the least and most arguments and the error flag. "+" takes one
// or more, "pick" exactly three, "_?" one or two. Functions that examine or handle errors, such as
// "is_err", "unwrap" and "==", need err_ok, since an error value is a normal argument to them.
// Rows made by direct_builtin name their function and its argument count as template arguments.
constexpr BuiltinDef kCore[] = {
    // Operators.
    {"+", core::add, 1, no, no_err},
    {"-", core::sub, 1, no, no_err},
    {"*", core::mul, 2, no, no_err},
    {"/", core::div, 2, no, no_err},
    {"%", core::mod, 2, no, no_err},
    {"<", core::lt, 2, 2, no_err},
    {">", core::gt, 2, 2, no_err},
    {"<=", core::le, 2, 2, no_err},
    {">=", core::ge, 2, 2, no_err},
    {"==", core::eq, 2, 2, err_ok},
    {"!=", core::ne, 2, 2, err_ok},
    {"&|", core::bit_or, 2, 2, no_err},
    {"&", core::bit_and, 2, 2, no_err},
    {"&^", core::bit_xor, 2, 2, no_err},
    {"<<", core::shl, 2, 2, no_err},
    {">>", core::shr, 2, 2, no_err},
    {"^", core::pow, 2, 2, no_err},
    {"//", core::some_or, 2, 2, err_ok},
    {"/?", core::ext_some_or, 2, 2, err_ok},
    {"/$n", core::none_or, 2, 2, err_ok},
    {"/$o", core::opt_or, 2, 2, err_ok},
    {"/$e", core::err_or, 2, 2, err_ok},
    {"+>", core::col_add_back, no, no, no_err},
    {"<+", core::col_add_front, no, no, no_err},
    // Logic and control.
    {"not", core::not_, 1, 1, no_err},
    {"panic", core::panic, 1, 1, err_ok},
    {"block", core::block, 1, 2, no_err},
    {"_?", core::err_return, 1, 2, err_ok},
    {"unwrap_err", core::unwrap_err, 1, 1, err_ok},
    {"unwrap", core::unwrap, 1, 1, err_ok},
    {"on_error", core::on_error, 2, 2, err_ok},
    {"return", core::return_, 1, 2, err_ok},
    {"break", core::break_, 0, 1, err_ok},
    {"next", core::next, 0, 0, no_err},
    {"pick", core::pick, 3, 3, no_err},
    // Numeric vectors.
    {"ivec", core::ivec, 1, 1, no_err},
    {"ivec2", core::ivec2, 1, 1, no_err},
    {"ivec3", core::ivec3, 1, 1, no_err},
    {"ivec4", core::ivec4, 1, 1, no_err},
    {"fvec", core::fvec, 1, 1, no_err},
    {"fvec2", core::fvec2, 1, 1, no_err},
    {"fvec3", core::fvec3, 1, 1, no_err},
    {"fvec4", core::fvec4, 1, 1, no_err},
    {"is_nvec", core::is_nvec, 1, 1, no_err},
    {"is_ivec", core::is_ivec, 1, 1, no_err},
    {"is_fvec", core::is_fvec, 1, 1, no_err},
    {"nvec_len", core::nvec_len, 1, 1, no_err},
    // Conversions.
    {"bool", core::to_bool, 1, 1, err_ok},
    direct_builtin<core::float_of, 1>("float", no_err),
    direct_builtin<core::int_of, 1>("int", no_err),
    {"char", core::to_char, 1, 1, no_err},
    {"byte", core::to_byte, 1, 1, no_err},
    {"str", core::to_str, 1, 1, no_err},
    {"sym", core::to_sym, 1, 1, no_err},
    // Kind tests.
    {"is_some", core::is_some, 1, 1, err_ok},
    {"is_none", core::is_none, 1, 1, err_ok},
    {"is_err", core::is_err, 1, 1, err_ok},
    {"is_map", core::is_map, 1, 1, err_ok},
    {"is_vec", core::is_vec, 1, 1, err_ok},
    {"is_fun", core::is_fun, 1, 1, err_ok},
    {"is_str", core::is_str, 1, 1, err_ok},
    {"is_wref", core::is_wref, 1, 1, err_ok},
    {"is_ref", core::is_ref, 1, 1, err_ok},
    {"is_bool", core::is_bool, 1, 1, err_ok},
    {"is_bytes", core::is_bytes, 1, 1, err_ok},
    {"is_sym", core::is_sym, 1, 1, err_ok},
    {"is_float", core::is_float, 1, 1, err_ok},
    {"is_pair", core::is_pair, 1, 1, err_ok},
    {"is_optional", core::is_optional, 1, 1, err_ok},
    {"is_iter", core::is_iter, 1, 1, err_ok},
    {"is_int", core::is_int, 1, 1, err_ok},
    {"is_char", core::is_char, 1, 1, err_ok},
    {"is_byte", core::is_byte, 1, 1, err_ok},
    // Values.
    direct_builtin<core::len_of, 1>("len", no_err),
    {"type", core::type, 1, 1, err_ok},
    {"cons", core::cons, 2, 2, err_ok},
    // Iteration.
    {"filter", core::filter, 2, 2, no_err},
    {"map", core::map, 2, 2, no_err},
    {"for", core::for_, 2, 2, no_err},
    {"range", core::range, 4, 4, no_err},
};

}  // namespace

// The span views a constant array of static storage, so callers may keep it.
std::span<const BuiltinDef> core_builtins() { return kCore; }

std::span<const uint16_t> core_builtins_by_name() {
    // Computed at compile time from kCore, so a row added there needs no second list kept in step.
    // It must be static, because the span returned outlives the call.
    static constexpr auto kByName = builtins_by_name(kCore);
    return kByName;
}

// Turns a table row into a callable value: the general form is built first, and a row with a
// direct form then has that added to the same function.
VVal builtin_fun(const BuiltinDef& def) {
    VVal f = VValFun::new_fun(def.fn, def.min_args, def.max_args, def.err_arg_ok);
    if (def.direct) {
        // The function was made just above and nobody else holds it yet, so its native part can
        // still be changed.
        NativeFun& n = *f.fun().native;
        n.direct = def.direct;
        // The count the frameless form reads: the registration's limit.
        n.direct_argc = def.max_args.value_or(0);
    }
    return f;
}

// Builds a new map with new function values on every call, so a caller can change its copy without
// touching another's.
VValMap core_builtin_map() {
    VValMap m;
    // Room for the whole table at once, which spares the map from growing while it is filled.
    m.reserve(std::size(kCore));
    register_builtins(core_builtins(), [&](Symbol name, VVal fun) {
        // If two rows had the same name, the later one would win. Name and function arrive by
        // value and are moved in.
        m.insert_or_assign(std::move(name), std::move(fun));
    });
    return m;
}

}  // namespace qorla
