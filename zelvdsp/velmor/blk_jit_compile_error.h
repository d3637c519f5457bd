// Why a block function did not become an expression tree for the JIT, or why the code engine
// rejected the tree it became.
#pragma once

#include "sorvix_dsp_jit/jit_compile_error.h"
#include "zelvdsp/velmor/ast_node_ref.h"
#include "zelvdsp/velmor/rarur_ido_error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelv {

struct BlkJITCompileError {
    // An "if" block: branches have no translation yet.
    struct UnknownError {};
    // Kept for the error's variant order; nothing produces it.
    struct NoSorvixDSPJit {};
    // A routing, "set", "<res>" or "<r>" node without a child.
    struct BadTree {
        ASTNodeRef node;
    };
    struct NoOutputAtIdx {
        std::string typ;
        uint64_t idx;
    };
    // A block with several outputs reached without naming one.
    struct ASTMissingOutputLabel {
        uint64_t id;
    };
    // The output label names no output of the block's type.
    struct NoTmpVarForOutput {
        uint64_t id;
        std::string out;
    };
    struct BadLiteralNumber {
        std::string lbl;
    };
    struct NodeWithoutID {
        std::string typ;
    };
    struct UnknownType {
        std::string typ;
    };
    struct TooManyInputs {
        std::string typ;
        uint64_t id;
    };
    // Positional inputs and edges differ in number, or an operator has not exactly 2 arguments.
    // Printed as "WrongNumberOfChilds", the name scripts and stored diagnostics know.
    struct WrongNumberOfChildren {
        std::string typ;
        uint64_t id;
        size_t count;
    };
    // No edge feeds the named input; `input` is its debug form: Some("a"), or None.
    struct UnassignedInput {
        std::string typ;
        uint64_t id;
        std::string input;
    };
    // The code engine rejected the tree.
    struct JITCompileError {
        sorvix::jit::JITCompileError error;
    };
    // The function could not be turned into a tree (a loaded function with broken areas).
    struct TreeGenerationFailed {
        RarurIDOError error;
    };
    // Blocks nested deeper than the translation allows (a very long chain).
    struct TreeTooDeep {
        size_t limit;
    };
    // More translation steps than the limit (only blocks whose ports contradict their type can
    // multiply them).
    struct TreeTooLarge {
        size_t limit;
    };
    // The labels of the translated blocks together pass the limit in bytes (each use of a block
    // copies its label).
    struct TreeLabelsTooLarge {
        size_t limit;
    };

    using Variant =
        std::variant<UnknownError, NoSorvixDSPJit, BadTree, NoOutputAtIdx, ASTMissingOutputLabel,
                     NoTmpVarForOutput, BadLiteralNumber, NodeWithoutID, UnknownType, TooManyInputs,
                     WrongNumberOfChildren, UnassignedInput, JITCompileError, TreeGenerationFailed,
                     TreeTooDeep, TreeTooLarge, TreeLabelsTooLarge>;
    Variant error;

    // Not a copy or move: those would make the constraint depend on itself.
    template <class E>
        requires(!std::is_same_v<std::remove_cvref_t<E>, BlkJITCompileError> &&
                 std::is_constructible_v<Variant, E &&>)
    BlkJITCompileError(E&& e) : error(std::forward<E>(e)) {}

    template <class E>
    const E* as() const {
        return std::get_if<E>(&error);
    }

    // Variant name and payload: UnknownType("sinx"), WrongNumberOfChilds("+", 3, 1),
    // UnassignedInput("-", 4, "Some(\"a\")"), JITCompileError(UndefinedDSPNode("π")).
    std::string diagnostic() const;
};

}  // namespace zelv
