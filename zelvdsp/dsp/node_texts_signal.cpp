// Help texts of the signal nodes: amplifier, code, delays, filters and reverb.
// Shown by the editor exactly as written, odd spacing and spelling included.
#include "zelvdsp/dsp/node_info.h"

namespace zelv {

namespace {

using sv = std::string_view;

// Amp

constexpr sv AMP_DESC =
    "Signal Amplifier\n"
    "\n"
    "This is a simple amplifier to amplify or attenuate a signal.\n";

// Adjacent literals are joined by the compiler, so the comma after a block is what separates the
// entries: four here, in the order inp, gain, att, neg. Dropping one comma still compiles, but it
// glues two ports' texts together and moves the later ones down by one index. An entry opens with
// a title line made of node name and port name.
constexpr sv AMP_IN_HELP[] = {
    "Amp inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",

    "Amp gain\n"
    "Gain input. This control can actually amplify the signal.\n"
    "Range: (0..1)\n",

    "Amp att\n"
    "Attenuate input. Does only attenuate the signal, not amplify it.\n"
    "Use this for envelope input.\n"
    "Range: (0..1)\n",

    "Amp neg\n"
    "If this is set to 'Clip', only positive inputs to 'att' are used.\n"
    "Range: (0..1)\n",
};

// A node with a single output still uses an array, of length one, so that it goes into its
// NodeTexts initializer in the same way as the longer tables.
constexpr sv AMP_OUT_HELP[] = {
    "Amp sig\n"
    "Amplified signal output\n"
    "Range: (-1..1)\n",
};

// This page carries its own line breaks: a source literal ends in \n and makes one line of text,
// so the width seen here is the width of the text. Reflowing a paragraph means moving the \n marks
// along with the quotes.
constexpr sv AMP_HELP =
    "Amp - Signal Amplifier\n"
    "\n"
    "It serves the simple purpose of taking an input signal and attenuate (either\n"
    "with the 'att' or the 'gain' parameter) or just amplifying it with\n"
    "the 'gain' parameter.\n"
    "\n"
    "You can even use it as simple fixed control signal source if you leave the\n"
    "'inp' port unconnected and just dial in the desired output value with the\n"
    "parameter.\n"
    "\n"
    "The main idea with the 'gain' and 'att' parameters is, that you can set\n"
    "the desired amplification with the 'gain' parameter and automate it using\n"
    "the 'att' parameter. The 'neg' setting then defines what happens with\n"
    "negative inputs on the 'att' port.\n";

// Code

constexpr sv CODE_DESC =
    "Velmor Code Execution\n"
    "\n"
    "This node executes just in time compiled code as fast as machine code. Use this to implement "
    "real time DSP code yourself.";

// The two signals come first, then four parameters, with delta ahead of gamma. The array holds no
// key besides the index, so sorting the texts into Greek order would change which index each one
// answers to.
constexpr sv CODE_IN_HELP[] = {
    "Code in1\n"
    "Input Signal 1\n"
    "Range: (-1..1)\n",

    "Code in2\n"
    "Input Signal 2\n"
    "Range: (-1..1)\n",

    "Code alpha\n"
    "Input Parameter Alpha\n"
    "Range: (-1..1)\n",

    "Code beta\n"
    "Input Parameter Beta\n"
    "Range: (-1..1)\n",

    "Code delta\n"
    "Input Parameter Delta\n"
    "Range: (-1..1)\n",

    "Code gamma\n"
    "Input Parameter Gamma\n"
    "Range: (-1..1)\n",
};

// The return value of the code sits at index 0 and the two signal channels follow, so the digit in
// sig1 and sig2 equals the array index.
constexpr sv CODE_OUT_HELP[] = {
    "Code sig\n"
    "Return output\n"
    "Range: (-1..1)\n",

    "Code sig1\n"
    "Signal channel 1 output\n"
    "Range: (-1..1)\n",

    "Code sig2\n"
    "Signal channel 2 output\n"
    "Range: (-1..1)\n",
};

// This page opens with the bare title that also starts CODE_DESC, where the other help pages here
// begin with the node name and a dash. Code that split titles at the dash would find none in this
// one.
constexpr sv CODE_HELP =
    "Velmor Code Execution\n"
    "\n"
    "Do it!\n";

// Delay

constexpr sv DELAY_DESC =
    "Simple Delay Line\n"
    "\n"
    "This is a very simple single buffer delay node.\n"
    "It provides an internal feedback and dry/wet mix.\n";

// Long sentences are split across literals without a \n, so they join into one long line and
// wrapping is left to whoever draws the text. The space before the closing quote at such a split
// is needed: without it 'mix' and "parameter" would run together. Unlike the Amp and Code entries,
// these end without a \n, so joining several of them needs a separator.
constexpr sv DELAY_IN_HELP[] = {
    "Delay inp\n"
    "The signal input for the delay. You can mix in this input to the output with the 'mix' "
    "parameter.\n"
    "Range: (-1..1)",

    "Delay trig\n"
    "If you set 'mode' to 'Sync', the delay time will be synchronized to the trigger signals "
    "received on this input.\n"
    "Range: (-1..1)",

    "Delay time\n"
    "The delay time. It can be freely modulated to your likings.\n"
    "Range: (0..1)",

    "Delay fb\n"
    "The feedback amount of the delay output to it's input. \n"
    "Range: (-1..1)",

    "Delay mix\n"
    "The dry/wet mix of the delay.\n"
    "Range: (0..1)",

    "Delay mode\n"
    "Allows different operating modes of the delay. 'Time' is the default, and means that the "
    "'time' input specifies the delay time. 'Sync' will synchronize the delay time with the "
    "trigger signals on the 'trig' input.",
};

// By this text the single output sits after the dry/wet mix, so the delayed signal has no port of
// its own and its level depends on 'mix'.
constexpr sv DELAY_OUT_HELP[] = {
    "Delay sig\n"
    "The output of the dry/wet mix.\n"
    "Range: (-1..1)",
};

// Port and node names such as 'time', 'fb' and 'FbWr' are plain characters here. Renaming one
// elsewhere leaves this page as it is, and the compiler has nothing to notice, so search the texts
// too.
constexpr sv DELAY_HELP =
    "Delay - A Simple Delay Line\n"
    "\n"
    "This node provides a very simple delay line with the bare minimum of\n"
    "parameters. Most importantly a freely modulateable 'time' parameter\n"
    "and a feedback 'fb' parameter.\n"
    "\n"
    "Via the 'mix' parameter you can mix in the input signal to the output.\n"
    "\n"
    "You can use this node to delay any kind of signal, from a simple control\n"
    "signal to an audio signal.\n"
    "\n"
    "For other kinds of delay/feedback please see also the 'FbWr'/'FbRd' nodes.\n";

// AllP

constexpr sv ALLP_DESC =
    "Single Allpass Filter\n"
    "\n"
    "This is an allpass filter that can be used to build reverbs\n"
    "or anything you might find it useful for.\n";

// The time text gives a range of 0..1, while the diagrams in ALLP_HELP give times in milliseconds.
// These are two scales: the 42 ms of the first diagram is not a number to be entered within this
// range.
constexpr sv ALLP_IN_HELP[] = {
    "AllP inp\n"
    "The signal input for the allpass filter.\n"
    "Range: (-1..1)",

    "AllP time\n"
    "The allpass delay time.\n"
    "Range: (0..1)",

    "AllP g\n"
    "The internal factor for the allpass filter.\n"
    "Range: (-1..1)",
};

// Seven of the eight nodes here call their first output sig, so the node name in the title line is
// what tells these texts apart.
constexpr sv ALLP_OUT_HELP[] = {
    "AllP sig\n"
    "The output of allpass filter.\n"
    "Range: (-1..1)",
};

// A backslash in the diagrams is written as two characters in the source but is one in the text,
// so whatever follows it looks one column too far right here. In the first diagram the branch
// marks on the Input line and on the line below it both land in column 50, counted from zero, and
// the t and g labels start at 13, 24 and 35, right under their AllP. Check such columns against
// the resulting string, and keep spaces rather than tabs.
constexpr sv ALLP_HELP =
    "AllP - A Simple Single Allpass Filter\n"
    "\n"
    "This is an allpass filter that can be used to build reverbs\n"
    "or anything you might find it useful for.\n"
    "\n"
    "Typical arrangements are (Schroeder Reverb):\n"
    "\n"
    "                                                  /-> Comb -\\\n"
    "                                                  +-> Comb -+\n"
    "    Input -> AllP ----> AllP ----> AllP ----------+-> Comb -+-> Output\n"
    "             t=42ms     t=13.5ms   t=4.5ms        \\-> Comb -/\n"
    "             g=0.7      g=0.7      g=0.7\n"
    "\n"
    "    Or:\n"
    "                                t=5ms      t=1.68ms   t=0.48ms\n"
    "                                g=0.7      g=0.7      g=0.7\n"
    "             /-> Comb -\\\n"
    "             +-> Comb -+\n"
    "    Input ---+-> Comb -+-> AllP ----> AllP ----> AllP -> Output\n"
    "             \\-> Comb -/\n"
    "\n"
    "Typical values for the comb filters are in the range g=0.6 to 0.9\n"
    "and time in the range of 30ms to 250ms.\n"
    "\n"
    "Feel free to deviate from this and experiment around.\n"
    "\n"
    "Building your own reverbs is fun!\n"
    "\n"
    "(And don't forget that you can create feedback\n"
    "using the FbWr and FbRd nodes!)\n";

// Comb

constexpr sv COMB_DESC =
    "Comb Filter\n"
    "\n"
    "A very simple comb filter. It has interesting filtering effects\n"
    "and can be used to build custom reverbs.\n";

// The warning about high 'g' concerns feedback mode. In a textbook feedback comb the peak gain is
// 1 / (1 - g) for positive g, which makes 4 at g = 0.75 and 10 at g = 0.9, so the output can far
// exceed the -1..1 range given for the input. A feedforward comb adds just one delayed copy, which
// limits its peak to 1 + g.
constexpr sv COMB_IN_HELP[] = {
    "Comb inp\n"
    "The signal input for the comb filter.\n"
    "Range: (-1..1)",

    "Comb time\n"
    "The comb delay time.\n"
    "Range: (0..1)",

    "Comb g\n"
    "The internal factor for the comb filter. Be careful with high 'g' values (> 0.75) in feedback "
    "mode, you will probably have to attenuate the output a bit yourself.\n"
    "Range: (-1..1)",

    "Comb mode\n"
    "The mode of the comb filter, whether it's a feedback or feedforward comb filter.",
};

constexpr sv COMB_OUT_HELP[] = {
    "Comb sig\n"
    "The output of comb filter.\n"
    "Range: (-1..1)",
};

// The reverb arrangements are drawn only on the AllP page, and this page points there by name.
// Removing the diagrams or renaming that node would leave a dead reference here.
constexpr sv COMB_HELP =
    "Comb - A Simple Comb Filter\n"
    "\n"
    "This is a comb filter that can be used for filtering\n"
    "as well as for building reverbs or anything you might\n"
    "find it useful for.\n"
    "\n"
    "Attention: Be careful with high 'g' values, you might need to\n"
    "attenuate the output manually for the feedback combfilter mode,\n"
    "because the feedback adds up quickly.\n"
    "\n"
    "For typical arrangements in combination with allpass filters,\n"
    "see the documentation of the 'AllP' node!\n";

// SFilter

constexpr sv SFILTER_DESC =
    "Simple Filter\n"
    "\n"
    "This is a collection of more or less simple filters.\n"
    "There are only two parameters: Filter cutoff 'freq' and the 'res'onance.\n";

// The ftype text is a key to names built from an output and a design: 'LP 24m' is the low-pass of
// the Moog ladder. Not every pairing exists, since SFILTER_HELP lists PK only with 12s and 24m
// only with LP, so the valid names have to be taken from that list.
constexpr sv SFILTER_IN_HELP[] = {
    "SFilter inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",

    "SFilter freq\n"
    "Filter cutoff frequency.\n"
    "Range: (-1..1)\n",

    "SFilter res\n"
    "Filter resonance.\n"
    "Range: (0..1)\n",

    "SFilter ftype\n"
    "Filter type. There are varying types of filters available, please consult the node "
    "documentation for a complete list.\n"
    "Types: 1p/1pt=one poles, 12c=Chamberlin state variable filter, 12s=Simper state variable "
    "filter, 24m=Moog ladder\n"
    "Outputs: LP=Low-Pass, HP=High-Pass, BP=Band-Pass, NO=Notch, PK=Peak",
};

constexpr sv SFILTER_OUT_HELP[] = {
    "SFilter sig\n"
    "Filtered signal output.\n"
    "Range: (-1..1)\n",
};

// One string holds two pages, parted by a line that reads exactly ---page---. The title is
// repeated after the marker so that the second page has a heading of its own, and the line before
// it announces what follows. The pages name 14 filters in all: four one-pole, four Chamberlin,
// five Simper and one Moog. A new type needs a line here and, if it brings a new suffix, an
// addition to the ftype text above.
constexpr sv SFILTER_HELP =
    "SFilter - Simple Audio Filter Collection\n"
    "\n"
    "This is a collection of a few more or less simple filters\n"
    "of varying types. There are only few parameters for you to change: 'freq'\n"
    "and 'res'onance. You can switch between the types with the 'ftype'.\n"
    "There are currently following filters available:\n"
    "\n"
    "    LP 1p     - One pole low-pass filter (6db)\n"
    "    LP 1pt    - One pole low-pass filter (6db) (TPT form)\n"
    "    HP 1p     - One pole high-pass filter (6db)\n"
    "    HP 1pt    - One pole high-pass filter (6db) (TPT form)\n"
    "\n"
    "The Chamberlin filters are an older state variable filter design, and\n"
    "their cutoff frequency is limited to 16kHz at most.\n"
    "If you want a more stable filter, please use the 12s variants.\n"
    "\n"
    "    LP 12c    - Low-pass Chamberlin state variable filter (12dB)\n"
    "    HP 12c    - High-pass Chamberlin state variable filter (12dB)\n"
    "    BP 12c    - Band-pass Chamberlin state variable filter (12dB)\n"
    "    NO 12c    - Notch Chamberlin state variable filter (12dB)\n"
    "\n"
    "The (Andrew) Simper state variable filter is a newer design. It is stable\n"
    "up to 22kHz at 44.1kHz sampling rate, more precise and less quirky than\n"
    "the Chamberlin one.\n"
    "\n"
    "    LP 12s    - Low-pass Simper state variable filter (12dB)\n"
    "    HP 12s    - High-pass Simper state variable filter (12dB)\n"
    "    BP 12s    - Band-pass Simper state variable filter (12dB)\n"
    "    NO 12s    - Notch Simper state variable filter (12dB)\n"
    "    PK 12s    - Peak Simper state variable filter (12dB)\n"
    "\n"
    "Next page: more filters (eg. Moog)\n"
    "---page---\n"
    "SFilter - Simple Audio Filter Collection\n"
    "\n"
    "For a more colored filter reach for the Stilson/Moog filter with a 24dB\n"
    "fall off per octave. Beware high cutoff frequencies for this filter,\n"
    "as it can become quite unstable.\n"
    "\n"
    "    LP 24m    - Low-pass Stilson/Moog filter (24dB)\n";

// BiqFilt

constexpr sv BIQFILT_DESC =
    "Biquad Filter\n"
    "\n"
    "This is the implementation of a biquad filter cascade.\n"
    "It is not meant for fast automation. Please use other nodes\n"
    "like eg. SFilter for that.\n";

// The ftype text has no Range line, like ftype in SFilter and mode in Delay and Comb, so code that
// looks for that line must cope without it. The names in quotes are the short forms of the two
// filter types, followed by their meaning.
constexpr sv BIQFILT_IN_HELP[] = {
    "BiqFilt inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",

    "BiqFilt freq\n"
    "Filter cutoff frequency.\n"
    "Range: (-1..1)\n",

    "BiqFilt q\n"
    "Filter Q factor.\n"
    "Range: (0..1)\n",

    "BiqFilt gain\n"
    "Filter gain.\n"
    "Range: (0..1)\n",

    "BiqFilt ftype\n"
    "'BtW LP' Butterworth Low-Pass, 'Res' Resonator",

    "BiqFilt order\n",
};

constexpr sv BIQFILT_OUT_HELP[] = {
    "BiqFilt sig\n"
    "Filtered signal output.\n"
    "Range: (-1..1)\n",
};

// BIQFILT_DESC and this page give the same advice in separate strings, so a change of wording has
// to be made in both. Only this one adds that the filter might blow up under rough treatment.
constexpr sv BIQFILT_HELP =
    "BiqFilt - Biquad Filter (Cascade)\n"
    "\n"
    "This is the implementation of a biquad filter cascade.\n"
    "It is not meant for fast automation and might blow up if you\n"
    "treat it too rough. Please use other nodes like eg. SFilter for that.\n";

// PVerb

constexpr sv PVERB_DESC =
    "Plate Reverb\n"
    "\n"
    "This is a simple but quite powerful small plate reverb based on the design by Jon Dattorro. "
    "It should suit your needs from small rooms up to large atmospheric sound scapes.\n";

// The 15 texts follow the signal for the most part: inputs and pre-delay, room size and decay,
// input filters, diffusion, the three LFO controls, tank filters and the final mix. The eight
// spaces in front of "sound" in the dcy text are inside the quotes and so belong to the text. The
// first two entries end in \n and the rest do not.
constexpr sv PVERB_IN_HELP[] = {
    "PVerb in_l\n"
    "Left input channel, will be summed with the right channel. So you can just feed in a mono "
    "signal without harm.\n"
    "Range: (-1..1)\n",

    "PVerb in_r\n"
    "Right input channel, will be summed with the left channel.\n"
    "Range: (-1..1)\n",

    "PVerb predly\n"
    "The pre-delay length for the first reflection.\n"
    "Range: (0..1)",

    "PVerb size\n"
    "The size of the simulated room. Goes from a small chamber to a huge hall.\n"
    "Range: (0..1)",

    "PVerb dcy\n"
    "The decay of the sound. If you set this to '1.0' the\n"
    "        sound will infinitively be sustained. Just be careful feeding in more sound with "
    "that.\n"
    "Range: (0..1)",

    "PVerb ilpf\n"
    "Input low-pass filter cutoff frequency, for filtering the input before it's fed into the "
    "pre-delay.\n"
    "Range: (0..1)",

    "PVerb ihpf\n"
    "Input high-pass filter cutoff frequency, for filtering the input before it's fed into the "
    "pre-delay.\n"
    "Range: (0..1)",

    "PVerb dif\n"
    "The amount of diffusion inside the reverb tank. Setting this to 0 will disable any kind of "
    "diffusion and the reverb will become a more or less simple echo effect.\n"
    "Range: (0..1)",

    "PVerb dmix\n"
    "The mix between input diffusion and clean output of the pre-delay. Setting this to 0 will not "
    "diffuse any input.\n"
    "Range: (0..1)",

    "PVerb mspeed\n"
    "The internal LFO speed, that modulates the internal diffusion inside the reverb tank. Keeping "
    "this low (< 0.2) will sound a bit more natural than a fast LFO.\n"
    "Range: (0..1)",

    "PVerb mshp\n"
    "The shape of the LFO. 0.0 is a down ramp, 1.0 is an up ramp and 0.5 is a triangle. Setting "
    "this to 0.5 is a good choise. The extreme values of 0.0 and 1.0 can lead to audible "
    "artifacts.\n"
    "Range: (0..1)",

    "PVerb mdepth\n"
    "The depth of the LFO change that is applied to the diffusion inside the reverb tank. More "
    "extreme values (above 0.2) will lead to more detuned sounds reverbing inside the tank.\n"
    "Range: (0..1)",

    "PVerb rlpf\n"
    "Reverb tank low-pass filter cutoff frequency.\n"
    "Range: (0..1)",

    "PVerb rhpf\n"
    "Reverb tank high-pass filter cutoff frequency.\n"
    "Range: (0..1)",

    "PVerb mix\n"
    "Dry/Wet mix between the input and the diffused output.\n"
    "Range: (0..1)",
};

// Left is index 0 and right is index 1, the same order as in_l and in_r at the head of
// PVERB_IN_HELP.
constexpr sv PVERB_OUT_HELP[] = {
    "PVerb sig_l\n"
    "The left channel of the output signal.\n"
    "Range: (0..1)",

    "PVerb sig_r\n"
    "The right channel of the output signal.\n"
    "Range: (0..1)",
};

// The two channels form one loop, as each feeds the other. A channel applies 'dcy' twice, so a
// full trip through both multiplies the sound by the factor four times: 0.5 leaves 0.0625, while
// 1.0 leaves the level as it was, which agrees with the endless sustain described for dcy. In this
// drawing the inputs are summed before the first filter, so the left/right placement of the input
// does not reach the tank.
constexpr sv PVERB_HELP =
    "PVerb - Plate Reverb (by Jon Dattorro)\n"
    "\n"
    "This is a simple but quite powerful small plate reverb based on the design\n"
    "by Jon Dattorro. It should suit your needs from small rooms up to large\n"
    "atmospheric sound scapes. It provides two inputs, and two outputs for\n"
    "stereo signals. You can also feed a monophonic input, and you will get\n"
    "a stereo output.\n"
    "\n"
    "It provides simple low-pass and high-pass filters for the inputs\n"
    "and another set of them for the internal reverberation tank to control\n"
    "the bandwidth of the reverbs.\n"
    "\n"
    "Internal modulation keeps the sound alive and spreads it even more.\n"
    "\n"
    "Structure of the reverb is:\n"
    "\n"
    "    'in_l' + 'in_r'\n"
    "        |\n"
    "        v\n"
    "    Input Low-Pass ('ilpf') -> Input High-Pass ('ihpf') -> Pre-Delay ('predly')\n"
    "                                                               |\n"
    "        +------------------------------+-----------------------+\n"
    "        v                              v\n"
    "    All-Pass Diffusor             (undiffused)\n"
    "        |                              |\n"
    "        +--------> Mix ('dmix') <------+\n"
    "                       |\n"
    "        +--------------+-----------------+\n"
    "        v                                v\n"
    "    Left Channel                     Right Channel\n"
    "    Diffusor 1 ('size')              Diffusor 1 ('size')\n"
    "    Delay 1 ('size')                 Delay 1 ('size')\n"
    "    LPF/HPF ('rlpf'/'rhpf')          LPF/HPF ('rlpf'/'rhpf')\n"
    "    x Decay ('dcy')                  x Decay ('dcy')\n"
    "    Diffusor 2 ('size')              Diffusor 2 ('size')\n"
    "    Delay 2 ('size')                 Delay 2 ('size')\n"
    "    x Decay ('dcy')                  x Decay ('dcy')\n"
    "        |                                |\n"
    "        +--> fed into the Right Channel  +--> fed into the Left Channel\n"
    "\n"
    "    An LFO ('mspeed', 'mshp', 'mdepth') modulates the Diffusors.\n"
    "\n"
    "    Multiple Taps into Left/Right Diffusors 1/2 and Delays 1/2\n"
    "    are then fed to the left and right output channels.\n";

}  // namespace

namespace ni {

// The initializer order is description, help, inputs, outputs, which is not the order of the
// definitions above, where help comes last. Description and help have the same type, so swapping
// them would compile without complaint.
constinit const NodeTexts Amp{AMP_DESC, AMP_HELP, AMP_IN_HELP, AMP_OUT_HELP};
// constinit makes the build fail if the initializer is not a constant expression. The object is
// therefore filled in before any dynamic initialization runs, and static objects in other files
// can read it from their constructors.
constinit const NodeTexts Code{CODE_DESC, CODE_HELP, CODE_IN_HELP, CODE_OUT_HELP};
// The string views point at literals, which live as long as the program, so text reached through
// them needs no owner and must not be freed.
constinit const NodeTexts Delay{DELAY_DESC, DELAY_HELP, DELAY_IN_HELP, DELAY_OUT_HELP};
// Input tables here range from 3 to 15 entries and output tables from 1 to 3. Both are arrays of
// sv, so take care not to exchange them: their lengths are no reliable hint of which is which.
constinit const NodeTexts AllP{ALLP_DESC, ALLP_HELP, ALLP_IN_HELP, ALLP_OUT_HELP};
// A const object at namespace scope has internal linkage unless it was declared extern before, so
// use from other files depends on such a declaration coming first.
constinit const NodeTexts Comb{COMB_DESC, COMB_HELP, COMB_IN_HELP, COMB_OUT_HELP};
constinit const NodeTexts SFilter{SFILTER_DESC, SFILTER_HELP, SFILTER_IN_HELP, SFILTER_OUT_HELP};
constinit const NodeTexts BiqFilt{BIQFILT_DESC, BIQFILT_HELP, BIQFILT_IN_HELP, BIQFILT_OUT_HELP};
// A further node needs its four constants in the unnamed namespace above and one object here that
// ties them together; the tables themselves cannot be named from outside this file.
constinit const NodeTexts PVerb{PVERB_DESC, PVERB_HELP, PVERB_IN_HELP, PVERB_OUT_HELP};

}  // namespace ni

}  // namespace zelv
