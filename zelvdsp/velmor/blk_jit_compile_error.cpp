// Diagnostic texts of the block compiler's errors.
#include "zelvdsp/velmor/blk_jit_compile_error.h"

#include "common/debug_text.h"

#include <fmt/format.h>

namespace zelv {

namespace {

using E = BlkJITCompileError;
using zv::debug_quoted;

// Turns a compile error into text made of a name and, where there is one, a payload in
// parentheses. diagnostic visits the error variant with this visitor, which has one overload per
// alternative, so an alternative added without its overload does not compile. Strings go through
// debug_quoted, numbers are printed plain, and errors wrapped from another layer contribute their
// own diagnostic text.
struct Diagnostic {
    std::string operator()(const E::UnknownError&) const { return "UnknownError"; }
    std::string operator()(const E::NoSorvixDSPJit&) const { return "NoSorvixDSPJit"; }
    std::string operator()(const E::BadTree& e) const {
        // The borrow stays in n until the text is built, because the format arguments refer into
        // the node. Its children are not printed.
        auto n = e.node.borrow();
        return fmt::format("BadTree({}, {}, {})", n->id, debug_quoted(n->typ),
                           debug_quoted(n->lbl));
    }
    std::string operator()(const E::NoOutputAtIdx& e) const {
        return fmt::format("NoOutputAtIdx({}, {})", debug_quoted(e.typ), e.idx);
    }
    std::string operator()(const E::ASTMissingOutputLabel& e) const {
        return fmt::format("ASTMissingOutputLabel({})", e.id);
    }
    std::string operator()(const E::NoTmpVarForOutput& e) const {
        return fmt::format("NoTmpVarForOutput({}, {})", e.id, debug_quoted(e.out));
    }
    std::string operator()(const E::BadLiteralNumber& e) const {
        return "BadLiteralNumber(" + debug_quoted(e.lbl) + ")";
    }
    std::string operator()(const E::NodeWithoutID& e) const {
        return "NodeWithoutID(" + debug_quoted(e.typ) + ")";
    }
    std::string operator()(const E::UnknownType& e) const {
        return "UnknownType(" + debug_quoted(e.typ) + ")";
    }
    std::string operator()(const E::TooManyInputs& e) const {
        return fmt::format("TooManyInputs({}, {})", debug_quoted(e.typ), e.id);
    }
    std::string operator()(const E::WrongNumberOfChildren& e) const {
        // count is the number found, not the number wanted: a "-" block with id 9 and three
        // arguments ends in ("-", 9, 3).
        return fmt::format("WrongNumberOfChilds({}, {}, {})", debug_quoted(e.typ), e.id, e.count);
    }
    std::string operator()(const E::UnassignedInput& e) const {
        // input is a debug form already, so quoting it again escapes its inner quotes, and an
        // input without a name prints as "None" in quotes.
        return fmt::format("UnassignedInput({}, {}, {})", debug_quoted(e.typ), e.id,
                           debug_quoted(e.input));
    }
    std::string operator()(const E::JITCompileError& e) const {
        return "JITCompileError(" + e.error.diagnostic() + ")";
    }
    std::string operator()(const E::TreeGenerationFailed& e) const {
        return "TreeGenerationFailed(" + e.error.diagnostic() + ")";
    }
    std::string operator()(const E::TreeTooDeep& e) const {
        // limit is the bound that stopped the translation, not the depth the tree would have
        // reached.
        return fmt::format("TreeTooDeep({})", e.limit);
    }
    std::string operator()(const E::TreeTooLarge& e) const {
        return fmt::format("TreeTooLarge({})", e.limit);
    }
    std::string operator()(const E::TreeLabelsTooLarge& e) const {
        return fmt::format("TreeLabelsTooLarge({})", e.limit);
    }
};

}  // namespace

std::string BlkJITCompileError::diagnostic() const { return std::visit(Diagnostic{}, error); }

}  // namespace zelv
