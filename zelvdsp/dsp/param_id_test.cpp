// Value maps, rounding, display texts and neutral results of parameter ids.
#include "zelvdsp/dsp/param_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;

// Looks a parameter up by name on the node type. The optional is dereferenced unchecked, so the
// name must exist there. Settings such as "neg_att" are found the same way as signal inputs.
ParamId param(NodeType t, std::string_view name) { return *NodeId(t).inp_param(name); }

// Display text of x. The full optional is compared, so an empty result (void id) and false (the
// writer refused) both fail the calling test. The expectation is not fatal, and whatever was
// written is still returned.
std::string text(const ParamId& p, float x) {
    zelv::StringWriter w;
    EXPECT_EQ(p.format(w, x), std::optional<bool>(true));
    return w.out;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// The map is 2 * x * x, so unity gain sits at sqrt(1/2). In float 0.70710677 squared and doubled
// is 0.99999994, so gain 1 does not survive the round trip exactly, though the three-decimal
// display still shows 1.000.
TEST(ParamMaps, AmpGainIsQuadratic) {
    const ParamId gain = param(NodeType::Amp, "gain");
    EXPECT_EQ(gain.norm(1.0f), 0.70710677f);
    EXPECT_EQ(gain.norm_def(), 0.70710677f);
    EXPECT_EQ(gain.denorm(0.70710677f), 0.99999994f);
    EXPECT_EQ(gain.denorm(1.0f), 2.0f);
    EXPECT_EQ(text(gain, 0.70710677f), " 1.000");
}

// The pitch map is 440 * 2^(10x), so 0.1 is one octave. denorm holds x to -1..1, which gives 440 /
// 1024 Hz at the bottom and 440 * 1024 Hz at the top. norm instead has a floor near 0.01 Hz: 0,
// negative input and NaN all land on log2(0.01 / 440) / 10, about -1.5425, below what denorm tells
// apart.
TEST(ParamMaps, PitchIsClampedAndFloored) {
    const ParamId freq = param(NodeType::Sin, "freq");
    EXPECT_EQ(freq.denorm(0.0f), 440.0f);
    EXPECT_EQ(freq.denorm(0.1f), 880.0f);
    EXPECT_EQ(freq.denorm(-1.0f), 0.4296875f);
    EXPECT_EQ(freq.denorm(-3.0f), 0.4296875f);
    EXPECT_EQ(freq.denorm(5.0f), 440.0f * 1024.0f);
    EXPECT_EQ(freq.norm(0.0f), -1.5425216f);
    EXPECT_EQ(freq.norm(-50.0f), -1.5425216f);
    EXPECT_EQ(freq.norm(NaN), -1.5425216f);
    EXPECT_EQ(freq.norm(22050.0f), 0.5647132f);
    EXPECT_EQ(freq.norm(440.0f), 0.0f);
    EXPECT_EQ(freq.denorm(0.5647131f), 22049.994f);
}

// 12 semitones / 120 = 0.1, and the same factor leads back: 0.2 * 120 = 24. The sign passes
// straight through.
TEST(ParamMaps, DetuneIsSemitonesOverOneHundredTwenty) {
    const ParamId det = param(NodeType::Sin, "det");
    EXPECT_EQ(det.norm(12.0f), 0.1f);
    EXPECT_EQ(det.denorm(0.2f), 24.0f);
    EXPECT_EQ(det.denorm(-0.2f), -24.0f);
}

// norm takes the distance from the range start, without its sign, over the range width and then
// the root. 250 ms on the delay gives sqrt(249.5 / 4999.5) = 0.2234. A value below the start
// therefore gets the position of its mirror image, which is why clamp_denorm has to hold stored
// values to the range first.
TEST(ParamMaps, RangeMapsMirrorBelowTheirStart) {
    const ParamId time = param(NodeType::Delay, "time");  // quadratic (0.5, 5000)
    EXPECT_EQ(time.denorm(0.0f), 0.5f);
    EXPECT_EQ(time.denorm(1.0f), 5000.0f);
    EXPECT_EQ(time.norm(250.0f), 0.22339424f);
    EXPECT_EQ(time.norm(0.5f - 100.0f), time.norm(0.5f + 100.0f));

    const ParamId glen = param(NodeType::MidiP, "glen");  // sixth power (0.1, 300000)
    EXPECT_EQ(glen.denorm(0.0f), 0.1f);
    EXPECT_EQ(glen.denorm(1.0f), 300000.0f);
    EXPECT_EQ(glen.norm(250.0f), 0.30674267f);

    const ParamId gain = param(NodeType::Out, "gain");  // linear (0, 2)
    EXPECT_EQ(gain.denorm(0.25f), 0.5f);
    // |-1 - 0| / 2 = 0.5, the same position as gain +1.
    EXPECT_EQ(gain.norm(-1.0f), 0.5f);
}

// denorm follows the curve past the knob ends, so gain 2.0 gives 2 * 2 * 2 = 8. A caller that
// needs a value in range must clamp it itself.
TEST(ParamMaps, NoMapClampsToTheKnobAndInfinityGivesNaN) {
    EXPECT_EQ(param(NodeType::Amp, "gain").denorm(2.0f), 8.0f);
    EXPECT_EQ(param(NodeType::Amp, "inp").denorm(-7.5f), -7.5f);
    // The a-term is computed even for a = 0: 0 * -inf is not a number.
    EXPECT_TRUE(std::isnan(param(NodeType::Amp, "gain").denorm(Inf)));
    // Here the range starts at 0.1, so the a-term is minus infinity and the b-term plus infinity.
    // Their sum is not a number either.
    EXPECT_TRUE(std::isnan(param(NodeType::Scope, "time").denorm(Inf)));
}

// x and both expected results are normalised, and they are compared bit for bit. Where the step is
// a round number of units, the row gets its expectation from norm, so both sides pass through the
// same map.
struct RoundCase {
    NodeType node;
    std::string_view input;
    float x;
    float coarse;
    float fine;
};

TEST(ParamRounding, StepsOfEachRoundingKind) {
    // Each row is rounded twice from the same x. For detune, 0.123 * 120 = 14.76 semitones: coarse
    // takes 15, which is 15 / 120 = 0.125, and fine keeps 14.76. For pitch, -0.5 is already a
    // whole number of octaves, so coarse leaves it, while fine turns 13.75 Hz into 14 Hz.
    const RoundCase cases[] = {
        // no rounding
        {NodeType::Amp, "gain", 0.123f, 0.123f, 0.123f},
        {NodeType::Quant, "freq", 0.123f, 0.123f, 0.123f},
        // decimal
        {NodeType::SMap, "min", 0.123f, 0.1f, 0.12f},
        {NodeType::Map, "offs", -0.456f, -0.5f, -0.46f},
        // pitch: whole octaves, fine 1031.7 Hz -> 1000 Hz
        {NodeType::Sin, "freq", 0.123f, 0.1f, 0.11844245f},
        {NodeType::Sin, "freq", -0.5f, -0.5f, param(NodeType::Sin, "freq").norm(14.0f)},
        // semitone: 14.76 semitones
        {NodeType::Sin, "det", 0.123f, 0.125f, 0.123f},
        // unit: dcms 0.5 -> 12.5 ms
        {NodeType::Sampl, "dcms", 0.5f, param(NodeType::Sampl, "dcms").norm(13.0f),
         param(NodeType::Sampl, "dcms").norm(12.5f)},
        // millisecond: 1250.375 ms
        {NodeType::Delay, "time", 0.5f, param(NodeType::Delay, "time").norm(1300.0f),
         param(NodeType::Delay, "time").norm(1250.4f)},
    };
    for (const RoundCase& c : cases) {
        const ParamId p = param(c.node, c.input);
        // Names the row in a failure message, since all rows share the same two expectations.
        SCOPED_TRACE(std::string(NodeId(c.node).label()) + " " + std::string(c.input));
        EXPECT_EQ(p.round(c.x, true), c.coarse);
        EXPECT_EQ(p.round(c.x, false), c.fine);
    }
}

// Checked in semitones as well as normalised: rounding must not push the value off 14.76 on the
// way through the division and multiplication by 120.
TEST(ParamRounding, DetuneFineStepsInHundredthsOfASemitone) {
    const ParamId det = param(NodeType::Sin, "det");
    EXPECT_EQ(det.denorm(det.round(0.123f, false)), 14.76f);
    EXPECT_EQ(det.round(0.123f, true), 0.125f);
}

// Rounding in the input's own units, as the knob sees it.
struct UnitsCase {
    NodeType node;
    std::string_view input;
    float v;  // denormalised value going in
    // Zero means that the coarse result is not checked. The pitch rows use it because their coarse
    // step is an octave, which has no fixed size in Hz.
    float coarse;
    float fine;
};

TEST(ParamRounding, UnitStepsByRange) {
    // The step grows with the size of the value. Short long-time values are stepped as a rate: 3.3
    // ms is 303.03 Hz, so coarse gives 300 Hz (3.3333 ms) and fine 303 Hz (3.30033 ms). Longer
    // ones step in milliseconds, for example 777 to 800 coarse and 775 fine.
    const UnitsCase cases[] = {
        // millisecond: 1 ms below 100, 10 ms up to 1000, 100 ms above
        {NodeType::Delay, "time", 47.3f, 47.0f, 47.3f},
        {NodeType::Delay, "time", 100.0f, 100.0f, 100.0f},
        {NodeType::Delay, "time", 433.0f, 430.0f, 433.0f},
        {NodeType::Delay, "time", 1000.0f, 1000.0f, 1000.0f},
        {NodeType::Delay, "time", 3333.0f, 3300.0f, 3333.0f},
        // pitch fine: 0.1 Hz below 10, 1 Hz below 100, 10 Hz below 1000, ...
        {NodeType::Sin, "freq", 5.57f, 0.0f, 5.6f},
        {NodeType::Sin, "freq", 55.4f, 0.0f, 55.0f},
        {NodeType::Sin, "freq", 444.0f, 0.0f, 440.0f},
        {NodeType::Sin, "freq", 4444.0f, 0.0f, 4400.0f},
        {NodeType::Sin, "freq", 14444.0f, 0.0f, 14000.0f},
        // long-time
        {NodeType::TsLFO, "time", 3.3f, 3.3333333f, 3.3003300f},
        {NodeType::TsLFO, "time", 77.7f, 80.0f, 78.0f},
        {NodeType::TsLFO, "time", 777.0f, 800.0f, 775.0f},
        {NodeType::TsLFO, "time", 1777.0f, 1800.0f, 1780.0f},
        {NodeType::TsLFO, "time", 3777.0f, 4000.0f, 3800.0f},
        {NodeType::TsLFO, "time", 17777.0f, 18000.0f, 17800.0f},
        {NodeType::TsLFO, "time", 77777.0f, 80000.0f, 78000.0f},
    };
    for (const UnitsCase& c : cases) {
        const ParamId p = param(c.node, c.input);
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.v));
        // round works on normalised values, so the probe is mapped in here and the result mapped
        // back out before it is compared.
        const float x = p.norm(c.v);
        // The value travels through the map and back, so allow for its round-off.
        if (c.coarse != 0.0f) {
            EXPECT_NEAR(p.denorm(p.round(x, true)), c.coarse, c.coarse * 1e-5f);
        }
        EXPECT_NEAR(p.denorm(p.round(x, false)), c.fine, c.fine * 1e-5f);
    }
}

