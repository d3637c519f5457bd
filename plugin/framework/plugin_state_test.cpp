/*
 * Fixes the exact text write_state produces and what read_state accepts back. Whole strings are
 * compared because key order and number digits are part of the format. The two functions are also
 * run in sequence, where writing what was read must reproduce the text. Reading is lenient about
 * single entries but strict about the document as a whole.
 */
#include "plugin/framework/plugin_state.h"

#include <gtest/gtest.h>

namespace zelvora::plug {
namespace {

TEST(PluginState, WritesCompactJsonWithSortedParamsThenFields) {
    PluginState s;
    // Ids sort as text, not by number, so "a10" comes before "a2". The 0.1f widens to a double
    // slightly off 0.1, yet must be written as 0.1.
    s.params = {{"b1", 0.5}, {"a2", 0.1f}, {"a1", 0.0}, {"a10", 1.0}};
    s.fields = {{"ZelSta", "\"{}\""}, {"Other", "x"}};
    EXPECT_EQ(write_state(s),
              R"({"params":{"a1":{"f32":0.0},"a10":{"f32":1.0},"a2":{"f32":0.1},"b1":{"f32":0.5}},)"
              R"("fields":{"Other":"x","ZelSta":"\"{}\""}})");
}

TEST(PluginState, FloatsAreWrittenWithTheirOwnShortestDigits) {
    PluginState s;
    s.params = {{"p", 0.7f}, {"q", 1.0f / 3.0f}};
    const std::string text = write_state(s);
    EXPECT_EQ(text, R"({"params":{"p":{"f32":0.7},"q":{"f32":0.33333334}},"fields":{}})");
    auto back = read_state(text);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->params.size(), 2u);
    EXPECT_EQ(static_cast<float>(back->params[0].second), 0.7f);
    // 0.33333334 is not the double value of 1.0f / 3.0f, but narrowing it gives the same float,
    // which is what has to survive.
    EXPECT_EQ(static_cast<float>(back->params[1].second), 1.0f / 3.0f);
}

TEST(PluginState, RoundTripGivesTheSameBytes) {
    PluginState s;
    s.params = {{"a1", 0.12f}, {"a2", 0.999f}, {"a3", 0.0f}};
    // The field's text is itself quoted JSON with backslashes, so writing escapes it a second time
    // and reading must undo exactly one level.
    s.fields = {{"ZelSta", "\"{\\\"VERSION\\\":2,\\\"t\\\":\\\"\\u00e9\\\\n\\\"}\""}};
    const std::string text = write_state(s);
    auto back = read_state(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(write_state(*back), text);
}

TEST(PluginState, ReadSkipsWhatItCannotUse) {
    auto s = read_state(
        R"({"params":{"a1":{"f32":0.5},"a2":{"i32":3},"a3":7,"a4":{"f32":"x"},"a5":{"f32":2}},)"
        R"("fields":{"ZelSta":"\"p\"","num":5,"obj":{}},"extra":true})");
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->params.size(), 2u);
    EXPECT_EQ(s->params[0], (std::pair<std::string, double>{"a1", 0.5}));
    // An integer such as 2 counts as a number too, so a5 is kept while a2, a3 and a4 are skipped.
    EXPECT_EQ(s->params[1], (std::pair<std::string, double>{"a5", 2.0}));
    EXPECT_EQ(s->fields, (FieldMap{{"ZelSta", "\"p\""}}));
}

TEST(PluginState, ReadRefusesTextThatIsNoJsonObject) {
    // The fifth text is a valid object with something behind it, which must fail as well.
    for (const char* text : {"", "{", "[]", "\"text\"", "{\"params\":{}} x", "nul"}) {
        auto s = read_state(text);
        EXPECT_FALSE(s.has_value()) << text;
    }
    auto empty = read_state("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->params.empty());
    EXPECT_TRUE(empty->fields.empty());
}

}  // namespace
}  // namespace zelvora::plug
