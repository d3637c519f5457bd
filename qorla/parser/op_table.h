// The binary operators of Qorla: their texts, binding powers and the nodes they build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qorla/core/syn_pos.h"
#include "qorla/parser/state.h"

namespace qorla::parser {

struct BinOp {
    std::string_view text;
    // Higher powers bind tighter; left below right makes the operator left-associative.
    uint8_t left;
    uint8_t right;
    // The node kind; Call for an operator that calls the function named by its text. The
    // kinds OpNewPair, OpCall*, OpColAdd* are rewritten when the operator node is built.
    Syntax head;
};

// Every operator that State::peek_op can report.
std::span<const BinOp> binop_table();
// The entry of an operator text that State::peek_op reported.
const BinOp& binop_info(const StrPart& op);

}  // namespace qorla::parser
