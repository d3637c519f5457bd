#include "plugin/zelvora_plug_params.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace zelvora::plug {
namespace {

TEST(ZelvoraPlugParams, ListsTheEighteenParametersInOrder) {
    ZelvoraPlugParams params;
    const auto list = params.param_list();
    const char* ids[] = {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
                         "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};
    ASSERT_EQ(list.size(), 18u);
    for (size_t k = 0; k < 18; ++k) {
        std::string upper = ids[k];
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(list[k].id, ids[k]);
        EXPECT_EQ(list[k].param->name(), upper);
        EXPECT_EQ(list[k].param, &params.param(k));
        EXPECT_EQ(list[k].group, "");
        EXPECT_EQ(list[k].param->range().min, 0.0f);
        EXPECT_EQ(list[k].param->range().max, 1.0f);
        EXPECT_EQ(list[k].param->default_value(), 0.0f);
        EXPECT_EQ(list[k].param->value(), 0.0f);
        EXPECT_EQ(list[k].param->step(), 0.01);
    }
}

TEST(ZelvoraPlugParams, SavesThePatchAsOneJsonString) {
    ZelvoraPlugParams params;
    ASSERT_TRUE(params.state().load_patch(R"({"VERSION":2,"t":"a\"b"})").has_value());
    const FieldMap fields = params.save_fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.at("ZelSta"), R"("{\"VERSION\":2,\"t\":\"a\\\"b\"}")");
    EXPECT_EQ(params.save_fields(), fields);
}

TEST(ZelvoraPlugParams, LoadsThePatchField) {
    ZelvoraPlugParams params;
    std::string field;
    zv::json::append_quoted(field, R"({"x":1})");
    ASSERT_TRUE(params.load_fields({{"Other", "ignored"}, {"ZelSta", " " + field + "\n"}}));
    EXPECT_EQ(params.state().save_patch(), R"({"x":1})");
}

TEST(ZelvoraPlugParams, BadPatchFieldsFailAndKeepThePatch) {
    struct Case {
        const char* what;
        FieldMap fields;
        bool ok;
    } cases[] = {
        {"no patch field", {{"Other", "\"{}\""}}, true},
        {"key differs in case", {{"zelsta", "\"{}\""}}, true},
        {"object, not a string", {{"ZelSta", R"({"x":2})"}}, false},
        {"string after the string", {{"ZelSta", R"("{}" "{}")"}}, false},
        {"not JSON", {{"ZelSta", "{"}}, false},
        {"string that is no patch", {{"ZelSta", R"("not a patch")"}}, false},
    };
    for (const Case& c : cases) {
        ZelvoraPlugParams params;
        ASSERT_TRUE(params.state().load_patch(R"({"kept":true})"));
        auto r = params.load_fields(c.fields);
        EXPECT_EQ(r.has_value(), c.ok) << c.what;
        EXPECT_EQ(params.state().save_patch(), R"({"kept":true})") << c.what;
    }
}

}  // namespace
}  // namespace zelvora::plug
