/*
 * Drives the knob model against a real matrix with the starter patch and compares its answers with
 * what the matrix stores. The fixture serves the tests of values, texts and modulation, which run
 * on one thread and need no audio. The last test builds a full engine instead and renders blocks,
 * to show that an edit made through the model reaches the sound.
 */
#include "zelvora/qoapi/models/knob_param_model.h"

#include <gtest/gtest.h>

#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"

#include <cmath>

namespace zelvora::qoapi {
namespace {

using zelv::NodeId;
using zelv::NodeType;
using zelvtk::ChangeRes;

struct Knobs : ::testing::Test {
    Knobs() {
        zelv::place_starter_patch(m->matrix);
        // EXPECT, because googletest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(m->matrix.sync());
    }
    // name must be an input of t: the optional is dereferenced without a check.
    zelv::ParamId param(NodeType t, std::string_view name) { return *NodeId(t).inp_param(name); }
    // Reads past the model, so a test sees the matrix's own value and not the knob's answer.
    float stored(const zelv::ParamId& p) { return m->matrix.get_param(p)->f(); }
    // Takes the formatter as a member pointer, so one helper serves the fmt methods. The returned
    // count sets the string's length; no terminator is expected in buf.
    std::string text(size_t (zelvtk::ParamModel::*f)(std::span<char>), zelvtk::ParamModel& k) {
        char buf[64];
        return std::string(buf, (k.*f)(std::span<char>(buf)));
    }

