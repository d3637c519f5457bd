// Node infos: port names, counts, help lines, descriptions, long helps and value maps.
#include "zelvdsp/dsp/node_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zelvdsp/dsp/param_id.h"

namespace {

using zelv::NodeId;
using zelv::NodeInfo;
using zelv::NodeType;

// Checks the NodeInfo built for the node types against NodeId's own lookups and against texts
// written out here. The tests move from structure to wording: names and counts, titles of the help
// lines, chosen help lines, descriptions, passages of the long helps, and then lookup by name and
// the value maps. all_types feeds the tests that sweep the whole catalogue, while the tables pair
// a type with its expected text. Quoted texts are compared byte for byte, line breaks included, so
// a change to a quoted text has to be made here as well.
std::vector<NodeId> all_types() {
    std::vector<NodeId> ids;
    // Each index below NODE_TYPE_COUNT is cast to its type, so Nop at index 0 is part of the
    // sweep. node_type_list would leave it out, and the tests below also want to see that Nop's
    // info has no ports.
    for (size_t t = 0; t < zelv::NODE_TYPE_COUNT; ++t) ids.emplace_back(static_cast<NodeType>(t));
    return ids;
}

// Counts the lines that equal the given one as a whole; a line that merely contains it does not
// count. For "a\nb\na" and "a", pos takes the values 0, 2 and 4, the first and the last line
// match, and the result is 2.
size_t count_lines(std::string_view text, std::string_view line) {
    size_t n = 0;
    size_t pos = 0;
    // The comparison is <= so that the empty line after a final newline is visited as well. At pos
    // == size() substr is still valid and gives an empty view, while one step further it would
    // throw.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may have no newline. Ending it at size() sets pos to size() + 1 below,
        // which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(pos, end - pos) == line) ++n;
        // Steps over the newline. pos grows by at least one on each round, so a run of empty lines
        // cannot hold the loop.
        pos = end + 1;
    }
    return n;
}

// Compares the info with what NodeId reports about the same type, so this test needs no table of
// its own. A node that gains a port passes as soon as catalogue and texts agree again.
TEST(NodeInfo, PortNamesAndCountsFollowTheCatalogue) {
    for (NodeId id : all_types()) {
        const NodeInfo info = NodeInfo::from_node_id(id);
        // Adds the label to failure messages from this round of the loop; without it a failed
        // count would not tell which type it belongs to.
        SCOPED_TRACE(id.label());
        EXPECT_EQ(info.label, id.label());
        // The counts are found by asking for index 0, 1, 2 and so on until the answer is empty.
        // This relies on the lookups having no gaps. For SMap the three loops end at 3 inputs, 2
        // settings and 1 output.
        size_t inputs = 0;
        while (id.inp_param_by_idx(inputs)) ++inputs;
        size_t settings = 0;
        while (id.atom_param_by_idx(settings)) ++settings;
        size_t outputs = 0;
        while (id.out_name_by_idx(outputs)) ++outputs;
        // These are ASSERTs because the loop over out_names below indexes the vector directly, and
        // a vector that is too short would be read past its end.
        ASSERT_EQ(info.in_count(), inputs);
        ASSERT_EQ(info.at_count(), settings);
        ASSERT_EQ(info.out_count(), outputs);
        // Help lines cover inputs and settings in one list, so SMap needs 3 + 2 = 5 of them. The
        // texts are written apart from the catalogue, and this check catches a port that was added
        // without its help line, or the reverse.
        ASSERT_EQ(info.in_helps.size(), inputs + settings);
        ASSERT_EQ(info.out_helps.size(), outputs);
        // Names by parameter index, settings after the inputs.
        for (size_t i = 0; i < inputs + settings; ++i)
            EXPECT_EQ(info.in_name(i), id.inp_name_by_idx(i)) << i;
        for (size_t o = 0; o < outputs; ++o) EXPECT_EQ(info.out_names[o], id.out_name_by_idx(o));
        // The first index past inputs and settings, 5 for SMap, must give an empty optional for
        // the name and for the help line alike.
        EXPECT_FALSE(info.in_name(inputs + settings));
        EXPECT_FALSE(info.in_help(inputs + settings));
    }
}

// SMap is the type to test this with, because it is the one whose settings are listed in another
// order than their parameter indices: clip with 4 comes before mode with 3. For the other types a
// missing sort would go unnoticed.
TEST(NodeInfo, SettingNamesAreInParameterIndexOrder) {
    const NodeInfo smap = NodeInfo::from("smap");
    EXPECT_EQ(smap.at_names, (std::vector<std::string_view>{"mode", "clip"}));
    EXPECT_EQ(smap.in_name(3), "mode");
    EXPECT_EQ(smap.in_name(4), "clip");
    // The name list is sorted when the info is built, while the help lines are taken in the order
    // they are written. Checking both at index 3 and 4 shows that the written order fits the
    // sorted one, so that mode is not shown with the help of clip.
    EXPECT_TRUE(smap.in_help(3)->starts_with("SMap mode\n"));
    EXPECT_TRUE(smap.in_help(4)->starts_with("SMap clip\n"));
}

// The title of a help line: the label and the port name, with a few exceptions.
std::string expected_title(NodeId id, std::string_view port) {
    // The usual title is the label, a space and the port name, so BOsc and "pw" give "BOsc pw".
    // The string is a copy that the exceptions below can replace.
    std::string label(id.label());
    if (id.type() == NodeType::RiduRE) label = "Formant";
    // The six host-parameter types share one set of texts, so their titles carry a common label:
    // ExtC and "slew" give "ExtA-F slew". The range test needs these types to stay next to each
    // other in the enum.
    if (id.type() >= NodeType::ExtA && id.type() <= NodeType::ExtF) label = "ExtA-F";
    // port is a view passed by value, so pointing it at another literal changes nothing for the
    // caller. Amp's neg_att is titled "Amp neg".
    if (id.type() == NodeType::Amp && port == "neg_att") port = "neg";
    return label + " " + std::string(port);
}

// A line without a newline is its own title: find then returns npos, and substr cuts that down to
// the length of the view. "F Test" is such a line.
std::string_view title_of(std::string_view line) { return line.substr(0, line.find('\n')); }

// Ties each help line to the port at the same index by its title. Two lines that were swapped, or
// one left out with the next moved up, would show a title that does not fit the port name.
TEST(NodeInfo, HelpLinesAreTitledByTheirPort) {
    for (NodeId id : all_types()) {
        const NodeInfo info = NodeInfo::from_node_id(id);
        SCOPED_TRACE(id.label());
        for (size_t i = 0; i < info.in_helps.size(); ++i) {
            // The first line of Test does not follow the pattern, so it is left out here and
            // compared as a whole after the loop.
            if (id.type() == NodeType::Test && i == 0) continue;  // "F Test"
            // Dereferencing in_name(i) needs a name for each help line. The equal counts asserted
            // in the test of names and counts provide for that.
            EXPECT_EQ(title_of(info.in_helps[i]), expected_title(id, *info.in_name(i)));
        }
        for (size_t o = 0; o < info.out_helps.size(); ++o)
            EXPECT_EQ(title_of(info.out_helps[o]), expected_title(id, info.out_names[o]));
    }
    EXPECT_EQ(NodeInfo::from("test").in_help(0), "F Test");
}

