/*
 * Checks the parameter set without a plug-in or audio: the list the host sees, the values the
 * engine reads through zelv::ExternalParams, and the patch's way out through save_fields and back
 * through load_fields. Each test builds its own matrix and parameter set, so no edit reaches
 * another test. Patch texts are compared after being wrapped as JSON strings, the form in which
 * the field carries them.
 */
#include "zelvora/plug/zelvora_plug_params.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "zelvdsp/engine.h"
#include "zelvdsp/starter_patch.h"
#include "zelvora/plug/testing/test_patches.h"

namespace zelvora::plug {
namespace {

// Wraps a text as the patch field does; applied twice, it gives a string whose content is again a
// quoted string, which is no patch.
std::string quoted(const std::string& text) {
    std::string out;
    zv::json::append_quoted(out, text);
    return out;
}

// A parameter set over an engine of its own that plays the starter patch.
struct Fixture {
    // Only the matrix is taken from the temporary engine. The rest of the engine ends with this
    // initializer, so nothing here processes audio.
    Fixture()
        : matrix(std::make_shared<SharedMatrix>(zelv::init_zelvora().matrix)),
          params(ZelvoraState(matrix)) {}

    // Must stay declared before params: members are built in declaration order, and the state
    // inside params is made from this reference.
    MatrixRef matrix;
    ZelvoraPlugParams params;
};

TEST(ZelvoraPlugParams, ListsTheEighteenParametersInOrder) {
    Fixture f;
    const auto list = f.params.param_list();
    const char* ids[] = {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
                         "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};
    ASSERT_EQ(list.size(), 18u);
    for (size_t k = 0; k < 18; ++k) {
        std::string upper = ids[k];
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(list[k].id, ids[k]);
        EXPECT_EQ(list[k].param->name(), upper);
        // The list has to point at the live parameters; a copy would have the same name and range,
        // but the host's changes would not reach the engine.
        EXPECT_EQ(list[k].param, &f.params.param(k));
        EXPECT_EQ(list[k].group, "");
        EXPECT_EQ(list[k].param->range().min, 0.0f);
        EXPECT_EQ(list[k].param->range().max, 1.0f);
        EXPECT_EQ(list[k].param->default_value(), 0.0f);
        EXPECT_EQ(list[k].param->value(), 0.0f);
        EXPECT_EQ(list[k].param->step(), 0.01);
    }
}

TEST(ZelvoraPlugParams, TheEngineReadsEachParameterInItsSlot) {
    Fixture f;
    const zelv::ExternalParams& ext = f.params;
    for (size_t k = 0; k < kZelvoraParamCount; ++k) {
        // Each slot gets a value of its own, 0.01 for a1 up to 0.18 for f3, so two exchanged slots
        // cannot go unnoticed.
        f.params.param(k).set_from_host(0.01 * double(k + 1));
        for (size_t j = 0; j < kZelvoraParamCount; ++j) {
            // After slot k is set, slots 0 to k hold their values and the later ones are still 0;
            // with k = 2, slot 2 reads 0.03 and slot 3 reads 0.
            const float want = j <= k ? float(0.01 * double(j + 1)) : 0.0f;
            EXPECT_EQ(ext.value(j), want)
                << kZelvoraParamIds[j] << " after setting " << kZelvoraParamIds[k];
        }
    }
}

TEST(ZelvoraPlugParams, SavesThePatchTextAsOneJsonString) {
    Fixture f;
    const FieldMap fields = f.params.save_fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields.at("ZelSta") == quoted(testing::patch_text(zelv::place_starter_patch)));
    // Saving again without edits gives the same text.
    EXPECT_EQ(f.params.save_fields(), fields);
}

TEST(ZelvoraPlugParams, RestoresThePatchField) {
    Fixture f;
    const std::string voice = testing::patch_text(testing::place_midi_voice);
    // Other keys are ignored; whitespace around the string is allowed.
    ASSERT_TRUE(
        f.params.load_fields({{"Other", "ignored"}, {"ZelSta", " " + quoted(voice) + "\n"}}));
    EXPECT_TRUE(f.params.save_fields().at("ZelSta") == quoted(voice));
    std::lock_guard lock(f.matrix->mutex);
    const zelv::Cell* sin = f.matrix->matrix.get(1, 1);
    ASSERT_NE(sin, nullptr);
    EXPECT_EQ(sin->node_id, zelv::NodeId(zelv::NodeType::Sin));
}

TEST(ZelvoraPlugParams, FieldsThatDoNotRestoreFailAndKeepThePatch) {
    const std::string voice = testing::patch_text(testing::place_midi_voice);
    const std::string cycle = testing::patch_text(testing::place_cycle);
    struct Case {
        const char* what;
        FieldMap fields;
    } cases[] = {
        // A state's field that is not a string (a number, null, an object) never reaches the
        // field map, so these stand for them too.
        {"no patch field", {{"Other", quoted("{}")}}},
        {"key differs in case", {{"zelsta", quoted("{}")}}},
        {"patch text encoded twice", {{"ZelSta", quoted(quoted(voice))}}},
        {"a number as the patch", {{"ZelSta", quoted("42")}}},
        {"patch object, not a string", {{"ZelSta", voice}}},
        {"string after the string", {{"ZelSta", quoted(voice) + " \"\""}}},
        {"not JSON", {{"ZelSta", "{"}}},
        {"string that is no patch", {{"ZelSta", quoted("not a patch")}}},
        {"version above 2", {{"ZelSta", quoted(R"({"VERSION":3,"cells":[]})")}}},
        {"unknown node type",
         {{"ZelSta", quoted(R"({"cells":[["wobble",0,0,0,[-1,-1,-1],[-1,-1,-1]]]})")}}},
        {"patch with a cycle", {{"ZelSta", quoted(cycle)}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The voice patch is loaded first because it differs from the starter patch: a failed
        // restore that fell back to the starter would then show.
        ASSERT_TRUE(f.params.load_fields({{"ZelSta", quoted(voice)}}));
        // The lambda ends the lock with the read, so the mutex is free again before load_fields
        // runs.
        const uint64_t before = [&] {
            std::lock_guard lock(f.matrix->mutex);
            return f.matrix->matrix.get_generation();
        }();
        auto r = f.params.load_fields(c.fields);
        EXPECT_FALSE(r) << c.what;
        EXPECT_TRUE(f.params.save_fields().at("ZelSta") == quoted(voice)) << c.what;
        // Refused before the matrix is touched.
        if (!c.fields.contains("ZelSta")) {
            // The generation is compared only where load_fields finds no "ZelSta" key, as in the
            // first two cases, and returns before load_patch is called. The other cases promise
            // only that the saved text is unchanged.
            std::lock_guard lock(f.matrix->mutex);
            EXPECT_EQ(f.matrix->matrix.get_generation(), before) << c.what;
        }
    }
}

}  // namespace
}  // namespace zelvora::plug