    zelv::MatrixRef m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix());
};

TEST_F(Knobs, ReadsTheStoredValueOnItsRange) {
    const auto inp = param(NodeType::Amp, "inp");  // range -1..1
    KnobParam k(m, inp);
    k.change(0.0f, ChangeRes::Free);
    EXPECT_EQ(k.get(), 0.0f);
    EXPECT_EQ(k.get_ui_range(), 0.5f);
    k.change(-1.0f, ChangeRes::Free);
    EXPECT_EQ(k.get_ui_range(), 0.0f);
    // The span of -1..1 is 2: 2 / 20 = 0.1 and 2 / 100 = 0.02.
    EXPECT_EQ(k.get_ui_steps(), (std::pair{0.1f, 0.02f}));
    EXPECT_EQ(text(&zelvtk::ParamModel::fmt_norm, k), "-1.0000");
    EXPECT_EQ(text(&zelvtk::ParamModel::fmt_name, k), "inp");
}

TEST_F(Knobs, ChangeClampsAndRoundsToTheParametersSteps) {
    const auto gain = param(NodeType::Amp, "gain");  // range 0..1
    KnobParam k(m, gain);
    k.change(1.7f, ChangeRes::Free);
    EXPECT_EQ(stored(gain), 1.0f);
    // change_end goes through change, so it clamps in the same way.
    k.change_end(-3.0f, ChangeRes::Free);
    EXPECT_EQ(stored(gain), 0.0f);

    const auto det = param(NodeType::Sin, "det");  // rounded to semitones
    KnobParam d(m, det);
    d.change(0.123f, ChangeRes::Fine);
    EXPECT_EQ(stored(det), det.round(0.123f, false));
    d.change(0.123f, ChangeRes::Coarse);
    EXPECT_EQ(stored(det), det.round(0.123f, true));
    // Without this difference the two checks above would also pass if the model mixed up the fine
    // and coarse flags.
    EXPECT_NE(det.round(0.123f, true), det.round(0.123f, false));
}

TEST_F(Knobs, ModulationAmountEnablesTheKnobAndSetDefaultRemovesIt) {
    const auto inp = param(NodeType::Amp, "inp");  // fed by the Sin in the starter patch
    KnobParam k(m, inp);
    // The cable drives the input and no amount is set, so the stored value has no say.
    EXPECT_FALSE(k.enabled());
    EXPECT_EQ(k.fmt_norm_mod_to_string(), "");
    EXPECT_EQ(text(&zelvtk::ParamModel::fmt_mod, k), "");
    k.change(0.25f, ChangeRes::Free);
    k.set_mod_amt(0.5f);
    EXPECT_TRUE(k.enabled());
    EXPECT_EQ(k.get_mod_amt(), 0.5f);
    EXPECT_EQ(k.get_ui_mod_amt(), 0.25f);  // on the knob's scale of the range 2
    EXPECT_EQ(k.fmt_norm_mod_to_string(), " 0.500");
    zelv::StringWriter w;
    // 0.25 stored plus 0.5 modulation. The expected text comes from the parameter's own formatter,
    // so the test does not depend on its wording.
    ASSERT_TRUE(inp.format(w, 0.75f));
    EXPECT_EQ(text(&zelvtk::ParamModel::fmt_mod, k), w.out);
    k.set_default();
    EXPECT_EQ(k.get_mod_amt(), std::nullopt);
    EXPECT_EQ(stored(inp), inp.as_atom_def().f());
    // With the amount gone, the cable decides again.
    EXPECT_FALSE(k.enabled());

    // An unconnected input is enabled without modulation.
    KnobParam gain(m, param(NodeType::Amp, "gain"));
    EXPECT_TRUE(gain.enabled());
}

TEST_F(Knobs, TextsAreCutToTheBuffer) {
    KnobParam k(m, param(NodeType::Sin, "freq"));
    k.set_denorm(440.0f);
    // The value went through norm and back through denorm in float, hence a tolerance.
    EXPECT_NEAR(k.get_denorm(), 440.0f, 0.01f);
    char small[3];
    const size_t n = k.fmt(std::span<char>(small));
    EXPECT_LE(n, 3u);
    char buf[64];
    // The full text is longer than the first result, so the small buffer really cut it.
    EXPECT_GT(k.fmt(std::span<char>(buf)), n);
}

TEST_F(Knobs, AParameterWithoutRangeIsStoredAsGiven) {
    // A setting has no knob range.
    const auto setting = *NodeId(NodeType::Amp).inp_param("neg_att");
    KnobParam k(m, setting);
    EXPECT_EQ(k.get_ui_steps(), (std::pair{0.05f, 0.01f}));
    // Neither clamped nor rounded, even with Coarse: both steps need a range.
    k.change(7.5f, ChangeRes::Coarse);
    EXPECT_EQ(k.get(), 7.5f);
}

// The knob's model reaches the running engine: turning the starter patch's amplifier down
// through it makes the rendered audio quieter.
TEST(KnobParamLive, TurningTheKnobChangesTheRenderedAudio) {
    auto [config, exec] = zelv::new_node_engine();
    auto m = std::make_shared<zelv::SharedMatrix>(zelv::Matrix(std::move(config), 16, 16));
    zelv::place_starter_patch(m->matrix);
    ASSERT_TRUE(m->matrix.sync());
    std::array<float, 128> l{}, r{}, in{};
    // Renders on from the engine's present state and returns the highest left-channel level. The
    // input stays silent, so the sound comes from the patch.
    const auto peak_of_blocks = [&](int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            zelv::test::FpModeGuard fp;
            zelv::run_block(exec,
                            zelv::PlanarBlock{{l.data(), r.data()}, {in.data(), in.data()}, 128});
            for (float v : l) peak = std::max(peak, std::fabs(v));
        }
        return peak;
    };
    KnobParam gain(m, *NodeId(NodeType::Amp).inp_param("gain"));
    gain.change(1.0f, ChangeRes::Free);
    peak_of_blocks(40);  // the parameter glides to its new value
    const float loud = peak_of_blocks(40);
    gain.change(0.25f, ChangeRes::Free);
    EXPECT_EQ(m->matrix.get_param(*NodeId(NodeType::Amp).inp_param("gain"))->f(), 0.25f);
    peak_of_blocks(40);  // the parameter glides to its new value
    const float quiet = peak_of_blocks(40);
    EXPECT_GT(loud, 0.01f);
    // A gain proportional to the stored value would leave 0.25 of the peak and fail here; the
    // level has to fall faster than the knob.
    EXPECT_LT(quiet, loud * 0.2f);
}

}  // namespace
}  // namespace zelvora::qoapi