// Compares complete help lines, body and ending included, where the title test stops at the first
// newline. The endings are not uniform: Mix3's gain1 stops right after the range, while Amp's neg
// has a newline after it, and both must stay so.
TEST(NodeInfo, HelpLinesAsWritten) {
    // One lookup: the lower-case name given to NodeInfo::from, the parameter index, and the full
    // text expected there.
    struct Case {
        std::string_view node;
        // Counts inputs first and settings after them. Index 3 of amp is therefore the setting
        // neg_att, behind the inputs inp, gain and att, and index 13 of mux9 is in_cnt, behind
        // thirteen inputs.
        size_t idx;
        std::string_view text;
    };
    // Five rows are inputs and five are settings, so both halves of the help list are covered.
    // Among them are bodies that are empty, as in BiqFilt's order, and bodies with blank lines or
    // indented continuation lines, which a tidy-up of the texts would alter.
    const Case cases[] = {
        {"amp", 3,
         "Amp neg\nIf this is set to 'Clip', only positive inputs to 'att' are used.\n"
         "Range: (0..1)\n"},
        {"bosc", 2, "BOsc pw\n\nRange: (0..1)\n"},
        {"bowstri", 3, "BowStri force\n\n\nRange: (-1..1)\n"},
        {"biqfilt", 5, "BiqFilt order\n"},
        {"mix3", 3, "Mix3 gain1\nChannel 1 gain\nRange: (0..1)"},
        {"midicc", 1, "MidiCC chan\nMIDI Channel 0 to 15\n"},
        {"tseq", 2,
         "TSeq cmode\n'clock' input signal mode:\n- RowT: Trigger = advance row\n"
         "- PatT: Trigger = pattern rate\n- Phase: Phase to pattern index\n\n"},
        {"pverb", 4,
         "PVerb dcy\nThe decay of the sound. If you set this to '1.0' the\n        "
         "sound will infinitively be sustained. Just be careful feeding in more "
         "sound with that.\nRange: (0..1)"},
        {"mux9", 13,
         "Mux9 in_cnt\nThe number of inputs that are routed to the output. This "
         "will limit the number of maximally used inputs.\n"},
        {"noise", 0,
         "Noise atv\n.Attenuverter input, to attenuate or invert the noise.\n"
         "Range: (-1..1)"},
    };
    // in_help gives an optional, and comparing it with a view fails when it is empty. An index
    // that is out of range is thus reported as a mismatch, and no dereference is needed.
    for (const Case& c : cases) EXPECT_EQ(NodeInfo::from(c.node).in_help(c.idx), c.text);

    // The detune help is the same for five oscillators except for the label in its title. The body
    // is kept once and begins with the newline that ends the title.
    const std::string_view det_body =
        "\nDetune the oscillator in semitones and cents. the input of this value is rounded to "
        "semitones on coarse input. Fine input lets you detune in cents (rounded). A signal sent "
        "to this port is not rounded.\nNote: The signal input allows detune +-10 octaves.\n"
        "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n";
    // These are the sample player and the oscillators whose det input carries this body. RiduRE
    // and MidiP have a det input too but are not part of this comparison.
    for (std::string_view node : {"sampl", "sin", "bosc", "vosc", "bowstri"}) {
        const NodeInfo info = NodeInfo::from(node);
        // The index is looked up because det does not stand at the same place in each node: it is
        // 5 for Sampl and 1 for the other four. All five have the input, so the optional holds a
        // value when it is dereferenced.
        const size_t det = *NodeId::from_str(node).inp("det");
        EXPECT_EQ(info.in_help(det), std::string(info.label) + " det" + std::string(det_body));
    }

    // Output help lines are indexed by output and have a list of their own. Test's outputs are
    // sig, tsig, out2, out3, out4 and outc, so index 4 is out4.
    EXPECT_EQ(NodeInfo::from("test").out_helps[4], "Test out4\n");
    // Ad has the outputs sig and eoet, so index 1 is the trigger at the end of the envelope.
    EXPECT_EQ(NodeInfo::from("ad").out_helps[1],
              "Ad eoet\nEnd of envelope trigger. This output sends a trigger once the end of the "
              "decay stage has been reached.\nRange: (0..1)");
}

// Expected description of one node type. The text is compared as a whole, so it has to include a
// final newline where the description has one.
struct DescRow {
    NodeType node;
    std::string_view desc;
};

