// Walks the whole parameter table: every signal input and every setting of every node type with
// its range, default, map, rounding, display texts and labels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zelvdsp/dsp/param_id.h"

namespace {

using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;
using T = NodeType;

// Picks the checks that expect_rounding runs. The first four kinds use fixed probes, because their
// steps do not depend on the input's range. InUnits reads the probe and the expected steps from
// the row.
enum class Round { None, Decimal, Pitch, Semitone, InUnits };

// One expected signal input. The numbers are written out, not computed from the code under test,
// so a changed map, default or format shows up as a failing row.
struct InputRow {
    NodeType node;
    uint8_t idx;
    std::string_view name;
    float min, max;          // knob range
    float den_min, den_max;  // the knob ends, denormalised
    // May lie outside min and max: the two high-pass inputs of PVerb default to -1.5425216, below
    // the knob's start at -1.
    float norm_def;
    std::string fmt_min, fmt_def, fmt_max;  // display at the knob ends and at the default
    Round round;
    // For roundings in the input's units: a probe and its coarse and fine steps in units.
    float probe = 0.0f, coarse_units = 0.0f, fine_units = 0.0f;
};

// The expected plain text: at least six characters wide with three decimals, so 0 gives " 0.000"
// and -1 gives "-1.000", where the sign takes the place of the blank.
std::string plain(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6.3f", static_cast<double>(v));
    return buf;
}

// An identity input with the plain format.
InputRow id(T node, uint8_t idx, std::string_view name, float min, float max, float def,
            Round r = Round::None) {
    // With an identity map the knob ends are also the denormalised ends, so min and max are each
    // used twice, and all three texts follow from the numbers.
    return {node, idx, name, min, max, min, max, def, plain(min), plain(def), plain(max), r};
}

// The pitch inputs with their frequency display.
InputRow hz(T node, uint8_t idx, std::string_view name, float norm_def, std::string fmt_def,
            Round r = Round::Pitch) {
    // The knob runs from ten octaves below 440 Hz, 440 / 1024 = 0.4296875, up to just under 22050
    // Hz. The upper text is 22050 because the display drops the decimals there.
    return {node,       idx,      name,       -1.0f,   0.5647131f, 0.4296875f,
            22049.994f, norm_def, "  0.43Hz", fmt_def, " 22050Hz", r};
}

// The knob ends are +-0.2 * 120 = +-24 semitones. Whole semitones are shown without a cents part.
InputRow det(T node, uint8_t idx) {
    return {node,  idx,  "det",  -0.2f, 0.2f,  -24.0f,
            24.0f, 0.0f, "-24s", " 0s", "24s", Round::Semitone};
}

// The default is the position of gain 1: 2 * 0.70710677 squared is 1 to within float round-off,
// which the three decimals hide.
InputRow gain2(T node, uint8_t idx, std::string_view name) {  // quadratic (0, 2)
    return {node, idx,         name,     0.0f,     1.0f,     0.0f,
            2.0f, 0.70710677f, " 0.000", " 1.000", " 2.000", Round::None};
}

// Same range and same default gain as the quadratic form, but gain 1 is at 0.5 here. The two
// helpers are not interchangeable, although their display texts are equal.
InputRow lin_gain(T node, uint8_t idx) {  // linear (0, 2)
    return {node, idx,  "gain",   0.0f,     1.0f,     0.0f,
            2.0f, 0.5f, " 0.000", " 1.000", " 2.000", Round::None};
}

// Quadratic (0, 5000) in milliseconds; 0.537 is 1441.845 ms.
InputRow slew(T node, uint8_t idx, std::string_view name, float norm_def, std::string fmt_def) {
    // 5000 * 0.537 * 0.537 = 1441.845. Above 1000 ms the coarse step is 100 ms, giving 1400, and
    // the fine step 0.1 ms, giving 1441.8. The probe is chosen so that both steps change the
    // value.
    return {node,      idx,     name,       0.0f,           1.0f,   0.0f,    5000.0f, norm_def,
            " 0.00ms", fmt_def, "  5000ms", Round::InUnits, 0.537f, 1400.0f, 1441.8f};
}

// Sixth power (0.1, 300000) in milliseconds; 0.5 is 4687.6 ms.
InputRow long_time(T node, uint8_t idx, std::string_view name, float norm_def, std::string fmt_min,
                   std::string fmt_def) {
    // 0.5 to the sixth power is 1/64, so the probe is about 300000 / 64 = 4687.6 ms, which goes to
    // 4500 coarse and 4700 fine. The text at the start is a parameter because TsLFO shows 0.1 ms
    // as a rate, 10000 Hz, where the others show the time.
    return {node,    idx,     name,     0.0f,           1.0f, 0.1f,    300000.0f, norm_def,
            fmt_min, fmt_def, "300.0s", Round::InUnits, 0.5f, 4500.0f, 4700.0f};
}

// The inputs that the six Ext node types have in common. The caller adds one set per type.
std::vector<InputRow> ext_rows(T node) {
    return {
        slew(node, 0, "slew", 0.0f, " 0.00ms"),
        id(node, 1, "atv1", -1.0f, 1.0f, 1.0f),
        id(node, 2, "atv2", -1.0f, 1.0f, 1.0f),
        id(node, 3, "atv3", -1.0f, 1.0f, 1.0f),
    };
}

// One row per signal input. Within a node the indices must run from 0 without a gap or a repeat,
// because the test takes the number of rows as the first index that must not exist. A new input
// needs its row here, and an inserted one shifts the indices of those after it, including the
// node's settings, which continue the same numbering.
std::vector<InputRow> input_rows() {
    // Rows that fit no helper are written out in full, such as the Sampl frequency, which has the
    // pitch map but the plain display. A default can be checked by hand: the Scope gains are 10 *
    // 0.31622776 squared = 1, and the Ad attack is 1000 * 0.054772258 squared = 3 ms.
    std::vector<InputRow> rows = {
        id(T::Amp, 0, "inp", -1.0f, 1.0f, 0.0f),
        gain2(T::Amp, 1, "gain"),
        {T::Amp, 2, "att", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, " 0.000", " 1.000", " 1.000", Round::None},

        id(T::Mix3, 0, "ch1", -1.0f, 1.0f, 0.0f),
        id(T::Mix3, 1, "ch2", -1.0f, 1.0f, 0.0f),
        id(T::Mix3, 2, "ch3", -1.0f, 1.0f, 0.0f),
        gain2(T::Mix3, 3, "gain1"),
        gain2(T::Mix3, 4, "gain2"),
        gain2(T::Mix3, 5, "gain3"),
        gain2(T::Mix3, 6, "ogain"),

        id(T::Mux9, 0, "slct", 0.0f, 1.0f, 0.0f),
        id(T::Mux9, 1, "t_rst", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 2, "t_up", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 3, "t_down", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 4, "in_1", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 5, "in_2", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 6, "in_3", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 7, "in_4", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 8, "in_5", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 9, "in_6", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 10, "in_7", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 11, "in_8", -1.0f, 1.0f, 0.0f),
        id(T::Mux9, 12, "in_9", -1.0f, 1.0f, 0.0f),

        id(T::SMap, 0, "inp", -1.0f, 1.0f, 0.0f),
        id(T::SMap, 1, "min", -1.0f, 1.0f, -1.0f, Round::Decimal),
        id(T::SMap, 2, "max", -1.0f, 1.0f, 1.0f, Round::Decimal),

        id(T::Map, 0, "inp", -1.0f, 1.0f, 0.0f),
        id(T::Map, 1, "atv", -1.0f, 1.0f, 1.0f),
        id(T::Map, 2, "offs", -1.0f, 1.0f, 0.0f, Round::Decimal),
        id(T::Map, 3, "imin", -1.0f, 1.0f, -1.0f, Round::Decimal),
        id(T::Map, 4, "imax", -1.0f, 1.0f, 1.0f, Round::Decimal),
        id(T::Map, 5, "min", -1.0f, 1.0f, -1.0f, Round::Decimal),
        id(T::Map, 6, "max", -1.0f, 1.0f, 1.0f, Round::Decimal),

        hz(T::Quant, 0, "freq", 0.0f, " 440.0Hz", Round::None),
        id(T::Quant, 1, "oct", -1.0f, 1.0f, 0.0f, Round::Decimal),

        id(T::CQnt, 0, "inp", 0.0f, 1.0f, 0.0f),
        id(T::CQnt, 1, "oct", -1.0f, 1.0f, 0.0f, Round::Decimal),

        id(T::TSeq, 0, "clock", 0.0f, 1.0f, 0.0f),
        id(T::TSeq, 1, "trig", -1.0f, 1.0f, 0.0f),

        id(T::Code, 0, "in1", -1.0f, 1.0f, 0.0f),
        id(T::Code, 1, "in2", -1.0f, 1.0f, 0.0f),
        id(T::Code, 2, "alpha", -1.0f, 1.0f, 0.0f),
        id(T::Code, 3, "beta", -1.0f, 1.0f, 0.0f),
        id(T::Code, 4, "delta", -1.0f, 1.0f, 0.0f),
        id(T::Code, 5, "gamma", -1.0f, 1.0f, 0.0f),

        {T::Sampl, 0, "freq", -1.0f, 0.5647131f, 0.4296875f, 22049.994f, 0.0f, " 0.430", "440.000",
         "22049.994", Round::Pitch},
        id(T::Sampl, 1, "trig", -1.0f, 1.0f, 0.0f),
        id(T::Sampl, 2, "offs", 0.0f, 1.0f, 0.0f),
        id(T::Sampl, 3, "len", 0.0f, 1.0f, 1.0f),
        // 0.5 is 12.5 ms
        {T::Sampl, 4, "dcms", 0.0f, 1.0f, 0.0f, 50.0f, 0.24494897f, " 0.00ms", " 3.00ms", "50.00ms",
         Round::InUnits, 0.5f, 13.0f, 12.5f},
        det(T::Sampl, 5),

        hz(T::Sin, 0, "freq", 0.0f, " 440.0Hz"),
        det(T::Sin, 1),

        hz(T::BOsc, 0, "freq", 0.0f, " 440.0Hz"),
        det(T::BOsc, 1),
        id(T::BOsc, 2, "pw", 0.0f, 1.0f, 0.5f),

        hz(T::VOsc, 0, "freq", 0.0f, " 440.0Hz"),
        det(T::VOsc, 1),
        id(T::VOsc, 2, "d", 0.0f, 1.0f, 0.5f),
        id(T::VOsc, 3, "v", 0.0f, 1.0f, 0.5f),
        // 0.537 is 10.74
        {T::VOsc, 4, "vs", 0.0f, 1.0f, 0.0f, 20.0f, 0.0f, " 0.0", " 0.0", "20.0", Round::InUnits,
         0.537f, 11.0f, 10.7f},
        id(T::VOsc, 5, "damt", 0.0f, 1.0f, 0.0f),

        hz(T::BowStri, 0, "freq", 0.0f, " 440.0Hz"),
        det(T::BowStri, 1),
        id(T::BowStri, 2, "vel", 0.0f, 1.0f, 0.5f),
        id(T::BowStri, 3, "force", 0.0f, 1.0f, 0.5f),
        id(T::BowStri, 4, "pos", 0.0f, 1.0f, 0.5f),

        det(T::MidiP, 0),
        long_time(T::MidiP, 1, "glen", 0.30674267f, "0.100ms", " 250ms"),

        slew(T::MidiCC, 0, "slew", 0.0f, " 0.00ms"),

        id(T::Out, 0, "ch1", -1.0f, 1.0f, 0.0f),
        id(T::Out, 1, "ch2", -1.0f, 1.0f, 0.0f),
        lin_gain(T::Out, 2),

        id(T::FbWr, 0, "inp", -1.0f, 1.0f, 0.0f),
        id(T::FbRd, 0, "atv", -1.0f, 1.0f, 1.0f),

        id(T::Scope, 0, "in1", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 1, "in2", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 2, "in3", -1.0f, 1.0f, 0.0f),
        long_time(T::Scope, 3, "time", 0.38649085f, "0.100ms", "1000ms"),
        id(T::Scope, 4, "trig", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 5, "thrsh", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 6, "off1", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 7, "off2", -1.0f, 1.0f, 0.0f),
        id(T::Scope, 8, "off3", -1.0f, 1.0f, 0.0f),
        {T::Scope, 9, "gain1", 0.0f, 1.0f, 0.0f, 10.0f, 0.31622776f, " 0.000", " 1.000", "10.000",
         Round::None},
        {T::Scope, 10, "gain2", 0.0f, 1.0f, 0.0f, 10.0f, 0.31622776f, " 0.000", " 1.000", "10.000",
         Round::None},
        {T::Scope, 11, "gain3", 0.0f, 1.0f, 0.0f, 10.0f, 0.31622776f, " 0.000", " 1.000", "10.000",
         Round::None},

        id(T::Ad, 0, "inp", -1.0f, 1.0f, 1.0f),
        id(T::Ad, 1, "trig", -1.0f, 1.0f, 0.0f),
        // 0.537 is 288.369 ms
        {T::Ad, 2, "atk", 0.0f, 1.0f, 0.0f, 1000.0f, 0.054772258f, " 0.00ms", " 3.00ms", "  1000ms",
         Round::InUnits, 0.537f, 288.0f, 288.4f},
        {T::Ad, 3, "dcy", 0.0f, 1.0f, 0.0f, 1000.0f, 0.1f, " 0.00ms", "10.00ms", "  1000ms",
         Round::InUnits, 0.537f, 288.0f, 288.4f},
        id(T::Ad, 4, "ashp", 0.0f, 1.0f, 0.5f),
        id(T::Ad, 5, "dshp", 0.0f, 1.0f, 0.5f),

        long_time(T::TsLFO, 0, "time", 0.38649085f, "10000.0Hz", "1000ms"),
        id(T::TsLFO, 1, "trig", -1.0f, 1.0f, 0.0f),
        id(T::TsLFO, 2, "rev", 0.0f, 1.0f, 0.5f),

        id(T::RndWk, 0, "trig", -1.0f, 1.0f, 0.0f),
        id(T::RndWk, 1, "step", 0.0f, 1.0f, 0.2f),
        id(T::RndWk, 2, "offs", -1.0f, 1.0f, 0.0f),
        id(T::RndWk, 3, "min", 0.0f, 1.0f, 0.0f),
        id(T::RndWk, 4, "max", 0.0f, 1.0f, 1.0f),
        slew(T::RndWk, 5, "slew", 0.122474484f, "75.00ms"),

        id(T::Delay, 0, "inp", -1.0f, 1.0f, 0.0f),
        id(T::Delay, 1, "trig", -1.0f, 1.0f, 0.0f),
        // 0.5 is 1250.375 ms
        {T::Delay, 2, "time", 0.0f, 1.0f, 0.5f, 5000.0f, 0.22339424f, " 0.50ms", "250.0ms",
         "  5000ms", Round::InUnits, 0.5f, 1300.0f, 1250.4f},
        id(T::Delay, 3, "fb", -1.0f, 1.0f, 0.0f),
        id(T::Delay, 4, "mix", 0.0f, 1.0f, 0.5f),

        // 0.5 is 250.075 ms
        id(T::AllP, 0, "inp", -1.0f, 1.0f, 0.0f),
        {T::AllP, 1, "time", 0.0f, 1.0f, 0.1f, 1000.0f, 0.15780522f, " 0.10ms", "25.00ms",
         "  1000ms", Round::InUnits, 0.5f, 250.0f, 250.1f},
        id(T::AllP, 2, "g", -1.0f, 1.0f, 0.7f),

        id(T::Comb, 0, "inp", -1.0f, 1.0f, 0.0f),
        {T::Comb, 1, "time", 0.0f, 1.0f, 0.1f, 1000.0f, 0.15780522f, " 0.10ms", "25.00ms",
         "  1000ms", Round::InUnits, 0.5f, 250.0f, 250.1f},
        id(T::Comb, 2, "g", -1.0f, 1.0f, 0.7f),

        id(T::Noise, 0, "atv", -1.0f, 1.0f, 0.5f),
        id(T::Noise, 1, "offs", -1.0f, 1.0f, 0.0f, Round::Decimal),

        hz(T::RiduRE, 0, "freq", 0.0f, " 440.0Hz"),
        det(T::RiduRE, 1),
        hz(T::RiduRE, 2, "form", 0.0f, " 440.0Hz"),
        id(T::RiduRE, 3, "side", 0.0f, 1.0f, 0.2f),
        id(T::RiduRE, 4, "peak", 0.0f, 1.0f, 0.4f),

        id(T::SFilter, 0, "inp", -1.0f, 1.0f, 0.0f),
        hz(T::SFilter, 1, "freq", 0.11844245f, "  1000Hz"),
        id(T::SFilter, 2, "res", 0.0f, 1.0f, 0.5f),

        id(T::BiqFilt, 0, "inp", -1.0f, 1.0f, 0.0f),
        hz(T::BiqFilt, 1, "freq", 0.11844245f, "  1000Hz"),
        id(T::BiqFilt, 2, "q", 0.0f, 1.0f, 0.5f),
        lin_gain(T::BiqFilt, 3),

        id(T::PVerb, 0, "in_l", -1.0f, 1.0f, 0.0f),
        id(T::PVerb, 1, "in_r", -1.0f, 1.0f, 0.0f),
        slew(T::PVerb, 2, "predly", 0.0f, " 0.00ms"),
        id(T::PVerb, 3, "size", 0.0f, 1.0f, 0.5f),
        id(T::PVerb, 4, "dcy", 0.0f, 1.0f, 0.25f),
        hz(T::PVerb, 5, "ilpf", 0.5647131f, " 22050Hz"),
        hz(T::PVerb, 6, "ihpf", -1.5425216f, "  0.43Hz"),
        id(T::PVerb, 7, "dif", 0.0f, 1.0f, 1.0f),
        id(T::PVerb, 8, "dmix", 0.0f, 1.0f, 1.0f),
        id(T::PVerb, 9, "mspeed", 0.0f, 1.0f, 0.0f),
        id(T::PVerb, 10, "mshp", 0.0f, 1.0f, 0.5f),
        id(T::PVerb, 11, "mdepth", 0.0f, 1.0f, 0.2f),
        hz(T::PVerb, 12, "rlpf", 0.5647131f, " 22050Hz"),
        hz(T::PVerb, 13, "rhpf", -1.5425216f, "  0.43Hz"),
        id(T::PVerb, 14, "mix", 0.0f, 1.0f, 0.5f),

        id(T::Test, 0, "f", 0.0f, 1.0f, 0.5f),
    };
    // The temporary vector lives until the inner loop ends, so its rows can be moved out instead
    // of copying their strings.
    for (T ext : {T::ExtA, T::ExtB, T::ExtC, T::ExtD, T::ExtE, T::ExtF})
        for (InputRow& r : ext_rows(ext)) rows.push_back(std::move(r));
    return rows;
}

// The display text of x. value_or turns the empty result of a void id into false, so it fails here
// just like a refused write.
std::string text(const ParamId& p, float x) {
    zelv::StringWriter w;
    EXPECT_TRUE(p.format(w, x).value_or(false));
    return w.out;
}

// Runs the coarse and fine checks for the row's kind of rounding. The caller has set the trace, so
// a failure in here still names the node and the input.
void expect_rounding(const ParamId& p, const InputRow& r) {
    switch (r.round) {
        case Round::None:
            // Handed back bit for bit. The second value is below the start of a 0..1 knob on some
            // of these inputs, so this also shows that round does not clamp.
            EXPECT_EQ(p.round(0.123f, true), 0.123f);
            EXPECT_EQ(p.round(-0.456f, false), -0.456f);
            break;
        case Round::Decimal:
            // The coarse step is a tenth and the fine step a hundredth, taken on the normalised
            // value itself.
            EXPECT_EQ(p.round(0.123f, true), 0.1f);
            EXPECT_EQ(p.round(0.123f, false), 0.12f);
            break;
        case Round::Pitch:  // whole octaves; 1031.7 Hz to 1000 Hz
            // 0.123 is 1.23 octaves above 440 Hz. Coarse goes to one octave, 0.1. Fine steps in
            // Hz, by hundreds at this height, and gives the position of 1000 Hz.
            EXPECT_EQ(p.round(0.123f, true), 0.1f);
            EXPECT_EQ(p.round(0.123f, false), 0.11844245f);
            break;
        case Round::Semitone:  // 14.76 semitones
            // 14.76 semitones go to 15, and 15 / 120 = 0.125 is exact in float. The fine result is
            // 14.76 / 120, which need not hit the literal exactly, so that check allows a few
            // units in the last place.
            EXPECT_EQ(p.round(0.123f, true), 0.125f);
            EXPECT_FLOAT_EQ(p.round(0.123f, false), 0.123f);
            break;
        case Round::InUnits:
            // Compared in the input's units, because the step is a round number there and not on
            // the knob. The tolerance grows with the expected value, since float round-off in the
            // map does too. At 1400 ms it is 0.014 ms, well below the fine step.
            EXPECT_NEAR(p.denorm(p.round(r.probe, true)), r.coarse_units, r.coarse_units * 1e-5f);
            EXPECT_NEAR(p.denorm(p.round(r.probe, false)), r.fine_units, r.fine_units * 1e-5f);
            break;
    }
}

TEST(ParamTable, EverySignalInput) {
    const auto rows = input_rows();
    // Rows seen per node type, indexed by type_idx. Once all rows are through, it is also the
    // first input index that must be free on each node.
    size_t count[zelv::NODE_TYPE_COUNT] = {};
    for (const InputRow& r : rows) {
        // An instance other than 0, so a lookup that worked just for the first instance would not
        // pass.
        const NodeId node(r.node, 2);
        SCOPED_TRACE(node.to_string() + " " + std::string(r.name));
        const auto p = node.inp_param_by_idx(r.idx);
        // Fatal, unlike the checks below it, because they all dereference p. One absent input
        // therefore ends the walk, and the rows after it are not checked.
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name(), r.name);
        EXPECT_FALSE(p->is_atom());
        EXPECT_FALSE(p->atom_ui());
        EXPECT_FALSE(p->setting_min_max());
        EXPECT_EQ(p->param_min_max(), std::pair(r.min, r.max));
        // The ends are compared exactly, so they fix the constants of the map and not just its
        // shape.
        EXPECT_EQ(p->denorm(r.min), r.den_min);
        EXPECT_EQ(p->denorm(r.max), r.den_max);
        EXPECT_EQ(p->norm_def(), r.norm_def);
        EXPECT_EQ(p->as_atom_def(), SAtom(r.norm_def));
        EXPECT_EQ(text(*p, r.min), r.fmt_min);
        // Also covers defaults outside the knob: -1.5425216 is shown as 0.43Hz, the same as the
        // knob's start, because the pitch map holds x to -1 before it computes the frequency.
        EXPECT_EQ(text(*p, r.norm_def), r.fmt_def);
        EXPECT_EQ(text(*p, r.max), r.fmt_max);
        expect_rounding(*p, r);
        ++count[node.type_idx()];
    }
    // No node has an input the table does not list.
    for (size_t t = 0; t < zelv::NODE_TYPE_COUNT; ++t) {
        // Also visits node types without a row, where index 0 must already be empty. On a node
        // with settings the first free input index is that of a setting, as with Amp at 3, so this
        // also shows that the lookup by index does not return settings as inputs.
        const NodeId node(static_cast<NodeType>(t));
        EXPECT_FALSE(node.inp_param_by_idx(count[t])) << node.label();
    }
}

