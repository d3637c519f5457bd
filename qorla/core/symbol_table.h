// SymbolTable: the unit in which modules travel (native modules, the builtin tables, the
// exports of a script module). A plain value, copied when registered or imported.
#pragma once

#include <string_view>
#include <utility>

#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

struct SymbolTable {
    SymbolTable() { entries.reserve(10); }
    explicit SymbolTable(VValMap m) : entries(std::move(m)) {}

    // Interns the name; an earlier value under it is replaced.
    void set(std::string_view name, VVal value) {
        entries.insert_or_assign(s2sym(name), std::move(value));
    }
    // A native function `VResult f(Env&, size_t argc)` with its argument limits and whether it
    // accepts error values as arguments.
    template <class F>
    void fun(std::string_view name, F f, ArgLimit min_args, ArgLimit max_args, bool err_arg_ok) {
        set(name, VValFun::new_fun(std::move(f), min_args, max_args, err_arg_ok));
    }

    VValMap entries;
};

}  // namespace qorla