// Has a row for 37 of the 39 types; PVerb and Test are handled in the test itself. Apart from
// Nop's, each text starts with a short title and a blank line. The six host-parameter types repeat
// one text, because rows are looked up by type. Whether a text ends in a newline differs from type
// to type and is part of what is compared.
const DescRow DESCRIPTIONS[] = {
    {NodeType::Nop, "Nop Desc"},
    {NodeType::Amp,
     "Signal Amplifier\n\nThis is a simple amplifier to amplify or attenuate a signal.\n"},
    {NodeType::Mix3,
     "3 Ch. Signal Mixer\n\nA very simple 3 channel signal mixer.\nYou can mix anything, from "
     "audio signals to control signals.\n"},
    {NodeType::Mux9,
     "9 Ch. Multiplexer\n\nAn up to 9 channel multiplexer aka switch or junction. You can route "
     "one of the 9 (or fewer) inputs to the output.\n"},
    {NodeType::SMap,
     "Simple Range Mapper\n\nThis node allows to map an unipolar (0..1) or bipolar signal (-1..1) "
     "to a defined 'min'/'max' signal range.\n\nSee also the 'Map' node for a more sophisticated "
     "version of this.\n"},
    {NodeType::Map,
     "Range Mapper\n\nThis node allows to map an input signal range to a precise output signal "
     "range.\nIt's mostly useful to map control signals to modulate inputs.\n\nSee also the 'SMap' "
     "node, which is a simplified version of this node.\n"},
    {NodeType::Quant,
     "Pitch Quantizer\n\nThis is a simple quantizer, that snaps a pitch signal on 'freq' to the "
     "closest selected notes within their octave.\n"},
    {NodeType::CQnt,
     "Ctrl Pitch Quantizer\n\nThis special quantizer maps the unipolar 0..1 control signal input "
     "range on 'inp' evenly to the selected keys and octaves.\n"},
    {NodeType::TSeq,
     "Tracker Sequencer\n\nThis node implements a sequencer that can be programmed using the "
     "tracker interface in Zelvora on the right.\nIt provides 6 control signals and 6 gate "
     "outputs."},
    {NodeType::Code,
     "Velmor Code Execution\n\nThis node executes just in time compiled code as fast as machine "
     "code. Use this to implement real time DSP code yourself."},
    {NodeType::Sampl,
     "Sample Player\n\nProvides a simple sample player that you can load a single audio sample "
     "from a WAV file into."},
    {NodeType::Sin,
     "Sine Oscillator\n\nThis is a very simple oscillator that generates a sine wave.\n"},
    {NodeType::BOsc,
     "Basic Oscillator\n\nA very basic oscillator with a sine, triangle, pulse and sawtooth "
     "waveform.\n"},
    {NodeType::VOsc,
     "V Oscillator\n\nA vector phase shaping oscillator, to create interesting waveforms and ways "
     "to manipulate them. It has two parameters ('v' and 'd') to shape the phase of the sinusoid "
     "wave, and a 'vs' parameter to add extra spice. Distortion can beef up the oscillator output "
     "and you can apply oversampling.\n"},
    {NodeType::BowStri,
     "Bowed String Oscillator\n\nThis is an oscillator that simulates a bowed string.\n"},
    {NodeType::MidiP,
     "MIDI Pitch/Note Input\n\nThis node is an input of MIDI note events into the DSP graph. You "
     "get 3 outputs: frequency of the note, gate signal for the length of the note and the "
     "velocity."},
    {NodeType::MidiCC,
     "MIDI CC Input\n\nThis node is an input of MIDI CC events/values into the DSP graph. You get "
     "3 CC value outputs: 'sig1', 'sig2' and 'sig3'. To set which CC gets which output you have to "
     "set the corresponding 'cc1', 'cc2' and 'cc3' parameters."},
    {NodeType::ExtA,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::ExtB,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::ExtC,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::ExtD,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::ExtE,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::ExtF,
     "Ext. Parameter Set A-F Input\n\nThis node gives access to the 18 input parameters of the "
     "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick changes a bit if "
     "you need it. Attenuverters (attenuators that can also invert) allow to reduce the amplitude "
     "or invert the signal."},
    {NodeType::Out,
     "Audio Output Port\n\nThis output port node allows you to send audio signals to audio devices "
     "or tracks in your DAW."},
    {NodeType::FbWr,
     "Feedback Delay Writer\n\nZelvora does not allow direct feedback cycles in it's graph.\nTo "
     "make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\nThis node allows "
     "you to write a signal into the corresponsing signal delay buffer.\nUse 'FbRd' for using the "
     "signal.\nThe delay is 3.14ms."},
    {NodeType::FbRd,
     "Feedback Delay Reader\n\nZelvora does not allow direct feedback cycles in it's graph.\nTo "
     "make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\nThis node allows "
     "you to tap into the corresponsing 'FbWr' signal delay for feedback.\nThe delay is 3.14ms."},
    {NodeType::Scope,
     "Signal Oscilloscope Probe\n\nThis is a signal oscilloscope probe node, you can capture up to "
     "3 signals. You can enable internal or external triggering for capturing signals or pinning "
     "fast waveforms.\n"},
    {NodeType::Ad,
     "Attack-Decay Envelope\n\nThis is a simple envelope offering an attack time and decay time "
     "with a shape parameter.\nYou can use it as envelope generator to modulate other inputs or "
     "process a signal with it directly.\n"},
    {NodeType::TsLFO,
     "TriSaw LFO\n\nThis simple LFO has a configurable waveform. You can blend between triangular "
     "to sawtooth waveforms using the 'rev' parameter.\n"},
    {NodeType::RndWk,
     "Random Walker\n\nThis modulator generates a random number by walking a pre defined maximum "
     "random 'step' width. For smoother transitions a slew rate limiter is integrated.\n"},
    {NodeType::Delay,
     "Simple Delay Line\n\nThis is a very simple single buffer delay node.\nIt provides an "
     "internal feedback and dry/wet mix.\n"},
    {NodeType::AllP,
     "Single Allpass Filter\n\nThis is an allpass filter that can be used to build reverbs\nor "
     "anything you might find it useful for.\n"},
    {NodeType::Comb,
     "Comb Filter\n\nA very simple comb filter. It has interesting filtering effects\nand can be "
     "used to build custom reverbs.\n"},
    {NodeType::Noise,
     "Noise Oscillator\n\nThis is a very simple noise oscillator, which can be used for any kind "
     "of audio rate noise.\nAnd as a source for sample & hold like nodes to generate low frequency "
     "modulation.\n"},
    {NodeType::RiduRE,
     "Formant oscillator\n\nSimple formant oscillator that generates a formant like "
     "sound.\nLoosely based on the ModFM synthesis method.\n"},
    {NodeType::SFilter,
     "Simple Filter\n\nThis is a collection of more or less simple filters.\nThere are only two "
     "parameters: Filter cutoff 'freq' and the 'res'onance.\n"},
    {NodeType::BiqFilt,
     "Biquad Filter\n\nThis is the implementation of a biquad filter cascade.\nIt is not meant for "
     "fast automation. Please use other nodes\nlike eg. SFilter for that.\n"},
};

// Walks the table and compares each description as a whole. The label is added to the message
// because the texts of the host-parameter nodes are identical and would not tell which of them
// failed.
TEST(NodeInfo, DescriptionsAsWritten) {
    for (const DescRow& r : DESCRIPTIONS)
        EXPECT_EQ(NodeInfo::from_node_id(NodeId(r.node)).desc(), r.desc) << NodeId(r.node).label();

    // The NodeInfo is a temporary that is gone after this statement. The view stays usable because
    // desc() returns a copy of a view onto the node type's static text, not one into the NodeInfo.
    const std::string_view pverb = NodeInfo::from("pverb").desc();
    // PVerb's description is checked in parts: the title with its blank line, one word from the
    // body, and the final newline. The rest of the wording can change without touching this test.
    EXPECT_TRUE(pverb.starts_with("Plate Reverb\n\n"));
    EXPECT_NE(pverb.find("Dattorro"), std::string_view::npos);
    EXPECT_TRUE(pverb.ends_with("\n"));
    EXPECT_EQ(NodeInfo::from("test").desc(), "");
}

// Expected title line of a long help, without the newline that ends it.
struct FirstLine {
    NodeType node;
    std::string_view line;
};

// The titles are listed because they cannot be worked out from the label: Amp has "Amp - Signal
// Amplifier", while Code, Sampl and the MIDI nodes start with a plain heading, and RiduRE starts
// with its lower-case name. Nop, PVerb and Test have no row; PVerb is checked below by the start
// of its title.
const FirstLine FIRST_LINES[] = {
    {NodeType::Amp, "Amp - Signal Amplifier"},
    {NodeType::Mix3, "Mix3 - 3 Channel Signal Mixer"},
    {NodeType::Mux9, "Mux9 - 9 Channel Multiplexer/Switch"},
    {NodeType::SMap, "SMap - Simple Range Mapper"},
    {NodeType::Map, "Map - Range Mapper"},
    {NodeType::Quant, "Quant - A pitch quantizer"},
    {NodeType::CQnt, "CQnt - A control signal to pitch quantizer"},
    {NodeType::TSeq, "Tracker (based) Sequencer"},
    {NodeType::Code, "Velmor Code Execution"},
    {NodeType::Sampl, "Sample Player"},
    {NodeType::Sin, "Sin - A Sine Oscillator"},
    {NodeType::BOsc, "BOsc - Basic Waveform Oscillator"},
    {NodeType::VOsc, "VOsc - Vector Phase Shaping Oscillator"},
    {NodeType::BowStri, "BowStri - A Bowed String Simulation Oscillator"},
    {NodeType::MidiP, "MIDI Pitch/Note Input"},
    {NodeType::MidiCC, "MIDI CC Input"},
    {NodeType::ExtA, "External Parameter Set A-F Input"},
    {NodeType::ExtB, "External Parameter Set A-F Input"},
    {NodeType::ExtC, "External Parameter Set A-F Input"},
    {NodeType::ExtD, "External Parameter Set A-F Input"},
    {NodeType::ExtE, "External Parameter Set A-F Input"},
    {NodeType::ExtF, "External Parameter Set A-F Input"},
    {NodeType::Out, "Audio Output Port"},
    {NodeType::FbWr, "Feedback Delay Writer"},
    {NodeType::FbRd, "Feedback Delay Reader"},
    {NodeType::Scope, "Scope - Signal Oscilloscope Probe"},
    {NodeType::Ad, "Ad - Attack-Decay Envelope"},
    {NodeType::TsLFO, "TsLFO - TriSaw LFO"},
    {NodeType::RndWk, "RndWk - Random Walker"},
    {NodeType::Delay, "Delay - A Simple Delay Line"},
    {NodeType::AllP, "AllP - A Simple Single Allpass Filter"},
    {NodeType::Comb, "Comb - A Simple Comb Filter"},
    {NodeType::Noise, "Noise - A Simple Noise Oscillator"},
    {NodeType::RiduRE, "ridure - Direct formant synthesizer"},
    {NodeType::SFilter, "SFilter - Simple Audio Filter Collection"},
    {NodeType::BiqFilt, "BiqFilt - Biquad Filter (Cascade)"},

};