// 250 ms must lie on a coarse step, otherwise the first coarse turn of an untouched knob would
// move it. The first check allows a few units in the last place, because the stored default is
// itself a rounded float.
TEST(ParamRounding, LongTimeKeepsTheGlideDefault) {
    const ParamId glen = param(NodeType::MidiP, "glen");
    const float x = 0.30674267f;
    EXPECT_FLOAT_EQ(glen.denorm(x), 250.0f);
    EXPECT_EQ(glen.round(x, true), glen.norm(250.0f));
    EXPECT_EQ(text(glen, x), " 250ms");
}

struct FormatCase {
    NodeType node;
    std::string_view input;
    float x;  // normalised
    // Compared with its padding: leading blanks are part of the display text.
    std::string_view text;
};

// The number of decimals depends on the size of the value, and the rows sit on both sides of the
// switches. The same position reads differently per input: 0.1 is 0.4 ms on both Scope and TsLFO,
// shown as 0.400ms on one and as its rate, 1000 / 0.4 = 2500 Hz, on the other.
TEST(ParamFormat, DisplayTexts) {
    const ParamId delay_time = param(NodeType::Delay, "time");
    const ParamId dcms = param(NodeType::Sampl, "dcms");
    const ParamId glen = param(NodeType::MidiP, "glen");
    // Detune texts split into whole semitones, cut toward zero, and cents: -13.5 becomes -13s 50c.
    // A value between -1 and 0 keeps its minus sign on the zero, or -0.49 would read as a positive
    // detune.
    const ParamId det = param(NodeType::Sin, "det");
    const FormatCase cases[] = {
        // plain
        {NodeType::Amp, "inp", 0.0f, " 0.000"},
        {NodeType::Amp, "inp", -0.0f, "-0.000"},
        {NodeType::Amp, "inp", -0.25f, "-0.250"},
        {NodeType::Amp, "inp", 1234.5f, "1234.500"},
        {NodeType::Sampl, "freq", 0.0f, "440.000"},
        // frequency
        {NodeType::Sin, "freq", 0.0f, " 440.0Hz"},
        {NodeType::Sin, "freq", -0.3f, " 55.00Hz"},
        {NodeType::Sin, "freq", 0.2f, "  1760Hz"},
        {NodeType::Sin, "freq", 0.5647131f, " 22050Hz"},
        // millisecond
        {NodeType::Delay, "time", 0.5f, "  1250ms"},
        {NodeType::Sampl, "dcms", dcms.norm(3.0f), " 3.00ms"},
        {NodeType::Delay, "time", delay_time.norm(250.0f), "250.0ms"},
        // long-time, LFO time
        {NodeType::Scope, "time", 0.1f, "0.400ms"},
        {NodeType::TsLFO, "time", 0.1f, "2500.0Hz"},
        {NodeType::MidiP, "glen", glen.norm(100.0f), "100.0ms"},
        {NodeType::MidiP, "glen", glen.norm(1000.0f), "1000ms"},
        {NodeType::MidiP, "glen", glen.norm(2500.0f), " 2.50s"},
        {NodeType::TsLFO, "time", 1.0f, "300.0s"},
        // detune
        {NodeType::Sin, "det", det.norm(-0.49f), "-0s  49c"},
        {NodeType::Sin, "det", -0.004f, "-0s  48c"},
        {NodeType::Sin, "det", 0.0f, " 0s"},
        {NodeType::Sin, "det", 0.1f, "12s"},
        {NodeType::Sin, "det", det.norm(-13.5f), "-13s  50c"},
        {NodeType::Sin, "det", det.norm(2.25f), " 2s  25c"},
        // one decimal
        {NodeType::VOsc, "vs", 0.5f, "10.0"},
        {NodeType::VOsc, "vs", 0.0f, " 0.0"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.x));
        EXPECT_EQ(text(param(c.node, c.input), c.x), c.text);
    }
}

