// A small block language for the tests of the block-code editing and tree generation: the
// literal, routing, variable, branch and arithmetic shapes the real block set has.
#pragma once

#include "zelvdsp/velmor/block_language.h"

#include <memory>
#include <string>

namespace zelv::testing {

// Builds one type in the "test" category; the defaults give a block without nested areas or user
// input. The row count is not derived from the port lists, so the caller passes it: below it is
// the larger of the input and output counts, as in 3 for one input and three outputs.
inline BlockType test_block_type(std::string name, uint64_t rows, PortList inputs, PortList outputs,
                                 uint64_t area_count = 0,
                                 BlockUserInput user_input = BlockUserInput::None) {
    BlockType t;
    t.category = "test";
    t.name = std::move(name);
    t.rows = rows;
    t.inputs = std::move(inputs);
    t.outputs = std::move(outputs);
    t.area_count = area_count;
    t.user_input = user_input;
    t.description = "";
    t.color = 3;
    return t;
}

// Each call builds a new language, so a type defined by one test does not show up in another.
inline BlockLanguageRef make_test_block_language() {
    auto lang = std::make_shared<BlockLanguage>();
    const std::string u;  // an unnamed port
    lang->define(test_block_type("zero", 1, {}, {u}));
    lang->define(test_block_type("value", 1, {}, {u}, 0, BlockUserInput::Float));
    lang->define(test_block_type("->", 1, {u}, {u}));
    lang->define(test_block_type("->2", 2, {u}, {u, u}));
    lang->define(test_block_type("->3", 3, {u}, {u, u, u}));
    lang->define(test_block_type("set", 1, {u}, {}, 0, BlockUserInput::Identifier));
    lang->define(test_block_type("get", 1, {}, {u}, 0, BlockUserInput::Identifier));
    // Two nested areas here against one for "loop", so both counts occur in tests.
    lang->define(test_block_type("if", 1, {u}, {u}, 2));
    lang->define(test_block_type("loop", 1, {u}, {u}, 1));
    lang->define(test_block_type("+", 2, {u, u}, {u}));
    // The operands are named, unlike those of "+", because swapping them changes the result.
    lang->define(test_block_type("-", 2, {"a", "b"}, {u}));
    lang->define(test_block_type("/%", 2, {"a", "b"}, {"div", "rem"}));
    lang->define(test_block_type("sum3", 3, {"x", "y", "z"}, {"s"}));
    return lang;
}

}  // namespace zelv::testing
