#include "tools/zelvora-host/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/json.h"
#include "plugin/framework/param.h"
#include "plugin/host/clap_host.h"
#include "tools/zelvora-host/testing/test_support.h"
#include "zelvdsp/engine.h"
#include "zelvdsp/starter_patch.h"
#include "zelvora/plug/testing/test_patches.h"

namespace zelvora::host {
namespace {

using testing::InTempDirWithModule;
using testing::module_path;
namespace json = zv::json;

class ZelvoraSession : public InTempDirWithModule {
protected:
    // The JSON text of a state stream (CLAP: after checking its length prefix).
    std::string json_of(const std::string& bytes) {
        if (GetParam() == Format::Vst3) return bytes;
        EXPECT_GE(bytes.size(), 8u);
        uint64_t len = 0;
        for (int k = 0; k < 8; ++k) len |= uint64_t{static_cast<uint8_t>(bytes[k])} << (8 * k);
        EXPECT_EQ(len, bytes.size() - 8);
        return bytes.substr(8);
    }
    std::string stream_of(const std::string& json) {
        return GetParam() == Format::Clap ? clap_state_bytes(json) : json;
    }
};

TEST_P(ZelvoraSession, PlaysTheStarterPatchOnTheLeftOutput) {
    RunOptions options;
    auto report = run_session(*module, options);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_TRUE(report->problems.empty()) << report->problems.front();
    ASSERT_EQ(report->left.size(), 1u + 127 + 128 + 129 + 300 + 4096);
    ASSERT_EQ(report->right.size(), report->left.size());
    // Without "init.zvy" the instance plays its starter patch: a 440 Hz sine at 0.06 into Out's
    // first input, unbroken across every host block size. The host fed another sine to both
    // inputs; the outputs carry only what the engine wrote.
    for (size_t i = 0; i < report->left.size(); ++i) {
        const double t = double(i) / options.sample_rate;
        ASSERT_NEAR(report->left[i], 0.06 * std::sin(2.0 * std::numbers::pi * 440.0 * t), 2e-4)
            << i;
        ASSERT_EQ(report->right[i], 0.0f) << i;
    }
}

TEST_P(ZelvoraSession, SavesCompactJsonAndRestoresToTheSameBytes) {
    auto report = run_session(*module, RunOptions{});
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(report->restored_state, report->state);
    const std::string text = json_of(report->state);
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value()) << text;
    EXPECT_EQ(json::write_compact(*doc), text);  // compact, in stored order
    ASSERT_TRUE(doc->is_object());
    const json::Object& top = doc->as_object();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "params");
    EXPECT_EQ(top[1].name, "fields");
    const json::Object& params = top[0].value.as_object();
    const char* ids[] = {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
                         "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};
    ASSERT_EQ(params.size(), 18u);
    for (size_t k = 0; k < 18; ++k) {
        EXPECT_EQ(params[k].name, ids[k]);
        ASSERT_TRUE(params[k].value.is_object());
        ASSERT_EQ(params[k].value.as_object().size(), 1u);
        const json::Value* v = params[k].value.find("f32");
        ASSERT_TRUE(v && v->is_number());
        // The script set A1 to 0.5 and A2 to 0.25.
        EXPECT_EQ(v->as_f64(), k == 0 ? 0.5 : k == 1 ? 0.25 : 0.0) << ids[k];
    }
    const json::Object& fields = top[1].value.as_object();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].name, "ZelSta");
    ASSERT_TRUE(fields[0].value.is_string());
    // The field's text is the patch text encoded as one JSON string value.
    auto patch = json::parse(fields[0].value.as_string());
    ASSERT_TRUE(patch.has_value());
    ASSERT_TRUE(patch->is_string());
    // Without "init.zvy" that is the starter patch.
    EXPECT_TRUE(patch->as_string() == plug::testing::patch_text(zelv::place_starter_patch));
}

TEST_P(ZelvoraSession, RestoreCasesOfThePatchField) {
    auto created = module->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    const uint32_t a1 = plug::param_hash("a1");
    const uint32_t b2 = plug::param_hash("b2");
    auto saved_patch = [&] {
        auto s = p.save_state();
        EXPECT_TRUE(s.has_value());
        auto doc = json::parse(json_of(*s));
        return doc->find("fields")->find("ZelSta")->as_string();
    };
    const std::string patch = saved_patch();

    // Values outside 0..1 are clamped.
    // (The field text, which saved_patch gives, stands in the state as a JSON string.)
    std::string clamped = R"({"params":{"a1":{"f32":5},"b2":{"f32":-3}},"fields":{"ZelSta":)";
    json::append_quoted(clamped, patch);
    clamped += "}}";
    ASSERT_TRUE(p.load_state(stream_of(clamped)));
    EXPECT_EQ(p.param_value(a1), 1.0);
    EXPECT_EQ(p.param_value(b2), 0.0);
    EXPECT_EQ(saved_patch(), patch);

    // A missing patch field, one that is not a JSON string (a number, null, an object), or whose
    // text is no patch or does not run, fails and changes nothing.
    std::string cycle_field;
    json::append_quoted(cycle_field, plug::testing::patch_text(plug::testing::place_cycle));
    std::string cycle_state = R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":)";
    json::append_quoted(cycle_state, cycle_field);
    cycle_state += "}}";
    for (const std::string& bad :
         {std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":"{\"VERSION\":2}"}})"),
          std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":"\"not a patch\""}})"),
          std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":"\"{\""}})"),
          std::string(
              R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":"\"{\\\"VERSION\\\":3}\""}})"),
          cycle_state, std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{}})"),
          std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":42}})"),
          std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":null}})"),
          std::string(R"({"params":{"a1":{"f32":0.2}},"fields":{"ZelSta":{}}})"),
          std::string(R"(["params"])"), std::string("not json")}) {
        EXPECT_FALSE(p.load_state(stream_of(bad)).has_value()) << bad;
        EXPECT_EQ(p.param_value(a1), 1.0) << bad;
        EXPECT_EQ(saved_patch(), patch) << bad;
    }
}

TEST_P(ZelvoraSession, BothFormatsShareOneStateFormat) {
    auto other =
        Module::open(module_path(GetParam() == Format::Clap ? Format::Vst3 : Format::Clap));
    ASSERT_TRUE(other.has_value()) << other.error();
    auto mine = module->create();
    auto theirs = (*other)->create();
    ASSERT_TRUE(mine && theirs);
    auto a = (*mine)->save_state();
    auto b = (*theirs)->save_state();
    ASSERT_TRUE(a && b);
    const std::string ja = json_of(*a);
    const std::string jb = GetParam() == Format::Clap ? *b : b->substr(8);
    EXPECT_EQ(ja, jb);
    mine->reset();
    theirs->reset();
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraSession, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
