// The builtin library: registration records of the builtin tables (names, bodies, argument
// limits, error-argument flags) and the collection-add runtime shared with the compiler.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace qorla {

// A builtin's body; builtins capture nothing, so a plain function is enough.
using BuiltinFn = VResult (*)(Env& env, size_t argc);

// One registration: the name as scripts see it (without the table's import prefix), the body,
// the argument limits (absent: no limit) and whether error values may be passed as arguments.
struct BuiltinDef {
    std::string_view name;
    BuiltinFn fn;
    ArgLimit min_args;
    ArgLimit max_args;
    bool err_arg_ok;
    // The same body in the frameless form (NativeFun::direct), where it has one.
    NativeFun::Direct direct = nullptr;
};

// The body of a builtin given in the frameless form F, which reads N arguments: they are read
// from the frame. A copy whose limits were lifted may be passed fewer: the missing ones read as
// none, as an absent argument does.
template <NativeFun::Direct F, size_t N>
VResult direct_body(Env& env, size_t argc) {
    const VVal* args = env.stack.data() + (env.bp - env.arg_count);
    if (argc >= N) return F(args, argc);
    std::array<VVal, N> padded;
    std::copy(args, args + argc, padded.begin());
    return F(padded.data(), argc);
}

// The registration of a builtin given in the frameless form F, which reads N arguments: its
// limits are that count.
template <NativeFun::Direct F, size_t N>
constexpr BuiltinDef direct_builtin(std::string_view name, bool err_arg_ok) {
    return {name, direct_body<F, N>, N, N, err_arg_ok, F};
}

// The core table (module `qorla`, imported with bare names), in registration order.
std::span<const BuiltinDef> core_builtins();

// A table's registrations by name: their indices sorted by name, equal names in registration
// order. Computed when the table is compiled, so that looking a name up costs nothing at start.
template <size_t N>
consteval std::array<uint16_t, N> builtins_by_name(const BuiltinDef (&defs)[N]) {
    static_assert(N <= UINT16_MAX);
    std::array<uint16_t, N> order{};
    for (size_t i = 0; i < N; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return defs[a].name < defs[b].name || (defs[a].name == defs[b].name && a < b);
    });
    return order;
}
// The core table by name (builtins_by_name).
std::span<const uint16_t> core_builtins_by_name();

// The function value of one registration: a new function object with the record's limits and
// flag, no upvalues, no locals, no position and the label none.
VVal builtin_fun(const BuiltinDef& def);

// Hands every registration to sink(Symbol name, VVal function), interning each name once.
// A symbol table fills itself this way, whatever table the records come from.
template <class Sink>
void register_builtins(std::span<const BuiltinDef> defs, Sink&& sink) {
    for (const BuiltinDef& d : defs) sink(s2sym(d.name), builtin_fun(d));
}

// The core table as a map from name to a fresh function value.
VValMap core_builtin_map();

// The runtime of the collection-add operators (`+>`, and `<+` with front set): the first
// argument of the running call is the target. A function target is called with every further
// argument (an iterator argument with each value it yields); otherwise VVal::add. With no
// argument the target reads as none, which is no collection.
VResult collection_add(Env& env, size_t argc, bool front);
// The function value the compiler gives the operators `+>` (front false) and `<+` used as
// values: collection_add with any number of arguments, error arguments included.
VVal collection_add_fun(bool front);

}  // namespace qorla