TEST(NodeInfo, LongHelpsStartWithTheirTitle) {
    for (const FirstLine& r : FIRST_LINES) {
        // help() returns a view onto static text, so it can be used after the temporary NodeInfo
        // has been destroyed at the end of this line.
        const std::string_view help = NodeInfo::from_node_id(NodeId(r.node)).help();
        // Cuts the help at its first newline. If the help were a single line, find would give npos
        // and the whole text would be compared.
        EXPECT_EQ(help.substr(0, help.find('\n')), r.line);
    }
    // The title is compared up to its opening bracket, which leaves the words inside the bracket
    // free to change.
    EXPECT_TRUE(NodeInfo::from("pverb").help().starts_with("PVerb - Plate Reverb ("));
    EXPECT_EQ(NodeInfo::from("test").help(), "");
}

// A piece of text that the long help of a type must contain. One type can have many rows. A
// passage may run over several lines, and then its newlines must stand where the help text wraps.
struct Passage {
    NodeType node;
    std::string_view text;
};

// Every passage of a long help that states numbers, ranges, modes or how to use the node.
const Passage PASSAGES[] = {
    {NodeType::Sampl, "Sample Player"},
    {NodeType::Sampl,
     "Provides a simple sample player for playing back one loaded audio sample.\nIt can be used "
     "for purposes like:"},
    {NodeType::Sampl, "* Adding ambient samples to your patches."},
    {NodeType::Sampl, "* Using drum samples (set 'pmode' to 'OneShot')."},
    {NodeType::Sampl, "* Having an oscillator with a custom waveform (set 'pmode' to 'Loop')."},
    {NodeType::Sampl, "* As custom control signal source for very long or very custom envelopes."},
    {NodeType::Sampl,
     "Only a single audio sample can be loaded into this player. In Zelvora\nthe sample selection "
     "can be done by the file browser in the right panel\nin the 'Samples' tab."},
    {NodeType::Sampl,
     "a simple in and out ramp is provided\nusing by the 'dclick' setting. The length of these "
     "ramps can be controlled\nusing the 'dcms' parameter."},
    {NodeType::Sampl,
     "When 'pmode' is set to 'Loop' the sample will restart playing immediately\nafter it has "
     "finished."},
    {NodeType::Sampl,
     "To start samples when 'pmode' is set to 'OneShot' a trigger input needs to\nbe provided on "
     "the 'trig' input port. The 'trig' input also works in\n'Loop' mode to retrigger the sample."},
    {NodeType::Sin, "Sin - A Sine Oscillator"},
    {NodeType::Sin,
     "The 'freq' paramter specifies the frequency, and the 'det' parameter\nallows you to detune "
     "the oscillator easily."},
    {NodeType::Sin,
     "You can send any signal to these input ports. The 'det' parameter takes\nthe same signal "
     "range as 'freq', which means, that a value of 0.1 detunes\nby one octave. And a value 1.0 "
     "detunes by 10 octaves. This means that\nfor 'det' to be usefully modulated you need to "
     "attenuate the modulation input."},
    {NodeType::BOsc, "BOsc - Basic Waveform Oscillator"},
    {NodeType::BOsc, "A very basic oscillator with a sine, triangle, pulse and sawtooth waveform."},
    {NodeType::BOsc, "The pulse width `pw` parameter only has an effect for the `Pulse` waveform."},
    {NodeType::VOsc, "VOsc - Vector Phase Shaping Oscillator"},
    {NodeType::VOsc,
     "A vector phase shaping oscillator, to create interesting waveforms and\nways to manipulate "
     "them. It has two parameters ('v' and 'd') to shape the\nphase of the sinusoid wave, and a "
     "third parameter 'vs' to add extra spice.\nWith distortion you can beef up the oscillator "
     "output even more and to\nmake it more harmonic you can apply oversampling."},
    {NodeType::BowStri, "BowStri - A Bowed String Simulation Oscillator"},
    {NodeType::BowStri,
     "It's a bit wonky, so play around with the parameters and see what\nworks and what doesn't. "
     "It plays find in the area from ~55Hz up to\n~1760Hz, beyond that it might not produce a "
     "sound."},
    {NodeType::BowStri,
     "I can recommend to apply an envelope to the 'vel' parameter,\nwhich is basically the bow's "
     "velocity."},
    {NodeType::Noise, "Noise - A Simple Noise Oscillator"},
    {NodeType::Noise,
     "The 'atv' attenuverter and 'offs' parameters control the value range\nof the noise, and the "
     "'mode' allows to switch the oscillator between\nunipolar and bipolar output."},
    {NodeType::RiduRE, "ridure - Direct formant synthesizer"},
    {NodeType::RiduRE,
     "This can be seen as passing a saw wave with frequency `freq` \ninto a bandpass filter with "
     "the cutoff at `form`"},
    {NodeType::RiduRE, "`freq` controls the base frequency of the formant."},
    {NodeType::RiduRE,
     "`form` controls the formant frequency. Lower values give more bass to the sound, \nand "
     "higher values give the high frequencies more sound."},
    {NodeType::RiduRE,
     "`side` controls where the peak of the carrier wave is, \nand in turn controls the bandwidth "
     "of the effect. The more towards 0.0 or 1.0,\nthe more the formant is audible."},
    {NodeType::RiduRE,
     "`peak` controls how high the peak of the carrier wave is.\nThis also controls the bandwidth "
     "of the effect, where lower means a higher \nbandwidth, and thus more audible formant."},
    {NodeType::TSeq, "Tracker (based) Sequencer"},
    {NodeType::TSeq,
     "This sequencer gets it's speed from the clock source. The 'clock'\nsignal can be interpreted "
     "in different modes. But if you want to\nrun multiple sequencers in parallel, you want to "
     "synchronize them.\nFor this you can use the 'trig' input, it resets the played row to\nthe "
     "beginning of the sequence every time a trigger is received."},
    {NodeType::TSeq,
     "Alternatively you can run the sequencer clock using the phase mode.\nWith that the phase "
     "(0..1) signal on the 'clock' input determines the\nexact play head position in the pattern. "
     "With this you just need to\nsynchronize the phase generators for different sequencers."},
    {NodeType::TSeq, "For an idea how to chain multiple tracker sequencers, see the next page."},
    {NodeType::TSeq,
     "This tracker provides 6 columns that each can have one of the following\ntypes:"},
    {NodeType::TSeq, "- Note column: for specifying pitches."},
    {NodeType::TSeq, "- Step column: for specifying non interpolated control signals."},
    {NodeType::TSeq, "- Value column: for specifying linearly interpolated control signals."},
    {NodeType::TSeq, "- Gate column: for specifying gates, with probability and ratcheting."},
    {NodeType::TSeq,
     "Step, value and gate cells can be set to 4096 (0xFFF) different values\nor contain nothing "
     "at all. For step and value columns these values\nare mapped to the 0.0-1.0 control signal "
     "range, with 0xFFF being 1.0\nand 0x000 being 0.0."},
    {NodeType::TSeq, "Value examples:"},
    {NodeType::TSeq, "Gate examples:"},
    {NodeType::TSeq, "On the next page you can read about the gate cells and the gate outputs."},
    {NodeType::TSeq, "---page---"},
    {NodeType::TSeq, "Gate Input and Output"},
    {NodeType::TSeq, "The gate cells are differently coded:"},
    {NodeType::TSeq,
     "- 0x00F: The least significant nibble controls the gate length.\n         With 0x00F being "
     "the full row, and 0x000 being 1/16th of a row."},
    {NodeType::TSeq,
     "- 0x0F0: The second nibble controls ratcheting, with 0x0F0 being one\n         gate per row, "
     "and 0x000 being 16 gates per row.\n         Length of these gates is controlled by the last "
     "significant nibble."},
    {NodeType::TSeq,
     "- 0xF00: The most significant nibble controls probability of the\n         whole gate cell. "
     "With 0xF00 meaning the gate will always be\n         triggered, and 0x000 means that the "
     "gate is only triggered with\n         6% probability. 50% is 0x700."},
    {NodeType::TSeq,
     "The behaviour of the 6 gate outputs of TSeq depend on the corresponding\ncolumn type:"},
    {NodeType::TSeq,
     "- Step gat1-gat6:  Like note columns, this will output a 1.0 for the whole\n                 "
     "  row if a step value is set. With two step values directly\n                   following "
     "each other no 0.0 will be emitted in between\n                   the rows. This means if you "
     "want to drive an envelope\n                   with release phase with this signal, you need "
     "to make\n                   space for the release phase."},
    {NodeType::TSeq, "- Note gat1-gat6:  Behaves just like step columns."},
    {NodeType::TSeq, "- Gate gat1-gat6:  Behaves just like step columns."},
    {NodeType::TSeq,
     "- Value gat1-gat6: Outputs a 1.0 value for the duration of the last row.\n                   "
     "You can use this to trigger other things once the\n                   sequence has been "
     "played."},
    {NodeType::TSeq,
     "Tip:\n    If you want to use the end of a tracker sequence as trigger for\n    something "
     "else, eg. switching to a different 'tseq' and restart\n    it using it's 'trig' input, you "
     "will need to use the gate output\n    of a value column and invert it."},
    {NodeType::Ad, "Ad - Attack-Decay Envelope"},
    {NodeType::Ad,
     "This simple two stage envelope with attack and decay offers shape parameters\nfor each "
     "stage. The attack and decay times can be extended using the 'mult'\nsetting."},
    {NodeType::Ad,
     "The 'inp' can either be used to process a signal, or set the target output\nvalue of the "
     "envelope. In the latter case this node is just a simple\nenvelope generator, with which you "
     "can generate control signals to modulate\nother inputs."},
    {NodeType::Ad,
     "With the 'eoet' output you can either trigger other envelopes or via\n'FbWr'/'FbRd' "
     "retrigger the envelope."},
    {NodeType::TsLFO, "TsLFO - TriSaw LFO"},
    {NodeType::TsLFO,
     "This simple LFO has a configurable waveform. You can blend between\ntriangular to sawtooth "
     "waveforms using the 'rev' parameter."},
    {NodeType::TsLFO,
     "Using the 'trig' input you can reset the LFO phase, which allows to use it\nkind of like an "
     "envelope."},
    {NodeType::RndWk, "RndWk - Random Walker"},
    {NodeType::RndWk,
     "This modulator generates a random number by walking a pre defined\nmaximum random 'step' "
     "width. The newly generated target value will always\nbe folded within the defined "
     "'min'/'max' range. The 'offs' parameter defines a\nminimal step width each 'trig' has to "
     "change the target value."},
    {NodeType::RndWk,
     "For smoother transitions, if you want to modulate an audio signal with this,\na slew rate "
     "limiter ('slew') is integrated."},
    {NodeType::RndWk, "You can disable all randomness by setting 'step' to 0.0."},
    {NodeType::RndWk,
     "Tip: Interesting and smooth results can be achieved if you set 'slew'\nto a (way) longer "
     "time than the 'trig' interval. It will smooth\noff the step widths and the overall motion "
     "even more."},
    {NodeType::Amp, "Amp - Signal Amplifier"},
    {NodeType::Amp,
     "It serves the simple purpose of taking an input signal and attenuate (either\nwith the 'att' "
     "or the 'gain' parameter) or just amplifying it with\nthe 'gain' parameter."},
    {NodeType::Amp,
     "You can even use it as simple fixed control signal source if you leave the\n'inp' port "
     "unconnected and just dial in the desired output value with the\nparameter."},
    {NodeType::Amp,
     "The main idea with the 'gain' and 'att' parameters is, that you can set\nthe desired "
     "amplification with the 'gain' parameter and automate it using\nthe 'att' parameter. The "
     "'neg' setting then defines what happens with\nnegative inputs on the 'att' port."},
    {NodeType::Code, "Velmor Code Execution"},
    {NodeType::Code, "Do it!"},
    {NodeType::Delay, "Delay - A Simple Delay Line"},
    {NodeType::Delay,
     "This node provides a very simple delay line with the bare minimum of\nparameters. Most "
     "importantly a freely modulateable 'time' parameter\nand a feedback 'fb' parameter."},
    {NodeType::Delay, "Via the 'mix' parameter you can mix in the input signal to the output."},
    {NodeType::Delay,
     "You can use this node to delay any kind of signal, from a simple control\nsignal to an audio "
     "signal."},
    {NodeType::Delay, "For other kinds of delay/feedback please see also the 'FbWr'/'FbRd' nodes."},
    {NodeType::AllP, "AllP - A Simple Single Allpass Filter"},
    {NodeType::AllP, "Typical arrangements are (Schroeder Reverb):"},
    {NodeType::AllP, "->"},
    {NodeType::AllP, "Or:"},
    {NodeType::AllP,
     "Typical values for the comb filters are in the range g=0.6 to 0.9\nand time in the range of "
     "30ms to 250ms."},
    {NodeType::AllP, "Feel free to deviate from this and experiment around."},
    {NodeType::AllP, "Building your own reverbs is fun!"},
    {NodeType::AllP,
     "(And don't forget that you can create feedback\nusing the FbWr and FbRd nodes!)"},
    {NodeType::Comb, "Comb - A Simple Comb Filter"},
    {NodeType::Comb,
     "This is a comb filter that can be used for filtering\nas well as for building reverbs or "
     "anything you might\nfind it useful for."},
    {NodeType::Comb,
     "Attention: Be careful with high 'g' values, you might need to\nattenuate the output manually "
     "for the feedback combfilter mode,\nbecause the feedback adds up quickly."},
    {NodeType::Comb,
     "For typical arrangements in combination with allpass filters,\nsee the documentation of the "
     "'AllP' node!"},
    {NodeType::SFilter, "SFilter - Simple Audio Filter Collection"},
    {NodeType::SFilter,
     "This is a collection of a few more or less simple filters\nof varying types. There are only "
     "few parameters for you to change: 'freq'\nand 'res'onance. You can switch between the types "
     "with the 'ftype'.\nThere are currently following filters available:"},
    {NodeType::SFilter, "- "},
    {NodeType::SFilter, "Next page: more filters (eg. Moog)"},
    {NodeType::SFilter, "---page---"},
    {NodeType::SFilter,
     "For a more colored filter reach for the Stilson/Moog filter with a 24dB\nfall off per "
     "octave. Beware high cutoff frequencies for this filter,\nas it can become quite unstable."},
    {NodeType::BiqFilt, "BiqFilt - Biquad Filter (Cascade)"},
    {NodeType::BiqFilt,
     "This is the implementation of a biquad filter cascade.\nIt is not meant for fast automation "
     "and might blow up if you\ntreat it too rough. Please use other nodes like eg. SFilter for "
     "that."},
    {NodeType::PVerb, "PVerb - Plate Reverb"},
    {NodeType::PVerb,
     "It provides two inputs, and two outputs for\nstereo signals. You can also feed a monophonic "
     "input, and you will get\na stereo output."},
    {NodeType::PVerb,
     "It provides simple low-pass and high-pass filters for the inputs\nand another set of them "
     "for the internal reverberation tank to control\nthe bandwidth of the reverbs."},
    {NodeType::PVerb, "Internal modulation keeps the sound alive and spreads it even more."},
    {NodeType::PVerb, "Structure of the reverb is:"},
    {NodeType::PVerb,
     "Multiple Taps into Left/Right Diffusors 1/2 and Delays 1/2\n    are then fed to the left and "
     "right output channels."},
    {NodeType::Mix3, "Mix3 - 3 Channel Signal Mixer"},
    {NodeType::Mix3,
     "Just a small 3 channel mixer to create a sum of multiple signals.\nYou can mix anything, "
     "from audio signals to control signals."},
    {NodeType::Mix3, "There is even a convenient output gain knob,\nto turn down the output."},
    {NodeType::Mux9, "Mux9 - 9 Channel Multiplexer/Switch"},
    {NodeType::Mux9,
     "This is an up to 9 channel multiplexer, also known as switch or junction.\nYou can route one "
     "of the 9 (or fewer) inputs to the one output.\nSelection of the input is done either via a "
     "control signal to the\n'slct' input (range 0..1) (exclusive) or via the 't_rst', 't_up' "
     "or\n't_down' triggers."},
    {NodeType::Mux9,
     "If the 'slct' input is not connected, the trigger inputs are active.\nIf you still prefer a "
     "knob for manually selecting the input, consider using\nsome constant signal source like an "
     "'Amp' node with an unconnected input."},
    {NodeType::Mux9,
     "The 'in_cnt' parameter allows selecting the number of routed input channels."},
    {NodeType::Mux9,
     "Tip:\n    An interesting use case for this node is to use it as (up to) 9 step\n    control "
     "signal sequencer. Leave the 'in_1' to 'in_9' ports unconnected\n    and dial in the desired "
     "value via the parameter knobs. This can lead to\n    interesting results."},
    {NodeType::SMap, "SMap - Simple Range Mapper"},
    {NodeType::SMap,
     "This node allows to map an unipolar (0..1) or bipolar signal (-1..1)\nto a defined "
     "'min'/'max' signal range."},
    {NodeType::SMap,
     "The 'clip' mode allows you to limit the output exactly to the 'min'/'max'\nrange. If this is "
     "off, the output may be outside the output signal\nrange if the input signal is outside the "
     "input signal range."},
    {NodeType::SMap, "The 'input' mode allows you to choose between 4 options:"},
    {NodeType::SMap, "* Unipolar (0..1)"},
    {NodeType::SMap, "* Bipolar  (-1..1)"},
    {NodeType::SMap, "* UniInv   (1..0)"},
    {NodeType::SMap, "* BiInv    (1..-1)"},
    {NodeType::SMap,
     "The inverse settings will map 1 to 'min' and 0 to 'max' for 'UniInv'.\nAnd 1 to 'min' and -1 "
     "to 'max' for 'BiInv'."},
    {NodeType::SMap, "For a more sophisticated version of this node see also 'Map'."},
    {NodeType::Map, "Map - Range Mapper"},
    {NodeType::Map,
     "This node allows to map an input signal range to a precise output signal\nrange. It's main "
     "use is for precise control of an input of another node."},
    {NodeType::Map,
     "It processes the input signal as follows. First the input is attenuverted\nusing the 'atv' "
     "paramter and then the 'offs' offset parameter is added:"},
    {NodeType::Map, "inp * atv + offs"},
    {NodeType::Map,
     "The resulting signal is then processed by the mapping, that maps\nthe input signal range "
     "'imin'/'imax' to the ouput signal range 'min/'max'."},
    {NodeType::Map,
     "The 'clip' mode allows you to limit the output exactly to the 'min'/'max'\nrange. If this is "
     "off, the output may be outside the output signal\nrange if the input signal is outside the "
     "input signal range."},
    {NodeType::Map, "This can also be used to invert the signal."},
    {NodeType::Map, "For a more simplified version of this node see also 'SMap'."},
    {NodeType::Quant, "Quant - A pitch quantizer"},
    {NodeType::Quant,
     "This is a simple quantizer, that snaps a pitch signal on 'freq' to the\nclosest selected "
     "notes within their octave."},
    {NodeType::Quant,
     "If you sweep along pitches you will notice that notes that are closer together\nare "
     "travelled across faster. That means the notes are not evenly distributed\nacross the pitch "
     "input. If you want a more evenly distributed pitch selection\nplease see also the 'CQnt' "
     "node."},
    {NodeType::CQnt, "CQnt - A control signal to pitch quantizer"},
    {NodeType::CQnt,
     "This is a specialized control signal quantizer to generate a pitch/frequency\nfrom a signal "
     "within the 0..1 range. It does not quantize a typical -1..1\nfrequency signal like the "
     "'Quant' node."},
    {NodeType::CQnt,
     "In contrast to 'Quant', this quantizer maps the incoming signal evenly\nto the available "
     "note range. It will result in more evenly played notes\nif you sweep accross the input "
     "signal range."},
    {NodeType::MidiP, "MIDI Pitch/Note Input"},
    {NodeType::MidiP,
     "This node is an input of MIDI note events into the DSP graph.\nYou get 3 outputs: frequency "
     "of the note, gate signal for the length of\nthe note and the velocity."},
    {NodeType::MidiP,
     "You can modify the gate length using the 'gmode' and 'glen' settings.\nSetting 'gmode' to "
     "'Trigger' allows you to get only a short trigger\nsignal, which might be helpful in some "
     "situations.\nThe 'Gate Len' setting allows you to overwrite the gate length with a\ncustom "
     "and fixed gate length. However, if new note is played on this\nMIDI channel, the gate will "
     "restart after a very short pause."},
    {NodeType::MidiCC, "MIDI CC Input"},
    {NodeType::MidiCC,
     "This node is an input of MIDI CC events/values into the DSP graph.\nYou get 3 CC value "
     "outputs: 'sig1', 'sig2' and 'sig3'. To set which CC\ngets which output you have to set the "
     "corresponding 'cc1', 'cc2' and\n'cc3' parameters."},
    {NodeType::MidiCC,
     "If the CC values change to rapidly or you hear audible artifacts, you can\ntry to limit the "
     "speed of change with the 'slew' limiter."},
    {NodeType::MidiCC,
     "If you need different 'slew' values for the CCs, I recommend creating other\nMidiCC "
     "instances with different 'slew' settings."},
    {NodeType::ExtA, "External Parameter Set A-F Input"},
    {NodeType::ExtA,
     "This node gives access to the 18 input parameters of the\nZelvora VST3/CLAP plugin. A 'slew' "
     "limiter allows you to smooth out quick\nchanges a bit if you need it. Attenuverters "
     "(attenuators that can also invert)\nallow to reduce the amplitude or invert the signal."},
    {NodeType::ExtA,
     "All instances of the nodes 'ExtA', 'ExtB', ..., 'ExtF' have access to the same\n3 input "
     "parameters (A1-A3, B1-B3, ..., F1-F3). That means there is no\ndifference whether you use "
     "the same instance of different ones.\nExcept that you can of course set the `atv` and `slew` "
     "parameters to different\nvalues."},
    {NodeType::ExtA,
     "If you absolutely need more parameters to control the Zelvora patch:\nKeep in mind, that "
     "there is also the 'MidiCC' node, that allows Zelvora to\nreact to MIDI CC messages."},
    {NodeType::Out, "Audio Output Port"},
    {NodeType::Out,
     "This output port node allows you to send audio signals to audio devices\nor tracks in your "
     "DAW. If you need a stereo output but only have a mono\nsignal you can use the 'mono' setting "
     "to duplicate the signal on the 'ch1'\ninput to the second channel 'ch2'."},
    {NodeType::FbWr, "Feedback Delay Writer"},
    {NodeType::FbWr,
     "Zelvora does not allow direct feedback cycles in it's graph.\nTo make feedback possible "
     "anyways the 'FbWr' and 'FbRd' nodes are provided.\nThis node allows you to send a signal "
     "into the corresponsing 'FbWr' signal\ndelay."},
    {NodeType::FbWr,
     "The instance id of the node defines which FbWr and FbRd are connected.\nThat means 'FbRd 0' "
     "is connected to the corresponding 'FbWr 0'. You can use\nthe signal multiple times by "
     "connecting the 'FbRd 0' 'sig' port to multiple\ninputs."},
    {NodeType::FbWr,
     "The delay is always 3.14ms, regardless of the sampling rate the synthesizer\nis running at."},
    {NodeType::FbRd, "Feedback Delay Reader"},
    {NodeType::FbRd,
     "Zelvora does not allow direct feedback cycles in it's graph.\nTo make feedback possible "
     "anyways the 'FbWr' and 'FbRd' nodes are provided.\nThis node allows you to tap into the "
     "corresponsing 'FbWr' signal delay for\nfeedback."},
    {NodeType::FbRd,
     "The 'atv' parameter is a convenience parameter to allow attenuating or\neven inverting the "
     "signal."},
    {NodeType::Scope, "Scope - Signal Oscilloscope Probe"},
    {NodeType::Scope,
     "You can have up to 8 different scopes in your patch. That means you can\nin record up to 24 "
     "signals for displaying them in the scope view.\nThe received signal will be forwarded to the "
     "GUI and you can inspect\nthe waveform there."},
    {NodeType::Scope,
     "You can enable an internal trigger with the 'tsrc' setting set to 'Intern'.\n'Intern' here "
     "means that the signal input 1 'in1' is used as trigger signal.\nThe 'thrsh' parameter is the "
     "trigger detection parameter. That means, if your\nsignal passes that threshold in negative "
     "to positive direction, the signal\nrecording will be reset to that point."},
    {NodeType::Scope,
     "You can also route in an external trigger to capture signals with the 'trig'\ninput and "
     "'tsrc' set to 'Extern'. Of course you can also hit the 'trig' button\nmanually to recapture "
     "a waveform."},
    {NodeType::Scope,
     "The inputs 'off1', 'off2' and 'off3' define a vertical offset of the signal\nwaveform in the "
     "scope view. Use 'gain1', 'gain2' and 'gain3' for scaling\nthe input signals up/down."},
};

