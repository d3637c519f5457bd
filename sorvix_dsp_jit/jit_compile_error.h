// Why a tree did not become a running function: the errors of code generation and upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace sorvix::jit {

struct JITCompileError {
    struct UndefinedVariable {
        std::string name;
    };
    struct UnknownTable {
        size_t index;
    };
    struct InvalidReturnValueAccess {
        std::string name;
    };
    struct DeclareTopFunError {
        std::string text;
    };
    struct DefineTopFunError {
        std::string text;
    };
    struct UndefinedDSPNode {
        std::string name;
    };
    struct UnknownBuffer {
        size_t index;
    };
    struct NoValueBufferWrite {
        size_t index;
    };
    struct NotEnoughArgsInCall {
        std::string name;
        uint64_t uid;
    };
    struct NodeStateError {
        std::string text;
        uint64_t uid;
    };
    // The compiled function found the update ring to the audio thread full and was dropped.
    struct UpdateRingFull {};

    using Variant =
        std::variant<UndefinedVariable, UnknownTable, InvalidReturnValueAccess, DeclareTopFunError,
                     DefineTopFunError, UndefinedDSPNode, UnknownBuffer, NoValueBufferWrite,
                     NotEnoughArgsInCall, NodeStateError, UpdateRingFull>;
    Variant error;

    // Only from the variants: unconstrained, it would claim to convert from anything, and clang
    // then finds std::expected<T, JITCompileError>'s constructors depending on themselves.
    template <typename E>
        requires std::is_constructible_v<Variant, E>
    JITCompileError(E e) : error(std::move(e)) {}

    template <typename E>
    const E* as() const {
        return std::get_if<E>(&error);
    }

    // Variant name and payload: UndefinedVariable("x"), NotEnoughArgsInCall("sin", 3), ...
    std::string diagnostic() const;
};

}  // namespace sorvix::jit
