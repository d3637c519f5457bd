// The node catalogue: names, categories, ports and the parameter table of all 39 node types.
#include "zelvdsp/dsp/node_table.h"

#include <array>

namespace zelv {

namespace {

using enum ValueMap;
using R = Rounding;
using F = InputFormat;
using sv = std::string_view;

// Knob range of the pitch inputs: 0.4296875 Hz .. 22049.994 Hz.
constexpr float PITCH_MIN = -1.0f;
// The limits are knob positions, not Hz. They fit 440 Hz at 0 with one octave per 0.1: -1.0 gives
// 440 / 1024 = 0.4296875 Hz, and 0.5647131 gives 440 * 2^5.647131, about 22049.99 Hz. kPitchMaxHz
// below repeats the upper end in Hz, so the two have to change together.
constexpr float PITCH_MAX = 0.5647131f;

// An input in its own normalised units (identity map, plain format).
constexpr InputDef sig(sv name, float min, float max, float def, R r = R::None) {
    // With the identity map, knob units and value units are the same, so min, max and def share
    // one scale here. The two zeros fill the map's range slots, which ranged() uses for its a and
    // b.
    return {name, Identity, 0.0f, 0.0f, min, max, def, r, F::Plain};
}
// Min and max are knob positions while def_hz is in Hz, so the default can't be compared with them
// directly: 440 Hz belongs to knob position 0, well inside -1 .. 0.5647131.
constexpr InputDef pitch(sv name, float def_hz, R r = R::Pitch, F f = F::Frequency) {
    return {name, Pitch, 0.0f, 0.0f, PITCH_MIN, PITCH_MAX, def_hz, r, f};
}
// The knob range is symmetric around the default of 0. All "det" inputs come from here, so a
// change to the range or the rounding reaches every node that has one.
constexpr InputDef detune(sv name) {
    return {name, Detune, 0.0f, 0.0f, -0.2f, 0.2f, 0.0f, R::Semitone, F::Detune};
}
// A range map with the knob over 0..1.
constexpr InputDef ranged(sv name, ValueMap m, float a, float b, float def, R r, F f) {
    // a and b bound the mapped value, and def is given on that scale, not as a knob position.
    // RndWk's slew, for example, has 0 .. 5000 with default 75, while its knob still runs 0 .. 1.
    return {name, m, a, b, 0.0f, 1.0f, def, r, f};
}

// A selector over labels; its range is 0 .. the last label.
constexpr SettingDef labelled(sv name, uint8_t idx, std::span<const sv> labels, int64_t def = 0,
                              sv past_labels = "?") {
    // The largest value follows from the label count, so adding a label widens the range by
    // itself: 14 labels give 0 .. 13. An empty list would give a maximum of -1. The labels arrive
    // as a view, so they should be an array with static storage, as with the callers below. idx
    // continues the numbering after the node's inputs: Amp has inputs 0 .. 2, so its setting is 3.
    return {name,
            idx,
            AtomUi::Mode,
            0,
            static_cast<int64_t>(labels.size()) - 1,
            SettingDefault::Setting,
            def,
            SettingFormat::Labels,
            labels,
            past_labels};
}
// Both ends are included and the default is 0, so a max of 127 allows 128 values. The value itself
// is shown, so there is no label list to keep in step.
constexpr SettingDef number(sv name, uint8_t idx, int64_t max) {
    return {name, idx, AtomUi::Mode, 0, max, SettingDefault::Setting, 0, SettingFormat::Number,
            {},   "?"};
}
// Range and default are all 0, as the Keys interface and format mark this kind of setting. Code
// that clamped a value to min .. max would force it to 0.
constexpr SettingDef keys(sv name, uint8_t idx) {
    return {name, idx, AtomUi::Keys, 0, 0, SettingDefault::Setting, 0, SettingFormat::Keys,
            {},   "?"};
}
// The default kind is AudioSample instead of Setting, so the 0 next to it is not an ordinary
// integer default. As with keys(), the 0 .. 0 pair is no useful clamp range.
constexpr SettingDef sample(sv name, uint8_t idx) {
    return {name, idx, AtomUi::Sample, 0, 0, SettingDefault::AudioSample, 0, SettingFormat::Raw,
            {},   "?"};
}
// Unlike labelled(), the maximum is passed in and not taken from the label count, so the caller
// has to keep max below labels.size(). The default kind is Param.
constexpr SettingDef knob(sv name, uint8_t idx, int64_t max, std::span<const sv> labels) {
    return {name,   idx, AtomUi::Knob, 0, max, SettingDefault::Param, 0, SettingFormat::Labels,
            labels, "?"};
}

// Shared by SMap and Map; changing a word or the order here affects both nodes.
constexpr sv L_OFF_CLIP[] = {"Off", "Clip"};
// Shared by Sampl's dclick and VOsc's ovrsmpl, which start at different entries: Off for the
// first, On for the second.
constexpr sv L_OFF_ON[] = {"Off", "On"};
// Eleven labels for the values 0 .. 10, which is just what Test's "p" knob with its max of 10
// needs.
constexpr sv L_COUNTING[] = {"Zero", "One",   "Two",   "Three", "Four", "Five",
                             "Six",  "Seven", "Eigth", "Nine",  "Ten"};

constexpr sv O_SIG[] = {"sig"};
// Quant and CQnt both use this list, so an output added for one would appear on the other as well.
constexpr sv O_SIG_T[] = {"sig", "t"};
// Used by MidiCC and by all six Ext rows.
constexpr sv O_SIG123[] = {"sig1", "sig2", "sig3"};

// Amp
constexpr InputDef AMP_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    ranged("gain", Quadratic, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
    ranged("att", Quadratic, 0.0f, 1.0f, 1.0f, R::None, F::Plain),
};
constexpr sv AMP_NEG_ATT[] = {"Allow", "Clip"};
// The default of 1 selects "Clip", the second label.
constexpr SettingDef AMP_AT[] = {labelled("neg_att", 3, AMP_NEG_ATT, 1)};

// Mix3
constexpr InputDef MIX3_IN[] = {
    sig("ch1", -1.0f, 1.0f, 0.0f),
    sig("ch2", -1.0f, 1.0f, 0.0f),
    sig("ch3", -1.0f, 1.0f, 0.0f),
    ranged("gain1", Quadratic, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
    ranged("gain2", Quadratic, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
    ranged("gain3", Quadratic, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
    ranged("ogain", Quadratic, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
};

// Mux9
constexpr InputDef MUX9_IN[] = {
    sig("slct", 0.0f, 1.0f, 0.0f),  sig("t_rst", -1.0f, 1.0f, 0.0f),
    sig("t_up", -1.0f, 1.0f, 0.0f), sig("t_down", -1.0f, 1.0f, 0.0f),
    sig("in_1", -1.0f, 1.0f, 0.0f), sig("in_2", -1.0f, 1.0f, 0.0f),
    sig("in_3", -1.0f, 1.0f, 0.0f), sig("in_4", -1.0f, 1.0f, 0.0f),
    sig("in_5", -1.0f, 1.0f, 0.0f), sig("in_6", -1.0f, 1.0f, 0.0f),
    sig("in_7", -1.0f, 1.0f, 0.0f), sig("in_8", -1.0f, 1.0f, 0.0f),
    sig("in_9", -1.0f, 1.0f, 0.0f),
};
constexpr sv MUX9_IN_CNT[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
// The stored value is a position, one less than the number shown: the default 3 reads "4". Index
// 13 follows the thirteen inputs, so a new input moves it.
constexpr SettingDef MUX9_AT[] = {labelled("in_cnt", 13, MUX9_IN_CNT, 3)};

// SMap: its node code takes `clip` as setting 0 and `mode` as setting 1.
constexpr InputDef SMAP_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    sig("min", -1.0f, 1.0f, -1.0f, R::Decimal),
    sig("max", -1.0f, 1.0f, 1.0f, R::Decimal),
};
constexpr sv SMAP_MODE[] = {"Unipolar", "Bipolar", "UniInv", "BiInv"};
// Position in this array and idx are two separate numberings. "clip" comes first but has idx 4,
// and "mode" comes second with idx 3; sorting the rows by idx would swap the settings the node
// code receives.
constexpr SettingDef SMAP_AT[] = {
    labelled("clip", 4, L_OFF_CLIP),
    labelled("mode", 3, SMAP_MODE, 0, ""),
};

// Map
constexpr InputDef MAP_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    sig("atv", -1.0f, 1.0f, 1.0f),
    sig("offs", -1.0f, 1.0f, 0.0f, R::Decimal),
    sig("imin", -1.0f, 1.0f, -1.0f, R::Decimal),
    sig("imax", -1.0f, 1.0f, 1.0f, R::Decimal),
    sig("min", -1.0f, 1.0f, -1.0f, R::Decimal),
    sig("max", -1.0f, 1.0f, 1.0f, R::Decimal),
};
constexpr SettingDef MAP_AT[] = {labelled("clip", 7, L_OFF_CLIP)};

// Quant: its pitch input is not rounded.
constexpr InputDef QUANT_IN[] = {
    pitch("freq", 440.0f, R::None),
    sig("oct", -1.0f, 1.0f, 0.0f, R::Decimal),
};
constexpr SettingDef QUANT_AT[] = {keys("keys", 2)};

// CQnt
constexpr InputDef CQNT_IN[] = {
    sig("inp", 0.0f, 1.0f, 0.0f),
    sig("oct", -1.0f, 1.0f, 0.0f, R::Decimal),
};
constexpr sv CQNT_OMIN[] = {"-0", "-1", "-2", "-3", "-4"};
constexpr sv CQNT_OMAX[] = {"+0", "+1", "+2", "+3", "+4"};
// Both octave limits are stored as plain positions 0 .. 4, and the sign exists in the label text
// alone: omin 2 reads "-2" and omax 2 reads "+2". Both default to 0.
constexpr SettingDef CQNT_AT[] = {
    keys("keys", 2),
    labelled("omin", 3, CQNT_OMIN),
    labelled("omax", 4, CQNT_OMAX),
};

// TSeq
constexpr InputDef TSEQ_IN[] = {
    sig("clock", 0.0f, 1.0f, 0.0f),
    sig("trig", -1.0f, 1.0f, 0.0f),
};
constexpr sv TSEQ_CMODE[] = {"RowT", "PatT", "Phase"};
// Starts at "PatT", position 1, and not at the first label.
constexpr SettingDef TSEQ_AT[] = {labelled("cmode", 2, TSEQ_CMODE, 1)};
// The tracks come first and the gates after them, so trkN sits at N - 1 and gatN at N + 5: trk2 is
// output 1 and gat2 is output 7.
constexpr sv TSEQ_OUT[] = {"trk1", "trk2", "trk3", "trk4", "trk5", "trk6",
                           "gat1", "gat2", "gat3", "gat4", "gat5", "gat6"};

// Code
constexpr InputDef CODE_IN[] = {
    sig("in1", -1.0f, 1.0f, 0.0f),   sig("in2", -1.0f, 1.0f, 0.0f),
    sig("alpha", -1.0f, 1.0f, 0.0f), sig("beta", -1.0f, 1.0f, 0.0f),
    sig("delta", -1.0f, 1.0f, 0.0f), sig("gamma", -1.0f, 1.0f, 0.0f),
};
constexpr sv CODE_OUT[] = {"sig", "sig1", "sig2"};

// Sampl: its pitch shows the frequency without a unit.
constexpr InputDef SAMPL_IN[] = {
    pitch("freq", 440.0f, R::Pitch, F::Plain),
    sig("trig", -1.0f, 1.0f, 0.0f),
    sig("offs", 0.0f, 1.0f, 0.0f),
    sig("len", 0.0f, 1.0f, 1.0f),
    ranged("dcms", Quadratic, 0.0f, 50.0f, 3.0f, R::Unit, F::Millisecond),
    detune("det"),
};
constexpr sv SAMPL_PMODE[] = {"Loop", "OneShot"};
constexpr sv SAMPL_DIR[] = {"Forward", "Reverse"};
// Six inputs take 0 .. 5, so the settings run 6 .. 9. The sample reference comes first and the
// selectors after it all start at their first label.
constexpr SettingDef SAMPL_AT[] = {
    sample("sample", 6),
    labelled("pmode", 7, SAMPL_PMODE),
    labelled("dclick", 8, L_OFF_ON),
    labelled("dir", 9, SAMPL_DIR),
};

// Sin
constexpr InputDef SIN_IN[] = {pitch("freq", 440.0f), detune("det")};

// BOsc
constexpr InputDef BOSC_IN[] = {
    pitch("freq", 440.0f),
    detune("det"),
    sig("pw", 0.0f, 1.0f, 0.5f),
};
constexpr sv BOSC_WTYPE[] = {"Sin", "Tri", "Saw", "Pulse"};
constexpr SettingDef BOSC_AT[] = {labelled("wtype", 3, BOSC_WTYPE)};

// VOsc
constexpr InputDef VOSC_IN[] = {
    pitch("freq", 440.0f),
    detune("det"),
    sig("d", 0.0f, 1.0f, 0.5f),
    sig("v", 0.0f, 1.0f, 0.5f),
    ranged("vs", Linear, 0.0f, 20.0f, 0.0f, R::Unit, F::OneDecimal),
    sig("damt", 0.0f, 1.0f, 0.0f),
};
constexpr sv VOSC_DIST[] = {"Off", "TanH", "B.D.Jong", "Fold"};
// The distortion starts at "Off" but ovrsmpl starts at "On", because its default is 1.
constexpr SettingDef VOSC_AT[] = {
    labelled("dist", 6, VOSC_DIST),
    labelled("ovrsmpl", 7, L_OFF_ON, 1),
};

// BowStri
constexpr InputDef BOWSTRI_IN[] = {
    pitch("freq", 440.0f),        detune("det"),
    sig("vel", 0.0f, 1.0f, 0.5f), sig("force", 0.0f, 1.0f, 0.5f),
    sig("pos", 0.0f, 1.0f, 0.5f),
};

// MidiP
constexpr InputDef MIDIP_IN[] = {
    detune("det"),
    ranged("glen", SixthPower, 0.1f, 300000.0f, 250.0f, R::LongTime, F::LongTime),
};
constexpr sv MIDIP_GMODE[] = {"MIDI", "Trigger", "Gate Len"};
// The channel runs 0 .. 16, which is 17 values, one more than MIDI has channels. It starts at 0.
constexpr SettingDef MIDIP_AT[] = {
    number("chan", 2, 16),
    labelled("gmode", 3, MIDIP_GMODE),
};
constexpr sv MIDIP_OUT[] = {"freq", "gate", "vel"};

// MidiCC
constexpr InputDef MIDICC_IN[] = {
    ranged("slew", Quadratic, 0.0f, 5000.0f, 0.0f, R::Millisecond, F::Millisecond),
};
// The single input takes index 0, so the settings start at 1. The three controller numbers cover
// MIDI's full 0 .. 127 and all start at 0.
constexpr SettingDef MIDICC_AT[] = {
    number("chan", 1, 16),
    number("cc1", 2, 127),
    number("cc2", 3, 127),
    number("cc3", 4, 127),
};

// ExtA .. ExtF
constexpr InputDef EXT_IN[] = {
    ranged("slew", Quadratic, 0.0f, 5000.0f, 0.0f, R::Millisecond, F::Millisecond),
    sig("atv1", -1.0f, 1.0f, 1.0f),
    sig("atv2", -1.0f, 1.0f, 1.0f),
    sig("atv3", -1.0f, 1.0f, 1.0f),
};

// Out
constexpr InputDef OUT_IN[] = {
    sig("ch1", -1.0f, 1.0f, 0.0f),
    sig("ch2", -1.0f, 1.0f, 0.0f),
    ranged("gain", Linear, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
};
constexpr sv OUT_MONO[] = {"Stereo", "Mono"};
constexpr SettingDef OUT_AT[] = {labelled("mono", 3, OUT_MONO)};

// FbWr, FbRd
constexpr InputDef FBWR_IN[] = {sig("inp", -1.0f, 1.0f, 0.0f)};
constexpr InputDef FBRD_IN[] = {sig("atv", -1.0f, 1.0f, 1.0f)};

// Scope
constexpr InputDef SCOPE_IN[] = {
    sig("in1", -1.0f, 1.0f, 0.0f),
    sig("in2", -1.0f, 1.0f, 0.0f),
    sig("in3", -1.0f, 1.0f, 0.0f),
    ranged("time", SixthPower, 0.1f, 300000.0f, 1000.0f, R::LongTime, F::LongTime),
    sig("trig", -1.0f, 1.0f, 0.0f),
    sig("thrsh", -1.0f, 1.0f, 0.0f),
    sig("off1", -1.0f, 1.0f, 0.0f),
    sig("off2", -1.0f, 1.0f, 0.0f),
    sig("off3", -1.0f, 1.0f, 0.0f),
    ranged("gain1", Quadratic, 0.0f, 10.0f, 1.0f, R::None, F::Plain),
    ranged("gain2", Quadratic, 0.0f, 10.0f, 1.0f, R::None, F::Plain),
    ranged("gain3", Quadratic, 0.0f, 10.0f, 1.0f, R::None, F::Plain),
};
constexpr sv SCOPE_TSRC[] = {"Off", "Intern", "Extern"};
// Index 12 follows the twelve inputs; adding a fourth signal with its offset and gain would move
// it to 15.
constexpr SettingDef SCOPE_AT[] = {labelled("tsrc", 12, SCOPE_TSRC)};

// Ad
constexpr InputDef AD_IN[] = {
    sig("inp", -1.0f, 1.0f, 1.0f),
    sig("trig", -1.0f, 1.0f, 0.0f),
    ranged("atk", Quadratic, 0.0f, 1000.0f, 3.0f, R::Unit, F::Millisecond),
    ranged("dcy", Quadratic, 0.0f, 1000.0f, 10.0f, R::Unit, F::Millisecond),
    sig("ashp", 0.0f, 1.0f, 0.5f),
    sig("dshp", 0.0f, 1.0f, 0.5f),
};
constexpr sv AD_MULT[] = {"x1", "x10", "x100"};
// The value is a position and not the factor: 0 reads "x1", 1 reads "x10" and 2 reads "x100".
constexpr SettingDef AD_AT[] = {labelled("mult", 6, AD_MULT)};
constexpr sv AD_OUT[] = {"sig", "eoet"};

// TsLFO: its period shows as a frequency below 10 ms.
constexpr InputDef TSLFO_IN[] = {
    ranged("time", SixthPower, 0.1f, 300000.0f, 1000.0f, R::LongTime, F::LfoTime),
    sig("trig", -1.0f, 1.0f, 0.0f),
    sig("rev", 0.0f, 1.0f, 0.5f),
};

// RndWk
constexpr InputDef RNDWK_IN[] = {
    sig("trig", -1.0f, 1.0f, 0.0f),
    sig("step", 0.0f, 1.0f, 0.2f),
    sig("offs", -1.0f, 1.0f, 0.0f),
    sig("min", 0.0f, 1.0f, 0.0f),
    sig("max", 0.0f, 1.0f, 1.0f),
    ranged("slew", Quadratic, 0.0f, 5000.0f, 75.0f, R::Millisecond, F::Millisecond),
};

// Delay
constexpr InputDef DELAY_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    sig("trig", -1.0f, 1.0f, 0.0f),
    ranged("time", Quadratic, 0.5f, 5000.0f, 250.0f, R::Millisecond, F::Millisecond),
    sig("fb", -1.0f, 1.0f, 0.0f),
    sig("mix", 0.0f, 1.0f, 0.5f),
};
constexpr sv DELAY_MODE[] = {"Time", "Sync"};
constexpr SettingDef DELAY_AT[] = {labelled("mode", 5, DELAY_MODE)};

// AllP, Comb
constexpr InputDef ALLP_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    ranged("time", Quadratic, 0.1f, 1000.0f, 25.0f, R::Millisecond, F::Millisecond),
    sig("g", -1.0f, 1.0f, 0.7f),
};
constexpr sv COMB_MODE[] = {"FedBack", "FedForw"};
// Index 3 follows the three inputs of ALLP_IN, which Comb shares with AllP. An input added there
// appears on both nodes and moves this index.
constexpr SettingDef COMB_AT[] = {labelled("mode", 3, COMB_MODE)};

// Noise
constexpr InputDef NOISE_IN[] = {
    sig("atv", -1.0f, 1.0f, 0.5f),
    sig("offs", -1.0f, 1.0f, 0.0f, R::Decimal),
};
constexpr sv NOISE_MODE[] = {"Bipolar", "Unipolar"};
constexpr SettingDef NOISE_AT[] = {labelled("mode", 2, NOISE_MODE)};

// RiduRE
constexpr InputDef RIDURE_IN[] = {
    pitch("freq", 440.0f),         detune("det"),
    pitch("form", 440.0f),         sig("side", 0.0f, 1.0f, 0.2f),
    sig("peak", 0.0f, 1.0f, 0.4f),
};

// SFilter
constexpr InputDef SFILTER_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    pitch("freq", 1000.0f),
    sig("res", 0.0f, 1.0f, 0.5f),
};
// Position is the stored value, so new types belong at the end. One inserted in the middle would
// shift the later ones and the default with them.
constexpr sv SFILTER_FTYPE[] = {"LP 1p",  "LP 1pt", "HP 1p",  "HP 1pt", "LP 12c",
                                "HP 12c", "BP 12c", "NO 12c", "LP 12s", "HP 12s",
                                "BP 12s", "NO 12s", "PK 12s", "LP 24m"};
// Default 8 is "LP 12s", the ninth label.
constexpr SettingDef SFILTER_AT[] = {labelled("ftype", 3, SFILTER_FTYPE, 8)};

// BiqFilt
constexpr InputDef BIQFILT_IN[] = {
    sig("inp", -1.0f, 1.0f, 0.0f),
    pitch("freq", 1000.0f),
    sig("q", 0.0f, 1.0f, 0.5f),
    ranged("gain", Linear, 0.0f, 2.0f, 1.0f, R::None, F::Plain),
};
constexpr sv BIQFILT_FTYPE[] = {"BtW LP", "Res"};
constexpr sv BIQFILT_ORDER[] = {"1", "2", "3", "4"};
// The order is stored one lower than it reads: value 0 shows "1" and value 3 shows "4".
constexpr SettingDef BIQFILT_AT[] = {
    labelled("ftype", 4, BIQFILT_FTYPE),
    labelled("order", 5, BIQFILT_ORDER),
};

// PVerb: the high-pass filters start at 0 Hz, below the knob, the low-pass ones at the knob's
// end (22050 Hz as far as a float of the pitch map reaches it), so that the default lies in its
// range and a fresh patch keeps its text through a load.
constexpr float kPitchMaxHz = 22049.994f;
// The pitch defaults are kept in Hz and not turned into knob positions here, which is why 0.0 can
// stand for the high-pass inputs although the knob's lowest position gives 0.4296875 Hz.
constexpr InputDef PVERB_IN[] = {
    sig("in_l", -1.0f, 1.0f, 0.0f),
    sig("in_r", -1.0f, 1.0f, 0.0f),
    ranged("predly", Quadratic, 0.0f, 5000.0f, 0.0f, R::Millisecond, F::Millisecond),
    sig("size", 0.0f, 1.0f, 0.5f),
    sig("dcy", 0.0f, 1.0f, 0.25f),
    pitch("ilpf", kPitchMaxHz),
    pitch("ihpf", 0.0f),
    sig("dif", 0.0f, 1.0f, 1.0f),
    sig("dmix", 0.0f, 1.0f, 1.0f),
    sig("mspeed", 0.0f, 1.0f, 0.0f),
    sig("mshp", 0.0f, 1.0f, 0.5f),
    sig("mdepth", 0.0f, 1.0f, 0.2f),
    pitch("rlpf", kPitchMaxHz),
    pitch("rhpf", 0.0f),
    sig("mix", 0.0f, 1.0f, 0.5f),
};
constexpr sv PVERB_OUT[] = {"sig_l", "sig_r"};

// Test
constexpr InputDef TEST_IN[] = {sig("f", 0.0f, 1.0f, 0.5f)};
// "trig" has a max of 0, so although it shares the eleven labels with "p", its range holds the
// single value "Zero".
constexpr SettingDef TEST_AT[] = {
    knob("p", 1, 10, L_COUNTING),
    knob("trig", 2, 0, L_COUNTING),
};
constexpr sv TEST_OUT[] = {"sig", "tsig", "out2", "out3", "out4", "outc"};

using C = UICategory;
using T = NodeType;

// The six Ext types differ in type, label and name alone; ports and category are set here once.
// Label and name are both string views, so swapping them would still compile.
constexpr NodeTypeDef ext(T type, sv label, sv name) {
    return {type, label, name, C::IOUtil, EXT_IN, {}, O_SIG123, false};
}

// A row's place is its lookup key, so a new type goes in at its enum position. Nop has to stay
// first because node_type_def falls back to row 0. In each row the name is the label in lower
// case. Empty braces mean no inputs, settings or outputs. The arrays named here have static
// storage, so views of them stay valid for the whole run.
constexpr std::array<NodeTypeDef, NODE_TYPE_COUNT> NODE_TYPES = {{
    {T::Nop, "Nop", "nop", C::None, {}, {}, {}, false},
    {T::Amp, "Amp", "amp", C::Signal, AMP_IN, AMP_AT, O_SIG, false},
    {T::Mix3, "Mix3", "mix3", C::NtoM, MIX3_IN, {}, O_SIG, false},
    {T::Mux9, "Mux9", "mux9", C::NtoM, MUX9_IN, MUX9_AT, O_SIG, false},
    {T::SMap, "SMap", "smap", C::Ctrl, SMAP_IN, SMAP_AT, O_SIG, false},
    {T::Map, "Map", "map", C::Ctrl, MAP_IN, MAP_AT, O_SIG, false},
    {T::Quant, "Quant", "quant", C::Ctrl, QUANT_IN, QUANT_AT, O_SIG_T, false},
    {T::CQnt, "CQnt", "cqnt", C::Ctrl, CQNT_IN, CQNT_AT, O_SIG_T, false},
    {T::TSeq, "TSeq", "tseq", C::Mod, TSEQ_IN, TSEQ_AT, TSEQ_OUT, false},
    {T::Code, "Code", "code", C::Signal, CODE_IN, {}, CODE_OUT, false},
    {T::Sampl, "Sampl", "sampl", C::Osc, SAMPL_IN, SAMPL_AT, O_SIG, false},
    {T::Sin, "Sin", "sin", C::Osc, SIN_IN, {}, O_SIG, false},
    {T::BOsc, "BOsc", "bosc", C::Osc, BOSC_IN, BOSC_AT, O_SIG, true},
    {T::VOsc, "VOsc", "vosc", C::Osc, VOSC_IN, VOSC_AT, O_SIG, true},
    {T::BowStri, "BowStri", "bowstri", C::Osc, BOWSTRI_IN, {}, O_SIG, false},
    {T::MidiP, "MidiP", "midip", C::IOUtil, MIDIP_IN, MIDIP_AT, MIDIP_OUT, false},
    {T::MidiCC, "MidiCC", "midicc", C::IOUtil, MIDICC_IN, MIDICC_AT, O_SIG123, false},
    ext(T::ExtA, "ExtA", "exta"),
    ext(T::ExtB, "ExtB", "extb"),
    ext(T::ExtC, "ExtC", "extc"),
    ext(T::ExtD, "ExtD", "extd"),
    ext(T::ExtE, "ExtE", "exte"),
    ext(T::ExtF, "ExtF", "extf"),
    {T::Out, "Out", "out", C::IOUtil, OUT_IN, OUT_AT, {}, false},
    {T::FbWr, "FbWr", "fbwr", C::IOUtil, FBWR_IN, {}, {}, false},
    {T::FbRd, "FbRd", "fbrd", C::IOUtil, FBRD_IN, {}, O_SIG, false},
    {T::Scope, "Scope", "scope", C::IOUtil, SCOPE_IN, SCOPE_AT, {}, false},
    {T::Ad, "Ad", "ad", C::Mod, AD_IN, AD_AT, AD_OUT, true},
    {T::TsLFO, "TsLFO", "tslfo", C::Mod, TSLFO_IN, {}, O_SIG, true},
    {T::RndWk, "RndWk", "rndwk", C::Mod, RNDWK_IN, {}, O_SIG, false},
    {T::Delay, "Delay", "delay", C::Signal, DELAY_IN, DELAY_AT, O_SIG, false},
    {T::AllP, "AllP", "allp", C::Signal, ALLP_IN, {}, O_SIG, false},
    {T::Comb, "Comb", "comb", C::Signal, ALLP_IN, COMB_AT, O_SIG, false},
    {T::Noise, "Noise", "noise", C::Osc, NOISE_IN, NOISE_AT, O_SIG, false},
    {T::RiduRE, "RiduRE", "ridure", C::Osc, RIDURE_IN, {}, O_SIG, false},
    {T::SFilter, "SFilter", "sfilter", C::Signal, SFILTER_IN, SFILTER_AT, O_SIG, false},
    {T::BiqFilt, "BiqFilt", "biqfilt", C::Signal, BIQFILT_IN, BIQFILT_AT, O_SIG, false},
    {T::PVerb, "PVerb", "pverb", C::Signal, PVERB_IN, {}, PVERB_OUT, false},
    {T::Test, "Test", "test", C::IOUtil, TEST_IN, TEST_AT, TEST_OUT, true},
}};

// Every row sits at its type's index.
constexpr bool rows_in_type_order() {
    // Compares each row's enum value with its place. Swapping two rows, or dropping one from the
    // middle so that later rows move up, gives a mismatch.
    for (size_t i = 0; i < NODE_TYPES.size(); ++i)
        if (static_cast<size_t>(NODE_TYPES[i].type) != i) return false;
    return true;
}
// Runs at compile time, so a misplaced row stops the build instead of giving a node another type's
// ports. The unchecked indexing in node_type_def depends on this.
static_assert(rows_in_type_order());

}  // namespace

// Returns a reference into the static table, so it stays valid for the life of the program and
// costs one comparison and one index.
const NodeTypeDef& node_type_def(NodeType type) {
    const auto idx = static_cast<size_t>(type);
    // A value outside the table, such as 39 or a negative one that wraps to a huge size_t, gives
    // the Nop row and not an error. A caller that must tell the two apart can compare the returned
    // type with the one it asked for.
    return idx < NODE_TYPES.size() ? NODE_TYPES[idx] : NODE_TYPES[0];
}

}  // namespace zelv
