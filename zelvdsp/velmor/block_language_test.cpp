/*
 * Checks the block vocabulary through its public calls: how a later definition overwrites an
 * earlier one, what lookups give for unknown names, how output indices pass over absent ports, and
 * what a new block takes from its type. Types made on the spot cover the edge cases, while the
 * test language supplies ready ones such as "if" and "loop". The instantiation test starts its own
 * id generator, so the ids it expects count from 1.
 */
#include "zelvdsp/velmor/block_language.h"

#include "zelvdsp/testing/test_block_language.h"

#include <gtest/gtest.h>

namespace {

using namespace zelv;
using zelv::testing::make_test_block_language;
using zelv::testing::test_block_type;

TEST(BlockLanguage, DefineReplacesTypeOfSameName) {
    BlockLanguage lang;
    lang.define(test_block_type("x", 1, {}, {""}));
    lang.define(test_block_type("x", 2, {"a", "b"}, {}, 0, BlockUserInput::Integer));
    auto list = lang.get_type_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (BlockLanguage::TypeListEntry{"test", "x", BlockUserInput::Integer}));
    // Rows and inputs both come from the second definition: the type is replaced as a whole, not
    // merged with the first.
    EXPECT_EQ(lang.get_type("x")->rows, 2u);
    EXPECT_EQ(*lang.get_type_inputs("x"), (PortList{"a", "b"}));
}

TEST(BlockLanguage, UnknownTypeHasNoPortsAndNoOutputs) {
    BlockLanguage lang;
    EXPECT_EQ(lang.get_type("nope"), nullptr);
    EXPECT_EQ(lang.get_type_inputs("nope"), nullptr);
    EXPECT_EQ(lang.get_type_outputs("nope"), nullptr);
    // A type without outputs also counts 0, so get_type() is the call that tells an unknown type
    // from one of those.
    EXPECT_EQ(lang.type_output_count("nope"), 0u);
    EXPECT_EQ(lang.get_output_name_at_index("nope", 0), std::nullopt);
}

TEST(BlockLanguage, OutputIndicesCountOnlyPresentPorts) {
    BlockLanguage lang;
    lang.define(test_block_type("gappy", 4, {}, {std::nullopt, "a", std::nullopt, "b"}));
    EXPECT_EQ(lang.type_output_count("gappy"), 2u);
    EXPECT_EQ(lang.get_output_name_at_index("gappy", 0), "a");
    EXPECT_EQ(lang.get_output_name_at_index("gappy", 1), "b");
    // The two present outputs use up indices 0 and 1, so 2 is past the end although the type has a
    // row 2.
    EXPECT_EQ(lang.get_output_name_at_index("gappy", 2), std::nullopt);

    auto test_lang = make_test_block_language();
    EXPECT_EQ(test_lang->type_output_count("->3"), 3u);
    EXPECT_EQ(test_lang->get_output_name_at_index("->3", 2), "");
    EXPECT_EQ(test_lang->type_output_count("set"), 0u);
    EXPECT_EQ(test_lang->get_output_name_at_index("/%", 1), "rem");
}

TEST(BlockLanguage, IdentifiersAreASet) {
    BlockLanguage lang;
    lang.define_identifier("in1");
    lang.define_identifier("&sig1");
    lang.define_identifier("in1");
    // "in1" was defined twice but counts once, and the ampersand is kept as part of the other
    // name.
    ASSERT_EQ(lang.identifiers().size(), 2u);
    EXPECT_EQ(lang.identifiers().at("&sig1"), "&sig1");
}

TEST(BlockType, InstanciatedBlockCopiesTheTypeAndTakesTheNextId) {
    auto lang = make_test_block_language();
    BlockIDGenerator gen;
    Block v = lang->get_type("value")->instantiate_block("0.5", gen);
    EXPECT_EQ(v.id, 1u);
    EXPECT_EQ(v.typ, "value");
    EXPECT_EQ(v.lbl, "0.5");
    EXPECT_TRUE(v.expanded);
    EXPECT_EQ(v.outputs, (PortList{""}));
    EXPECT_EQ(v.color, 3u);
    EXPECT_EQ(v.contains[0], std::nullopt);

    Block sum = lang->get_type("sum3")->instantiate_block(std::nullopt, gen);
    EXPECT_EQ(sum.id, 2u);
    EXPECT_EQ(sum.lbl, "sum3");  // no user input: the type name
    EXPECT_EQ(sum.rows, 3u);
    EXPECT_EQ(sum.inputs, (PortList{"x", "y", "z"}));

    // Sub-area slots are marked until the function creates the areas.
    Block branch = lang->get_type("if")->instantiate_block(std::nullopt, gen);
    // Only presence is checked, because the number in the slot is not a real area index yet.
    EXPECT_TRUE(branch.contains[0].has_value());
    EXPECT_TRUE(branch.contains[1].has_value());
    Block loop = lang->get_type("loop")->instantiate_block(std::nullopt, gen);
    EXPECT_TRUE(loop.contains[0].has_value());
    EXPECT_FALSE(loop.contains[1].has_value());
    // Four blocks took ids 1 to 4 from one generator; current() reports the last id without using
    // up another.
    EXPECT_EQ(gen.current(), 4u);
}

}  // namespace