// How a setting shows its value: by a label from its list, as a whole number, as a question mark
// for key masks, or as a plain three-decimal number for the sample.
enum class AtomFormat { Labels, Number, Keys, Raw };

// One expected setting. The labels and the range are held separately because they need not agree:
// the trig setting of Test has the range 0..0 but eleven labels.
struct SettingRow {
    NodeType node;
    std::string_view name;
    // Index among all of the node's parameters, continuing after its signal inputs, so the first
    // setting of Amp is 3. It is not the position that atom_param_by_idx takes, which counts
    // settings alone.
    uint8_t idx;
    std::string_view ui;
    int64_t min, max;
    // Compared as an atom, so the kind matters as well as the number: SAtom(0.0f) is a Param value
    // and set(0) a whole-number setting.
    SAtom def;
    AtomFormat format;
    std::vector<std::string_view> labels = {};
    // The text for the first value after the last label. An empty string is a valid expectation,
    // used by the SMap mode.
    std::string_view past_labels = "?";
};

// Shared by both settings of Test. The strings are compared byte for byte with what format writes,
// so a label changed in the table has to be changed here in the same way.
const std::vector<std::string_view> COUNTING = {"Zero", "One",   "Two",   "Three", "Four", "Five",
                                                "Six",  "Seven", "Eigth", "Nine",  "Ten"};