// The value arrives as a float and is rounded to the nearest whole number, so 1.4 picks label 1
// and 1.5 label 2. Negative values and NaN become 0. The setting's range is not applied here:
// format shows what it is given.
TEST(ParamFormat, SettingTexts) {
    const ParamId ftype = param(NodeType::SFilter, "ftype");
    EXPECT_EQ(text(ftype, 1.4f), "LP 1pt");
    EXPECT_EQ(text(ftype, 1.5f), "HP 1p");
    EXPECT_EQ(text(ftype, -3.0f), "LP 1p");
    EXPECT_EQ(text(ftype, NaN), "LP 1p");
    EXPECT_EQ(text(ftype, 8.0f), "LP 12s");
    // The fourteen labels have indices 0 to 13, so 14 is the first value without one.
    EXPECT_EQ(text(ftype, 14.0f), "?");
    EXPECT_EQ(text(ftype, 1e30f), "?");
    // This setting shows nothing past its labels, where the filter type shows a question mark.
    EXPECT_EQ(text(param(NodeType::SMap, "mode"), 4.0f), "");
    EXPECT_EQ(text(param(NodeType::MidiCC, "cc1"), 74.0f), "74");
    EXPECT_EQ(text(param(NodeType::MidiCC, "cc1"), -1.0f), "0");
    // A value too large for the integer type ends at the largest unsigned 64-bit number instead of
    // wrapping. The controller range of 0..127 plays no part.
    EXPECT_EQ(text(param(NodeType::MidiCC, "cc1"), 1e30f), "18446744073709551615");
    EXPECT_EQ(text(param(NodeType::Quant, "keys"), 5.0f), "?");
    EXPECT_EQ(text(param(NodeType::Sampl, "sample"), 0.5f), " 0.500");
}

