// Where a compiled variable lives: no storage, an upvalue, a local slot, a global cell or a
// constant. Function objects keep one per captured value.
#pragma once

#include <cstddef>
#include <string>

#include "qorla/core/vval.h"

namespace qorla {

struct VarPos {
    enum class Kind : uint8_t { NoPos, UpValue, Local, Global, Const };

    static VarPos no_pos() { return {Kind::NoPos, 0, {}}; }
    static VarPos up_value(size_t i) { return {Kind::UpValue, i, {}}; }
    static VarPos local(size_t i) { return {Kind::Local, i, {}}; }
    // The global variable's shared cell: a strong reference value.
    static VarPos global(VVal cell) { return {Kind::Global, 0, std::move(cell)}; }
    static VarPos constant(VVal v) { return {Kind::Const, 0, std::move(v)}; }

    // "NoPos", "UpValue(3)", "Local(0)", "Global(<debug form>)", "Const(<debug form>)".
    std::string to_string() const;

    Kind kind;
    size_t idx;  // UpValue, Local
    VVal val;    // Global, Const
};

}  // namespace qorla
