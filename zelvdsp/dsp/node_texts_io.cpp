// Help texts of the input, output and utility nodes.
// Shown by the editor exactly as written, odd spacing and spelling included.
#include "zelvdsp/dsp/node_info.h"

namespace zelv {

namespace {

using sv = std::string_view;

// MidiP

constexpr sv MIDIP_DESC =
    "MIDI Pitch/Note Input\n"
    "\n"
    "This node is an input of MIDI note events into the DSP graph. You get 3 outputs: frequency of "
    "the note, gate signal for the length of the note and the velocity.";

// The signal inputs 'det' and 'glen' come first, the settings 'chan' and 'gmode' after them.
// 'glen' has an effect only in one mode, so its text repeats the mode names; they have to match
// the names in the 'gmode' text. Channels count from 0, so what many devices call channel 1 is 0
// here.
constexpr sv MIDIP_IN_HELP[] = {
    "MidiP det\n"
    "Detune input pitch a bit\n"
    "Range: (-1..1)",

    "MidiP glen\n"
    "MIDI gate length\n"
    "If 'gmode' is set to 'Gate Len' this controls and overrides the gate length on a MIDI note "
    "event. 'Trigger' will just send a short trigger when a note event is received. 'MIDI' means "
    "the gate reflects the note on/off duration.",

    "MidiP chan\n"
    "MIDI Channel 0 to 15\n",

    "MidiP gmode\n"
    "MIDI gate mode.\n"
    "- 'MIDI' gate same as MIDI input\n"
    "- 'Trigger' output only triggers on 'gate' output\n"
    "- 'Gate Len' output gate with the length of the 'glen' parameter\n",
};

// 'freq' is a pitch signal and not a number of hertz, hence the range -1..1. 'gate' is the output
// that 'gmode' reshapes; the texts tie neither of the other two to it.
constexpr sv MIDIP_OUT_HELP[] = {
    "MidiP freq\n"
    "MIDI note frequency, detuned by 'det'.\n"
    "Range: (-1..1)",

    "MidiP gate\n"
    "MIDI note gate\n"
    "Range: (0..1)",

    "MidiP vel\n"
    "MIDI note velocity\n"
    "Range: (0..1)",
};

// The three modes differ in who ends the gate: the note-off for 'MIDI', the node itself after a
// short pulse for 'Trigger', and 'glen' for 'Gate Len'. In the last mode a key held longer than
// 'glen' does not stretch the gate. The short pause before a restart gives an envelope a new
// rising edge to start from.
constexpr sv MIDIP_HELP =
    "MIDI Pitch/Note Input\n"
    "\n"
    "This node is an input of MIDI note events into the DSP graph.\n"
    "You get 3 outputs: frequency of the note, gate signal for the length of\n"
    "the note and the velocity.\n"
    "\n"
    "You can modify the gate length using the 'gmode' and 'glen' settings.\n"
    "Setting 'gmode' to 'Trigger' allows you to get only a short trigger\n"
    "signal, which might be helpful in some situations.\n"
    "The 'Gate Len' setting allows you to overwrite the gate length with a\n"
    "custom and fixed gate length. However, if new note is played on this\n"
    "MIDI channel, the gate will restart after a very short pause.\n";

// MidiCC

constexpr sv MIDICC_DESC =
    "MIDI CC Input\n"
    "\n"
    "This node is an input of MIDI CC events/values into the DSP graph. You get 3 CC value "
    "outputs: 'sig1', 'sig2' and 'sig3'. To set which CC gets which output you have to set the "
    "corresponding 'cc1', 'cc2' and 'cc3' parameters.";

// 'slew' is the one signal input and leads the list; 'chan' and the three controller numbers are
// settings. There is a single 'slew' and a single 'chan' for all three controllers.
constexpr sv MIDICC_IN_HELP[] = {
    "MidiCC slew\n"
    "Slew limiter for the 3 CCs\n"
    "Range: (0..1)",

    "MidiCC chan\n"
    "MIDI Channel 0 to 15\n",

    "MidiCC cc1\n"
    "MIDI selected CC 1",

    "MidiCC cc2\n"
    "MIDI selected CC 2",

    "MidiCC cc3\n"
    "MIDI selected CC 3",
};

// Output n follows the controller chosen in setting n: 'cc1' feeds 'sig1', and so on. The order
// here is thus the order of the settings above, and the two lists should change together.
constexpr sv MIDICC_OUT_HELP[] = {
    "MidiCC sig1\n"
    "CC output channel 1\n"
    "Range: (0..1)",

    "MidiCC sig2\n"
    "CC output channel 2\n"
    "Range: (0..1)",

    "MidiCC sig3\n"
    "CC output channel 3\n"
    "Range: (0..1)",
};

// The advice to add instances follows from the shared 'slew': a fast filter control and a slow
// fade cannot have different limits within one node, but they can in two nodes listening to the
// same channel.
constexpr sv MIDICC_HELP =
    "MIDI CC Input\n"
    "\n"
    "This node is an input of MIDI CC events/values into the DSP graph.\n"
    "You get 3 CC value outputs: 'sig1', 'sig2' and 'sig3'. To set which CC\n"
    "gets which output you have to set the corresponding 'cc1', 'cc2' and\n"
    "'cc3' parameters.\n"
    "\n"
    "If the CC values change to rapidly or you hear audible artifacts, you can\n"
    "try to limit the speed of change with the 'slew' limiter.\n"
    "\n"
    "If you need different 'slew' values for the CCs, I recommend creating other\n"
    "MidiCC instances with different 'slew' settings.\n";

// ExtA .. ExtF

constexpr sv EXT_DESC =
    "Ext. Parameter Set A-F Input\n"
    "\n"
    "This node gives access to the 18 input parameters of the Zelvora VST3/CLAP plugin. A 'slew' "
    "limiter allows you to smooth out quick changes a bit if you need it. Attenuverters "
    "(attenuators that can also invert) allow to reduce the amplitude or invert the signal.";

// One set of texts serves ExtA to ExtF, which is why the first lines say "ExtA-F" and not the name
// of one node. A change here shows up for all six. The attenuverters run from -1 to 1, where 0
// mutes a parameter and negative values turn it over.
constexpr sv EXT_IN_HELP[] = {
    "ExtA-F slew\n"
    "Slew limiter for the 3 parameters\n"
    "Range: (0..1)",

    "ExtA-F atv1\n"
    "Attenuverter for the A1 parameter\n"
    "Range: (-1..1)",

    "ExtA-F atv2\n"
    "Attenuverter for the A2 parameter\n"
    "Range: (-1..1)",

    "ExtA-F atv3\n"
    "Attenuverter for the A3 parameter\n"
    "Range: (-1..1)",
};

// Three outputs for each of six letters make up the 18 plugin parameters. The number in the port
// name picks the parameter within the set, and the node's letter picks the set.
constexpr sv EXT_OUT_HELP[] = {
    "ExtA-F sig1\n"
    "A-F1 output channel\n"
    "Range: (0..1)",

    "ExtA-F sig2\n"
    "A-F2 output channel\n"
    "Range: (0..1)",

    "ExtA-F sig3\n"
    "A-F3 output channel\n"
    "Range: (0..1)",
};

// An instance is no separate source: two ExtA nodes read the same A1 to A3 and can differ only in
// their own 'atv' and 'slew' values. This is unlike FbWr and FbRd below, where the instance number
// decides which signal is read.
constexpr sv EXT_HELP =
    "External Parameter Set A-F Input\n"
    "\n"
    "This node gives access to the 18 input parameters of the\n"
    "Zelvora VST3/CLAP plugin. A 'slew' limiter allows you to smooth out quick\n"
    "changes a bit if you need it. Attenuverters (attenuators that can also invert)\n"
    "allow to reduce the amplitude or invert the signal.\n"
    "\n"
    "All instances of the nodes 'ExtA', 'ExtB', ..., 'ExtF' have access to the same\n"
    "3 input parameters (A1-A3, B1-B3, ..., F1-F3). That means there is no\n"
    "difference whether you use the same instance of different ones.\n"
    "Except that you can of course set the `atv` and `slew` parameters to different\n"
    "values.\n"
    "\n"
    "If you absolutely need more parameters to control the Zelvora patch:\n"
    "Keep in mind, that there is also the 'MidiCC' node, that allows Zelvora to\n"
    "react to MIDI CC messages.\n";

// Out

constexpr sv OUT_DESC =
    "Audio Output Port\n"
    "\n"
    "This output port node allows you to send audio signals to audio devices or tracks in your "
    "DAW.";

// 'mono' is a setting and follows the two channels and the gain. The gain is linear in amplitude,
// so 0.5 halves the signal, about 6 dB down, and 1.0 leaves it as it is. The blank before the
// newline in that text is part of it.
constexpr sv OUT_IN_HELP[] = {
    "Out ch1\n"
    "Audio channel 1 (left)\n"
    "Range: (-1..1)",

    "Out ch2\n"
    "Audio channel 2 (right)\n"
    "Range: (-1..1)",

    "Out gain\n"
    "The main gain of the synthesizer output, applied to all channels. Please note that this is a "
    "linear control, to prevent inaccuracies for 1.0. \n"
    "Range: (0..1)",

    "Out mono\n"
    "If set to 'Mono', ch1 will be sent to both output channels.\n"
    "(UI only)",
};

// In mono mode the first channel feeds both sides, so a signal on the 'ch2' input does not reach
// the output. The direction matters to users: a mono source has to be plugged into 'ch1'.
constexpr sv OUT_HELP =
    "Audio Output Port\n"
    "\n"
    "This output port node allows you to send audio signals to audio devices\n"
    "or tracks in your DAW. If you need a stereo output but only have a mono\n"
    "signal you can use the 'mono' setting to duplicate the signal on the 'ch1'\n"
    "input to the second channel 'ch2'.\n";

// FbWr

constexpr sv FBWR_DESC =
    "Feedback Delay Writer\n"
    "\n"
    "Zelvora does not allow direct feedback cycles in it's graph.\n"
    "To make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\n"
    "This node allows you to write a signal into the corresponsing signal delay buffer.\n"
    "Use 'FbRd' for using the signal.\n"
    "The delay is 3.14ms.";

// The only input, and the node has no output list at all: what is written here can be picked up
// only through an 'FbRd' of the same instance.
constexpr sv FBWR_IN_HELP[] = {
    "FbWr inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",
};

// The delay is a fixed time, so its length in samples moves with the rate: 3.14 ms is about 138
// samples at 44.1 kHz and about 151 at 48 kHz, in both cases more than a block of 128 frames. The
// figure is written out in four texts, the description and the help of each of the two nodes, and
// has to be changed in all of them.
constexpr sv FBWR_HELP =
    "Feedback Delay Writer\n"
    "\n"
    "Zelvora does not allow direct feedback cycles in it's graph.\n"
    "To make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\n"
    "This node allows you to send a signal into the corresponsing 'FbWr' signal\n"
    "delay.\n"
    "\n"
    "The instance id of the node defines which FbWr and FbRd are connected.\n"
    "That means 'FbRd 0' is connected to the corresponding 'FbWr 0'. You can use\n"
    "the signal multiple times by connecting the 'FbRd 0' 'sig' port to multiple\n"
    "inputs.\n"
    "\n"
    "The delay is always 3.14ms, regardless of the sampling rate the synthesizer\n"
    "is running at.\n";

// FbRd

constexpr sv FBRD_DESC =
    "Feedback Delay Reader\n"
    "\n"
    "Zelvora does not allow direct feedback cycles in it's graph.\n"
    "To make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\n"
    "This node allows you to tap into the corresponsing 'FbWr' signal delay for feedback.\n"
    "The delay is 3.14ms.";

// The reader has no signal input, so "input" in this text means the delayed signal it picks up. At
// 0 there is no feedback, and a negative value feeds the signal back inverted.
constexpr sv FBRD_IN_HELP[] = {
    "FbRd atv\n"
    "Attenuate or invert input.\n"
    "Use this to adjust the feedback amount.\n"
    "Range: (-1..1)\n",
};

// The signal is the delayed one after 'atv', so every port connected to it gets the same
// attenuated copy.
constexpr sv FBRD_OUT_HELP[] = {
    "FbRd sig\n"
    "Feedback signal output.\n"
    "Range: (-1..1)\n",
};

// The paragraphs on pairing and on the delay are the same as in the FbWr help, so that either text
// can be read alone; keep the two in step. The last paragraph is found only here, since FbWr has
// no 'atv'.
constexpr sv FBRD_HELP =
    "Feedback Delay Reader\n"
    "\n"
    "Zelvora does not allow direct feedback cycles in it's graph.\n"
    "To make feedback possible anyways the 'FbWr' and 'FbRd' nodes are provided.\n"
    "This node allows you to tap into the corresponsing 'FbWr' signal delay for\n"
    "feedback.\n"
    "\n"
    "The instance id of the node defines which FbWr and FbRd are connected.\n"
    "That means 'FbRd 0' is connected to the corresponding 'FbWr 0'. You can use\n"
    "the signal multiple times by connecting the 'FbRd 0' 'sig' port to multiple\n"
    "inputs.\n"
    "\n"
    "The delay is always 3.14ms, regardless of the sampling rate the synthesizer\n"
    "is running at.\n"
    "\n"
    "The 'atv' parameter is a convenience parameter to allow attenuating or\n"
    "even inverting the signal.\n";

// Scope

constexpr sv SCOPE_DESC =
    "Signal Oscilloscope Probe\n"
    "\n"
    "This is a signal oscilloscope probe node, you can capture up to 3 signals. You can enable "
    "internal or external triggering for capturing signals or pinning fast waveforms.\n";

// Thirteen texts in groups: three signals, then time, trigger and threshold, three offsets, three
// gains and last the 'tsrc' setting. The offsets and gains are called visual because they move or
// scale the drawn waveform. 'thrsh' holds for both trigger sources but has no effect while 'tsrc'
// is 'Off'.
constexpr sv SCOPE_IN_HELP[] = {
    "Scope in1\n"
    "Signal input 1.\n"
    "Range: (-1..1)\n",

    "Scope in2\n"
    "Signal input 2.\n"
    "Range: (-1..1)\n",

    "Scope in3\n"
    "Signal input 3.\n"
    "Range: (-1..1)\n",

    "Scope time\n"
    "Displayed time range of the oscilloscope view.\n"
    "Range: (0..1)\n",

    "Scope trig\n"
    "External trigger input. Only active if 'tsrc' is set to 'Extern'. 'thrsh' applies also for "
    "external triggers.\n"
    "Range: (-1..1)\n",

    "Scope thrsh\n"
    "Trigger threshold. If the threshold is passed by the signal from low to high the signal "
    "recording will be reset. Either for internal or for external triggering. Trigger is only "
    "active if 'tsrc' is not 'Off'.\n"
    "Range: (-1..1)\n",

    "Scope off1\n"
    "Visual offset of signal input 1.\n"
    "Range: (-1..1)\n",

    "Scope off2\n"
    "Visual offset of signal input 2.\n"
    "Range: (-1..1)\n",

    "Scope off3\n"
    "Visual offset of signal input 3.\n"
    "Range: (-1..1)\n",

    "Scope gain1\n"
    "Visual amplification/attenuation of the signal input 1.\n"
    "Range: (0..1)\n",

    "Scope gain2\n"
    "Visual amplification/attenuation of the signal input 2.\n"
    "Range: (0..1)\n",

    "Scope gain3\n"
    "Visual amplification/attenuation of the signal input 3.\n"
    "Range: (0..1)\n",

    "Scope tsrc\n"
    "Triggering allows you to capture fast signals or pinning fast waveforms into the scope view "
    "for better inspection. You can let the scope freeze and manually recapture waveforms by "
    "setting 'tsrc' to 'Extern' and hitting the 'trig' button manually.\n"
    "Range: (-1..1)\n",
};

constexpr sv SCOPE_HELP =
    "Scope - Signal Oscilloscope Probe\n"
    "\n"
    "You can have up to 8 different scopes in your patch. That means you can\n"
    "in record up to 24 signals for displaying them in the scope view.\n"
    "The received signal will be forwarded to the GUI and you can inspect\n"
    "the waveform there.\n"
    "\n"
    "You can enable an internal trigger with the 'tsrc' setting set to 'Intern'.\n"
    "'Intern' here means that the signal input 1 'in1' is used as trigger signal.\n"
    "The 'thrsh' parameter is the trigger detection parameter. That means, if your\n"
    "signal passes that threshold in negative to positive direction, the signal\n"
    "recording will be reset to that point.\n"
    "\n"
    "You can also route in an external trigger to capture signals with the 'trig'\n"
    "input and 'tsrc' set to 'Extern'. Of course you can also hit the 'trig' button\n"
    "manually to recapture a waveform.\n"
    "\n"
    "The inputs 'off1', 'off2' and 'off3' define a vertical offset of the signal\n"
    "waveform in the scope view. Use 'gain1', 'gain2' and 'gain3' for scaling\n"
    "the input signals up/down.\n";

// Test

constexpr sv TEST_DESC = "";

// The first text is a bare label without the usual line of node and port name, and it still takes
// a place in the list: without it the texts of 'p' and 'trig' would move up by one.
constexpr sv TEST_IN_HELP[] = {
    "F Test",

    "Test p\n"
    "An unsmoothed parameter for automated tests.",

    "Test trig\n"
    "A trigger input, that will create a short pulse on the 'tsig' output.\n"
    "Range: (-1..1)",
};

// Six texts for six ports. The one for 'out4' holds nothing but the name, yet it keeps 'outc' in
// sixth place. 'out2' and 'out3' report connections and not signals: the first looks at the output
// 'sig', the second at the input 'f'.
constexpr sv TEST_OUT_HELP[] = {
    "Test sig\n"
    "The output of p as signal",

    "Test tsig\n"
    "A short trigger pulse will be generated when the 'trig' input is triggered.",

    "Test out2\n"
    "A test output that will emit 1.0 if output 'sig' is connected.",

    "Test out3\n"
    "A test output that will emit 1.0 if input 'f' is connected.",

    "Test out4\n",

    "Test outc\n"
    "Emits a number that defines the out_connected bitmask. Used only for testing!",
};

constexpr sv TEST_HELP = "";

}  // namespace

namespace ni {

// The two lists on the right are easy to mix up: the third place takes the inputs together with
// the settings, the fourth only the outputs.
constinit const NodeTexts MidiP{MIDIP_DESC, MIDIP_HELP, MIDIP_IN_HELP, MIDIP_OUT_HELP};
constinit const NodeTexts MidiCC{MIDICC_DESC, MIDICC_HELP, MIDICC_IN_HELP, MIDICC_OUT_HELP};
// The one object for all six Ext nodes; there is no text object per letter in this file.
constinit const NodeTexts Ext{EXT_DESC, EXT_HELP, EXT_IN_HELP, EXT_OUT_HELP};
// The empty braces stand for a node without outputs. Scope and FbWr do the same: their signals
// leave by the view or the delay buffer and not by a port.
constinit const NodeTexts Out{OUT_DESC, OUT_HELP, OUT_IN_HELP, {}};
constinit const NodeTexts FbWr{FBWR_DESC, FBWR_HELP, FBWR_IN_HELP, {}};
constinit const NodeTexts FbRd{FBRD_DESC, FBRD_HELP, FBRD_IN_HELP, FBRD_OUT_HELP};
constinit const NodeTexts Scope{SCOPE_DESC, SCOPE_HELP, SCOPE_IN_HELP, {}};
constinit const NodeTexts Test{TEST_DESC, TEST_HELP, TEST_IN_HELP, TEST_OUT_HELP};

}  // namespace ni

}  // namespace zelv
