// The operator precedence table.
#include "qorla/parser/op_table.h"

#include "qorla/core/rc.h"

namespace qorla::parser {

namespace {

using S = Syntax;

// clang-format off
constexpr BinOp kBinOps[] = {
    {"&>", 56, 57, S::OpCallRwL},
    {"&@>", 56, 57, S::OpCallApplyRwL},
    {"<&", 55, 54, S::OpCallLwR},
    {"<@&", 55, 54, S::OpCallApplyLwR},
    {"//", 52, 53, S::BinOpSomeOr},
    {"/?", 52, 53, S::BinOpExtSomeOr},
    {"/$n", 52, 53, S::BinOpNoneOr},
    {"/$e", 52, 53, S::BinOpErrOr},
    {"/$o", 52, 53, S::BinOpOptOr},
    {"^", 50, 51, S::Call},
    {"*", 48, 49, S::BinOpMul},
    {"/", 48, 49, S::BinOpDiv},
    {"%", 48, 49, S::BinOpMod},
    {"+", 46, 47, S::BinOpAdd},
    {"-", 46, 47, S::BinOpSub},
    {"<<", 44, 45, S::Call},
    {">>", 44, 45, S::Call},
    {"<", 42, 43, S::BinOpLt},
    {">", 42, 43, S::BinOpGt},
    {"<=", 42, 43, S::BinOpLe},
    {">=", 42, 43, S::BinOpGe},
    {"==", 40, 41, S::BinOpEq},
    {"!=", 40, 41, S::Call},
    {"&", 29, 30, S::Call},
    {"&^", 27, 28, S::Call},
    {"&|", 25, 26, S::Call},
    {"&and", 23, 24, S::And},
    {"&or", 21, 22, S::Or},
    {"=>", 20, 19, S::OpNewPair},
    {"+>", 10, 11, S::OpColAddR},
    {"<+", 9, 8, S::OpColAddL},
    {"%>", 6, 7, S::Call},
    {"<%", 5, 4, S::Call},
};
// clang-format on

}  // namespace

// The span points into a constant array with static storage, so it stays valid for the whole run.
// Rows are not sorted longest first: "+" stands before "+>", so a caller must not take the first
// row that is a prefix of its text.
std::span<const BinOp> binop_table() { return kBinOps; }

// Compares whole texts, so "<" does not match the row of "<=" and the order of the rows does not
// matter here.
const BinOp& binop_info(const StrPart& op) {
    for (const BinOp& b : kBinOps) {
        if (op == b.text) return b;
    }
    // Reached only when peek_op and the table disagree; an operator added to peek_op needs a row
    // above.
    fatal("binop_info: an operator that peek_op reports is missing from the table");
}

}  // namespace qorla::parser