// Looks for each passage anywhere in the help, so the order of the rows does not matter and text
// between two passages is not looked at. Wrapping a quoted paragraph at another column makes the
// search fail even if no word has changed. Of the host-parameter nodes only ExtA has rows; the
// other five are covered by the test that compares their help with ExtA's.
TEST(NodeInfo, LongHelpsHoldTheirPassagesVerbatim) {
    for (const Passage& p : PASSAGES) {
        // A failed search would print nothing but the npos value on both sides, so the label and
        // the passage are added to the message.
        EXPECT_NE(NodeInfo::from_node_id(NodeId(p.node)).help().find(p.text),
                  std::string_view::npos)
            << NodeId(p.node).label() << ": " << p.text;
    }
}

// Keeps the long helps in a form that can be shown as they are: lines of limited width, and page
// breaks as a marker line of their own. It sweeps over all types, so a new help text is held to
// the width and to the page count without a table entry.
TEST(NodeInfo, LongHelpsAreHardWrappedAndPaged) {
    for (NodeId id : all_types()) {
        const std::string_view help = NodeInfo::from_node_id(id).help();
        size_t pos = 0;
        while (pos < help.size()) {
            // On the last line find returns npos, the largest size_t, and min turns that into the
            // end of the text.
            size_t end = std::min(help.find('\n', pos), help.size());
            // The newline is not counted. The length is in bytes, so a character that takes
            // several bytes in UTF-8 uses up more of the 82 than it takes on screen.
            EXPECT_LE(end - pos, 82u) << id.label() << ": " << help.substr(pos, end - pos);
            pos = end + 1;
        }
        // Counts the markers, which is one less than the number of pages: a help with one marker
        // has two pages. Matching whole lines means that the marker must not be indented or
        // followed by a space.
        const size_t pages = count_lines(help, "---page---");
        // TSeq and SFilter are the two types with a second page. Giving another help a page break
        // means adding its type here.
        const bool paged = id.type() == NodeType::TSeq || id.type() == NodeType::SFilter;
        EXPECT_EQ(pages, paged ? 1u : 0u) << id.label();
    }
    const std::string_view sfilter = NodeInfo::from("sfilter").help();
    // 11 is the length of the marker with its newline, 10 + 1, so page2 starts with the first
    // character of the second page. Were the marker missing, npos + 11 would wrap to 10, the text
    // would start within the title, and the next check would fail.
    const std::string_view page2 = sfilter.substr(sfilter.find("---page---\n") + 11);
    // The second page of SFilter repeats the title of the first, so a reader who opens it still
    // sees which node it is about. TSeq's second page has a heading of its own, checked at the end
    // of this test.
    EXPECT_TRUE(page2.starts_with("SFilter - Simple Audio Filter Collection\n"));
    // One full row of the filter list: four spaces, the label padded with spaces up to column 14,
    // then a dash and the description. Finding it in page2 shows that this filter is listed after
    // the page break.
    EXPECT_NE(page2.find("    LP 24m    - Low-pass Stilson/Moog filter (24dB)"),
              std::string_view::npos);
    EXPECT_TRUE(NodeInfo::from("tseq").help().find("---page---\nGate Input and Output\n") !=
                std::string_view::npos);
}