// In each node's setting order.
std::vector<SettingRow> setting_rows() {
    using F = AtomFormat;
    // Shortens the rows whose default is a whole-number choice.
    const auto set = [](int64_t v) { return SAtom::setting(v); };
    // Row order within a node is part of the check: SMap lists clip, index 4, before mode, index
    // 3. The default is a value, not a label, so the Mux9 input count of 3 is the one shown as
    // "4".
    return {
        {T::Amp, "neg_att", 3, "mode", 0, 1, set(1), F::Labels, {"Allow", "Clip"}},
        {T::Mux9,
         "in_cnt",
         13,
         "mode",
         0,
         8,
         set(3),
         F::Labels,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {T::SMap, "clip", 4, "mode", 0, 1, set(0), F::Labels, {"Off", "Clip"}},
        {T::SMap,
         "mode",
         3,
         "mode",
         0,
         3,
         set(0),
         F::Labels,
         {"Unipolar", "Bipolar", "UniInv", "BiInv"},
         ""},
        {T::Map, "clip", 7, "mode", 0, 1, set(0), F::Labels, {"Off", "Clip"}},
        {T::Quant, "keys", 2, "keys", 0, 0, set(0), F::Keys},
        {T::CQnt, "keys", 2, "keys", 0, 0, set(0), F::Keys},
        {T::CQnt, "omin", 3, "mode", 0, 4, set(0), F::Labels, {"-0", "-1", "-2", "-3", "-4"}},
        {T::CQnt, "omax", 4, "mode", 0, 4, set(0), F::Labels, {"+0", "+1", "+2", "+3", "+4"}},
        {T::TSeq, "cmode", 2, "mode", 0, 2, set(1), F::Labels, {"RowT", "PatT", "Phase"}},
        {T::Sampl, "sample", 6, "sample", 0, 0, SAtom::audio_unloaded(""), F::Raw},
        {T::Sampl, "pmode", 7, "mode", 0, 1, set(0), F::Labels, {"Loop", "OneShot"}},
        {T::Sampl, "dclick", 8, "mode", 0, 1, set(0), F::Labels, {"Off", "On"}},
        {T::Sampl, "dir", 9, "mode", 0, 1, set(0), F::Labels, {"Forward", "Reverse"}},
        {T::BOsc, "wtype", 3, "mode", 0, 3, set(0), F::Labels, {"Sin", "Tri", "Saw", "Pulse"}},
        {T::VOsc, "dist", 6, "mode", 0, 3, set(0), F::Labels, {"Off", "TanH", "B.D.Jong", "Fold"}},
        {T::VOsc, "ovrsmpl", 7, "mode", 0, 1, set(1), F::Labels, {"Off", "On"}},
        {T::MidiP, "chan", 2, "mode", 0, 16, set(0), F::Number},
        {T::MidiP, "gmode", 3, "mode", 0, 2, set(0), F::Labels, {"MIDI", "Trigger", "Gate Len"}},
        {T::MidiCC, "chan", 1, "mode", 0, 16, set(0), F::Number},
        {T::MidiCC, "cc1", 2, "mode", 0, 127, set(0), F::Number},
        {T::MidiCC, "cc2", 3, "mode", 0, 127, set(0), F::Number},
        {T::MidiCC, "cc3", 4, "mode", 0, 127, set(0), F::Number},
        {T::Out, "mono", 3, "mode", 0, 1, set(0), F::Labels, {"Stereo", "Mono"}},
        {T::Scope, "tsrc", 12, "mode", 0, 2, set(0), F::Labels, {"Off", "Intern", "Extern"}},
        {T::Ad, "mult", 6, "mode", 0, 2, set(0), F::Labels, {"x1", "x10", "x100"}},
        {T::Delay, "mode", 5, "mode", 0, 1, set(0), F::Labels, {"Time", "Sync"}},
        {T::Comb, "mode", 3, "mode", 0, 1, set(0), F::Labels, {"FedBack", "FedForw"}},
        {T::Noise, "mode", 2, "mode", 0, 1, set(0), F::Labels, {"Bipolar", "Unipolar"}},
        {T::SFilter,
         "ftype",
         3,
         "mode",
         0,
         13,
         set(8),
         F::Labels,
         {"LP 1p", "LP 1pt", "HP 1p", "HP 1pt", "LP 12c", "HP 12c", "BP 12c", "NO 12c", "LP 12s",
          "HP 12s", "BP 12s", "NO 12s", "PK 12s", "LP 24m"}},
        {T::BiqFilt, "ftype", 4, "mode", 0, 1, set(0), F::Labels, {"BtW LP", "Res"}},
        {T::BiqFilt, "order", 5, "mode", 0, 3, set(0), F::Labels, {"1", "2", "3", "4"}},
        {T::Test, "p", 1, "knob", 0, 10, SAtom(0.0f), F::Labels, COUNTING},
        {T::Test, "trig", 2, "knob", 0, 0, SAtom(0.0f), F::Labels, COUNTING},
    };
}

TEST(ParamTable, EverySetting) {
    // The next setting position per node type. Rows of one type are matched by this count and not
    // by their index.
    size_t pos[zelv::NODE_TYPE_COUNT] = {};
    for (const SettingRow& r : setting_rows()) {
        const NodeId node(r.node, 1);
        SCOPED_TRACE(node.to_string() + " " + std::string(r.name));
        // Takes the position and steps past it, so the nth row of a node must be its nth setting.
        // Two rows in the wrong order fail on the id comparison below.
        const auto p = node.atom_param_by_idx(pos[node.type_idx()]++);
        ASSERT_TRUE(p);
        // Compares name, node and index together, which ties the position in the settings list to
        // the parameter index stored in the id.
        EXPECT_EQ(*p, ParamId(r.name, node, r.idx));
        EXPECT_TRUE(p->is_atom());
        // An optional is compared with a plain value, so an empty one fails here without being
        // dereferenced.
        EXPECT_EQ(p->atom_ui(), r.ui);
        EXPECT_EQ(p->setting_min_max(), std::pair(r.min, r.max));
        EXPECT_EQ(p->as_atom_def(), r.def);
        EXPECT_FALSE(p->param_min_max());
        // Zero for settings whose default is not zero too, such as the filter type with 8: the
        // float maps do not know settings.
        EXPECT_EQ(p->norm_def(), 0.0f);
        EXPECT_EQ(p->norm(0.7f), 0.0f);
        EXPECT_EQ(p->denorm(0.7f), 0.0f);
        EXPECT_EQ(p->round(0.7f, true), 0.0f);
        switch (r.format) {
            case AtomFormat::Labels:
                // Walks the labels and not the range, so labels beyond the range are checked as
                // well, as on the trig setting of Test.
                for (size_t i = 0; i < r.labels.size(); ++i)
                    EXPECT_EQ(text(*p, static_cast<float>(i)), r.labels[i]);
                // One past the last label, for example 14 for the filter type, must give the
                // fallback text and not read beyond the list.
                EXPECT_EQ(text(*p, static_cast<float>(r.labels.size())), r.past_labels);
                break;
            case AtomFormat::Number:
                // The largest value is shown in plain digits without padding, such as 127. The
                // second check shows that a fraction is rounded off first.
                EXPECT_EQ(text(*p, static_cast<float>(r.max)), std::to_string(r.max));
                EXPECT_EQ(text(*p, 7.4f), "7");
                break;
            case AtomFormat::Keys: EXPECT_EQ(text(*p, 0.0f), "?"); break;
            case AtomFormat::Raw: EXPECT_EQ(text(*p, 0.0f), " 0.000"); break;
        }
    }
    // No node has a setting the table does not list.
    for (size_t t = 0; t < zelv::NODE_TYPE_COUNT; ++t) {
        // Every row has moved its counter on by now, so pos holds the number of settings listed
        // for each type, and the next position must be empty. Types without settings are checked
        // at position 0.
        const NodeId node(static_cast<NodeType>(t));
        EXPECT_FALSE(node.atom_param_by_idx(pos[t])) << node.label();
    }
}

}  // namespace
