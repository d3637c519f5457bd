// Diagnostic texts of the JIT's errors.
#include "sorvix_dsp_jit/jit_compile_error.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace sorvix::jit {

// One generic lambda serves every alternative: the if constexpr chain picks the branch by decayed
// type at compile time. Names and texts pass through debug_quoted, so quotes inside a payload come
// out escaped; indices and uids print as plain numbers.
std::string JITCompileError::diagnostic() const {
    using E = JITCompileError;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::UndefinedVariable>) {
                return "UndefinedVariable(" + zv::debug_quoted(e.name) + ")";
            } else if constexpr (std::is_same_v<T, E::UnknownTable>) {
                return fmt::format("UnknownTable({})", e.index);
            } else if constexpr (std::is_same_v<T, E::InvalidReturnValueAccess>) {
                return "InvalidReturnValueAccess(" + zv::debug_quoted(e.name) + ")";
            } else if constexpr (std::is_same_v<T, E::DeclareTopFunError>) {
                return "DeclareTopFunError(" + zv::debug_quoted(e.text) + ")";
            } else if constexpr (std::is_same_v<T, E::DefineTopFunError>) {
                return "DefineTopFunError(" + zv::debug_quoted(e.text) + ")";
            } else if constexpr (std::is_same_v<T, E::UndefinedDSPNode>) {
                return "UndefinedDSPNode(" + zv::debug_quoted(e.name) + ")";
            } else if constexpr (std::is_same_v<T, E::UnknownBuffer>) {
                return fmt::format("UnknownBuffer({})", e.index);
            } else if constexpr (std::is_same_v<T, E::NoValueBufferWrite>) {
                return fmt::format("NoValueBufferWrite({})", e.index);
            } else if constexpr (std::is_same_v<T, E::NotEnoughArgsInCall>) {
                // The uid follows the name, so a call of sin with uid 42 and too few arguments
                // reads NotEnoughArgsInCall("sin", 42).
                return fmt::format("NotEnoughArgsInCall({}, {})", zv::debug_quoted(e.name), e.uid);
            } else if constexpr (std::is_same_v<T, E::NodeStateError>) {
                return fmt::format("NodeStateError({}, {})", zv::debug_quoted(e.text), e.uid);
            } else {
                // Takes whatever no test above matched, which is now only UpdateRingFull, an
                // alternative without payload. A new alternative needs its own branch above, or it
                // compiles and prints this name.
                return "UpdateRingFull";
            }
        },
        error);
}

}  // namespace sorvix::jit