// Takes the labels from the setting itself and searches for them in the help, so the two cannot
// drift apart. Renaming a filter type without editing the help fails here.
TEST(NodeInfo, SFilterListsEveryFilterType) {
    const std::string_view help = NodeInfo::from("sfilter").help();
    // inp_param finds settings as well as inputs, which inp would not. SFilter has an ftype
    // setting, so the optional can be dereferenced.
    const auto ftype = *NodeId(NodeType::SFilter).inp_param("ftype");
    // Runs through the setting values 0 to 13. A new filter type needs a higher limit here, or its
    // line in the help goes unchecked.
    for (int i = 0; i < 14; ++i) {
        zelv::StringWriter label;
        // A setting's value is passed as a float even though it stands for a choice, so the
        // counter is converted. The writer is created anew in each round, which keeps the label of
        // the round before out of the text.
        ftype.format(label, static_cast<float>(i));
        std::string line = "    " + label.out;
        // Pads the label to the column where the dash stands. "LP 24m" takes 4 + 6 = 10 characters
        // and gets four spaces more. resize also shortens, so a label of more than ten characters
        // would be cut and then not match its line.
        line.resize(14, ' ');
        line += "- ";
        // The newline in front ties the match to the start of a line, so a filter that is
        // mentioned in running text does not count as listed.
        EXPECT_NE(help.find("\n" + line), std::string_view::npos) << label.out;
    }
}