// A sink that is full: format must pass its refusal back.
class FullWriter final : public zelv::TextWriter {
public:
    bool write(std::string_view) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

// One id with a number text and one with a label text, so both ways of producing text are covered.
// Two calls in total mean that a refused write is not tried again.
TEST(ParamFormat, PassesTheWritersFailureBack) {
    FullWriter w;
    EXPECT_EQ(param(NodeType::Sin, "freq").format(w, 0.0f), std::optional<bool>(false));
    EXPECT_EQ(param(NodeType::Amp, "neg_att").format(w, 0.0f), std::optional<bool>(false));
    EXPECT_EQ(w.calls, 2);
}

TEST(ParamMaps, RunWithoutAllocatingOrLocking) {
    // Nodes denormalise their inputs on the audio thread.
    std::vector<ParamId> inputs;
    // Collected before the probe exists, since growing the vector allocates. The inner loop ends
    // at the first index for which the lookup gives no input.
    for (NodeId id : zelv::node_type_list())
        for (size_t i = 0; auto p = id.inp_param_by_idx(i); ++i) inputs.push_back(*p);
    // Using each result in a sum that is checked later keeps the calls from being dropped as dead
    // code.
    float sum = 0.0f;
    testkit::RtProbe probe;
    for (const ParamId& p : inputs) sum += p.denorm(0.3f) + p.norm(0.3f);
    // Read right after the loop, before anything else in the test could allocate.
    EXPECT_TRUE(probe.counts().clean());
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(ParamClamp, ValuesReadBackAreHeldToTheRangeAndNonFiniteOnesTakeTheDefault) {
    struct Case {
        NodeType type;
        const char* name;
        // One number used twice: in the input's own units for clamp_denorm and as a knob position
        // for clamp_norm. That is why 3.0 on a 0..2 gain becomes 2.0 in one column and 1.0 in the
        // other.
        float value;
        float denorm;  // clamp_denorm(value)
        float norm;    // clamp_norm(value)
    };
    // Finite values go to the nearer end, but infinities go to the default: plus infinity on the
    // gain gives 1.0, not 2.0. The upper end in units is the denormalised knob end, so 22050 Hz
    // comes back as 22049.994.
    const Case cases[] = {
        // Out gain: 0..2, normalised 0..1, default 1 (0.5).
        {NodeType::Out, "gain", 0.25f, 0.25f, 0.25f},
        {NodeType::Out, "gain", 3.0f, 2.0f, 1.0f},
        {NodeType::Out, "gain", -1e30f, 0.0f, 0.0f},
        {NodeType::Out, "gain", Inf, 1.0f, 0.5f},
        {NodeType::Out, "gain", -Inf, 1.0f, 0.5f},
        {NodeType::Out, "gain", NaN, 1.0f, 0.5f},
        // The glide time starts at 0.1 ms; below it the map would mirror the value.
        {NodeType::MidiP, "glen", 0.06f, 0.1f, 0.06f},
        {NodeType::MidiP, "glen", 1e6f, 300000.0f, 1.0f},
        // A default outside the knob range is in range: 0 Hz (-1.5425216); the low-pass
        // default is the knob's end.
        {NodeType::PVerb, "ihpf", 0.0f, 0.0f, 0.0f},
        {NodeType::PVerb, "ihpf", -5.0f, 0.0f, -1.5425216f},
        {NodeType::PVerb, "ilpf", 22050.0f, 22049.994f, 0.5647131f},
        {NodeType::PVerb, "ilpf", 30000.0f, 22049.994f, 0.5647131f},
        {NodeType::Sin, "freq", Inf, 440.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ParamId p = param(c.type, c.name);
        EXPECT_EQ(p.clamp_denorm(c.value), c.denorm) << c.name << " " << c.value;
        EXPECT_EQ(p.clamp_norm(c.value), c.norm) << c.name << " " << c.value;
    }
}

// Two rules side by side. A Param atom is a knob position and moves to the nearer end of the
// range. A whole number is a choice, where the nearest label means nothing, so it takes the
// default.
TEST(ParamClamp, SettingsClampToTheirRange) {
    const ParamId p = param(NodeType::Test, "p");  // knob, 0..10, default Param 0
    EXPECT_EQ(p.clamp_setting(SAtom::param(20.0f)), SAtom::param(10.0f));
    EXPECT_EQ(p.clamp_setting(SAtom::param(-1.0f)), SAtom::param(0.0f));
    EXPECT_EQ(p.clamp_setting(SAtom::param(7.5f)), SAtom::param(7.5f));
    EXPECT_EQ(p.clamp_setting(SAtom::param(Inf)), SAtom::param(0.0f));
    // A whole number past the labels (or far past them) takes the default.
    const ParamId mono = param(NodeType::Out, "mono");
    EXPECT_EQ(mono.clamp_setting(SAtom::setting(5)), mono.as_atom_def());
    EXPECT_EQ(mono.clamp_setting(SAtom::setting(INT64_MIN)), mono.as_atom_def());
    EXPECT_EQ(mono.clamp_setting(SAtom::setting(1)), SAtom::setting(1));
    // The default comes back as it is defined, here a Param atom, although the value going in was
    // a whole number.
    EXPECT_EQ(p.clamp_setting(SAtom::setting(int64_t{1} << 62)), p.as_atom_def());
    EXPECT_EQ(mono.clamp_setting(SAtom::str("x")), SAtom::str("x"));
    // Every bit of a key mask is a key.
    const ParamId keys = param(NodeType::Quant, "keys");
    // The table gives key masks the range 0..0, so without the exemption for them this full mask
    // would be replaced by the default, an empty one.
    EXPECT_EQ(keys.clamp_setting(SAtom::setting(0xFFF)), SAtom::setting(0xFFF));
    // A signal input's atom and a void id's value are left alone.
    EXPECT_EQ(param(NodeType::Out, "gain").clamp_setting(SAtom::param(Inf)), SAtom::param(Inf));
    // With no row behind the id there is neither a range nor a default to fall back on, so even
    // infinity passes through.
    EXPECT_EQ(ParamId("x", NodeId(), 1).clamp_denorm(Inf), Inf);
}

TEST(ParamId, VoidIdsGiveNeutralResults) {
    // What makes an id void is its node type and index, not its name. Amp uses indices 0 to 3 and
    // PVerb 0 to 14, so 4 and 15 are the first ones past their ends.
    const ParamId voids[] = {
        ParamId("gain", NodeId(), 1),
        ParamId("x", NodeId(NodeType::Amp, 0), 4),
        ParamId("x", NodeId(NodeType::PVerb, 0), 15),
    };
    for (const ParamId& p : voids) {
        EXPECT_FALSE(p.is_atom());
        EXPECT_FALSE(p.atom_ui());
        EXPECT_FALSE(p.param_min_max());
        EXPECT_FALSE(p.setting_min_max());
        EXPECT_EQ(p.norm_def(), 0.0f);
        EXPECT_EQ(p.as_atom_def(), SAtom(0.0f));
        EXPECT_EQ(p.norm(3.0f), 0.0f);
        EXPECT_EQ(p.denorm(3.0f), 0.0f);
        // Zero, not x: a void id has no step to round to, and the input is not handed back.
        EXPECT_EQ(p.round(0.55f, true), 0.0f);
        zelv::StringWriter w;
        EXPECT_FALSE(p.format(w, 0.5f));
        EXPECT_EQ(w.out, "");
    }
}

// The setting's own default is 1, yet norm_def is 0: the float maps belong to signal inputs, and a
// setting's default has to be read through as_atom_def.
TEST(ParamId, SettingsHaveNoSignalValues) {
    const ParamId p = param(NodeType::Amp, "neg_att");
    EXPECT_TRUE(p.is_atom());
    EXPECT_EQ(p.norm(1.0f), 0.0f);
    EXPECT_EQ(p.denorm(1.0f), 0.0f);
    EXPECT_EQ(p.round(1.2f, false), 0.0f);
    EXPECT_EQ(p.norm_def(), 0.0f);
    EXPECT_FALSE(p.param_min_max());
}

TEST(ParamId, OrdersByNameThenNodeThenIndex) {
    const NodeId amp0(NodeType::Amp, 0), amp1(NodeType::Amp, 1), sin0(NodeType::Sin, 0);
    // The smaller name wins although its node and index are both larger, so the later keys count
    // only between equal names.
    EXPECT_LT(ParamId("att", sin0, 2), ParamId("gain", amp0, 1));  // name first
    EXPECT_LT(ParamId("in", amp0, 0), ParamId("inp", amp0, 0));    // a prefix comes first
    EXPECT_LT(ParamId("inp", amp0, 0), ParamId("inp", amp1, 0));
    EXPECT_LT(ParamId("inp", amp1, 0), ParamId("inp", sin0, 0));
    EXPECT_LT(ParamId("inp", amp0, 0), ParamId("inp", amp0, 1));
    EXPECT_EQ(ParamId("inp", amp0, 0), ParamId("inp", amp0, 0));
    EXPECT_NE(ParamId("inp", amp0, 0), ParamId("inq", amp0, 0));
    // An id built by hand must hash like one from the lookup, or a map filled with one kind would
    // miss the other.
    EXPECT_EQ(std::hash<ParamId>()(ParamId("inp", amp0, 0)),
              std::hash<ParamId>()(*amp0.inp_param("inp")));
}

}  // namespace