// Follows the parameter index through the lookups for two nodes. Amp has three inputs and one
// setting, so index 3 is the setting and 4 is the first that is empty, for names and help lines
// alike.
TEST(NodeInfo, LookupByName) {
    const NodeInfo amp = NodeInfo::from("amp");
    EXPECT_EQ(amp.in_count(), 3u);
    EXPECT_EQ(amp.at_count(), 1u);
    EXPECT_EQ(amp.out_count(), 1u);
    EXPECT_EQ(amp.in_name(3), "neg_att");
    EXPECT_FALSE(amp.in_name(4));
    EXPECT_TRUE(amp.in_help(3)->starts_with("Amp neg\n"));
    EXPECT_FALSE(amp.in_help(4));

    // With a single input the settings start at index 1: slew is 0, chan is 1, cc1 to cc3 are 2 to
    // 4, and 5 is empty.
    const NodeInfo midicc = NodeInfo::from("midicc");
    EXPECT_EQ(midicc.in_name(0), "slew");
    EXPECT_EQ(midicc.in_name(1), "chan");
    EXPECT_EQ(midicc.in_name(4), "cc3");
    EXPECT_FALSE(midicc.in_name(5));

    // A name carries no instance, so from gives instance 0. from_node_id keeps the instance it was
    // handed, here 5, although the texts depend on the type alone.
    EXPECT_EQ(NodeInfo::from("sin").id, NodeId(NodeType::Sin, 0));
    EXPECT_EQ(NodeInfo::from_node_id(NodeId(NodeType::Sin, 5)).id, NodeId(NodeType::Sin, 5));
}

// These texts fail to parse for different reasons: wrong case, a trailing space, no characters at
// all. "nop" is included because it is Nop's own name and still is not accepted by the parser. In
// each case the caller gets a complete info and no error, so it has to look at the id to notice.
TEST(NodeInfo, UnknownNamesGiveNopsInfo) {
    for (std::string_view name : {"Amp", "nop", "", "sin ", "SIN"}) {
        const NodeInfo info = NodeInfo::from(name);
        EXPECT_EQ(info.id, NodeId());
        // The counts are unsigned, so a sum of zero means that each of the three is zero.
        EXPECT_EQ(info.in_count() + info.at_count() + info.out_count(), 0u);
        EXPECT_TRUE(info.in_helps.empty());
        EXPECT_TRUE(info.out_helps.empty());
        EXPECT_EQ(info.desc(), "Nop Desc");
        EXPECT_EQ(info.help(), "Nop Help");
        EXPECT_EQ(info.label, "Nop");
        // Nop has no inputs, so index 0 is already past the end and the value comes back
        // unchanged. Calling the maps also shows that they are set for Nop, which lets users of a
        // NodeInfo call them without testing the pointer.
        EXPECT_EQ((*info.norm_map)(0, 3.5f), 3.5f);
        EXPECT_EQ((*info.denorm_map)(7, -2.0f), -2.0f);
    }
}

// The six host-parameter nodes share their texts but remain six types. Each of the five others is
// compared with ExtA: ids and labels must differ, while port names, help lines, description and
// long help must be equal. A text written for just one of them would break this.
TEST(NodeInfo, HostParameterNodesShareTheirTexts) {
    const NodeInfo a = NodeInfo::from("exta");
    for (std::string_view name : {"extb", "extc", "extd", "exte", "extf"}) {
        const NodeInfo b = NodeInfo::from(name);
        EXPECT_NE(b.id, a.id);
        EXPECT_NE(b.label, a.label);
        // The label comes from the node's own catalogue entry and not from the shared texts, so
        // ExtC is labelled ExtC although its help titles say ExtA-F.
        EXPECT_EQ(b.label, b.id.label());
        EXPECT_EQ(b.in_names, a.in_names);
        EXPECT_EQ(b.out_names, a.out_names);
        // The vectors hold views, and comparing views compares their characters. The test would
        // pass with separate copies of the same text too.
        EXPECT_EQ(b.in_helps, a.in_helps);
        EXPECT_EQ(b.out_helps, a.out_helps);
        EXPECT_EQ(b.desc(), a.desc());
        EXPECT_EQ(b.help(), a.help());
    }
}

// The maps take a parameter index and convert signal inputs; a setting's value passes through as
// it is. The first part uses fixed numbers on Amp, the second compares all inputs of the catalogue
// with their ParamId.
TEST(NodeInfo, ValueMapsConvertSignalInputsOnly) {
    const NodeInfo amp = NodeInfo::from("amp");
    // Index 1 is Amp's gain. A gain of 2.0 is 1.0 in normalised form, and the denorm map on the
    // next line takes it back. Mixing up the two directions would fail on both lines.
    EXPECT_EQ((*amp.norm_map)(1, 2.0f), 1.0f);
    EXPECT_EQ((*amp.denorm_map)(1, 1.0f), 2.0f);
    EXPECT_EQ((*amp.norm_map)(3, 0.7f), 0.7f);  // a setting
    // Amp has four parameters, so index 9 belongs to none of them. Such an index is allowed and
    // gives the value back, even one outside 0..1.
    EXPECT_EQ((*amp.norm_map)(9, -3.0f), -3.0f);
    EXPECT_EQ((*amp.denorm_map)(3, 0.7f), 0.7f);

    // Every signal input converts exactly as its ParamId does.
    for (NodeId id : all_types()) {
        const NodeInfo info = NodeInfo::from_node_id(id);
        // The loop stops at the inputs, because past them the maps hand the value back and do not
        // ask a ParamId at all.
        for (size_t i = 0; i < info.in_count(); ++i) {
            // in_count equals the number of inputs that NodeId reports, so the lookup holds a
            // value for each i.
            const auto p = *id.inp_param_by_idx(i);
            // -1 and 250 lie outside 0..1 on purpose: the map must hand them to the ParamId as
            // they are, without clamping them first.
            for (float v : {-1.0f, 0.0f, 0.3f, 1.0f, 250.0f}) {
                // Exact equality is right for these floats, since both sides run the same
                // conversion on the same input. A NaN is unequal to itself, so the test also
                // requires both directions to give a number for all five values.
                EXPECT_EQ((*info.norm_map)(i, v), p.norm(v)) << id.label() << " " << i;
                EXPECT_EQ((*info.denorm_map)(i, v), p.denorm(v)) << id.label() << " " << i;
            }
        }
    }
}

// Copying a NodeInfo copies the shared pointers and not the maps, which keeps copies cheap.
// Sharing does no harm because the maps are const. Building an info for the same node again does
// create new maps, so comparing map pointers tells copies apart from separate builds but says
// nothing about the node type.
TEST(NodeInfo, CopiesShareTheirMaps) {
    const NodeInfo a = NodeInfo::from("scope");
    const NodeInfo b = a;
    EXPECT_EQ(a.norm_map.get(), b.norm_map.get());
    EXPECT_EQ(a.denorm_map.get(), b.denorm_map.get());
    // The two owners are a and b. A third would mean that something else keeps the map alive, such
    // as a cache inside the builder, and the check on a new build below would then be in doubt as
    // well.
    EXPECT_EQ(a.norm_map.use_count(), 2);
    // A new build makes new maps.
    EXPECT_NE(NodeInfo::from("scope").norm_map.get(), a.norm_map.get());
}

}  // namespace
