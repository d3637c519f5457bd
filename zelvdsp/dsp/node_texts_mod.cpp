// Help texts of the modulation nodes: sequencer, envelope, LFO and random walker.
// Shown by the editor exactly as written, odd spacing and spelling included.
#include "zelvdsp/dsp/node_info.h"

namespace zelv {

namespace {

using sv = std::string_view;

// TSeq

constexpr sv TSEQ_DESC =
    "Tracker Sequencer\n"
    "\n"
    "This node implements a sequencer that can be programmed using the tracker interface in "
    "Zelvora on the right.\n"
    "It provides 6 control signals and 6 gate outputs.";

// Adjacent string literals are joined by the compiler, so the comma after each block is what ends
// an entry. Dropping the one after the 'clock' text would merge 'clock' and 'trig' into a single
// entry, shift 'cmode' from index 2 to 1 and still compile, because the array size is deduced. The
// first line of each entry names the node and the port. The three 'cmode' bullets change what
// 'clock' must carry: triggers for RowT and PatT, a 0..1 ramp for Phase.
constexpr sv TSEQ_IN_HELP[] = {
    "TSeq clock\n"
    "Clock input\n"
    "Range: (0..1)\n",

    "TSeq trig\n"
    "Synchronization trigger which restarts the sequence.\n"
    "Range: (-1..1)\n",

    "TSeq cmode\n"
    "'clock' input signal mode:\n"
    "- RowT: Trigger = advance row\n"
    "- PatT: Trigger = pattern rate\n"
    "- Phase: Phase to pattern index\n"
    "\n",
};

// The six track signals come first and the six gates after them, so the gate of a track sits six
// places behind its signal: trk3 is entry 2 and gat3 is entry 8. A seventh track would need
// entries in both halves, and adding its signal text would push each gate text back by one.
constexpr sv TSEQ_OUT_HELP[] = {
    "TSeq trk1\n"
    "Track 1 signal output\n"
    "Range: (-1..1)\n",

    "TSeq trk2\n"
    "Track 2 signal output\n"
    "Range: (-1..1)\n",

    "TSeq trk3\n"
    "Track 3 signal output\n"
    "Range: (-1..1)\n",

    "TSeq trk4\n"
    "Track 4 signal output\n"
    "Range: (-1..1)\n",

    "TSeq trk5\n"
    "Track 5 signal output\n"
    "Range: (-1..1)\n",

    "TSeq trk6\n"
    "Track 6 signal output\n"
    "Range: (-1..1)\n",

    "TSeq gat1\n"
    "Track 1 gate output\n"
    "Range: (-1..1)\n",

    "TSeq gat2\n"
    "Track 2 gate output\n"
    "Range: (-1..1)\n",

    "TSeq gat3\n"
    "Track 3 gate output\n"
    "Range: (-1..1)\n",

    "TSeq gat4\n"
    "Track 4 gate output\n"
    "Range: (-1..1)\n",

    "TSeq gat5\n"
    "Track 5 gate output\n"
    "Range: (-1..1)\n",

    "TSeq gat6\n"
    "Track 6 gate output\n"
    "Range: (-1..1)\n",
};

// The cell codes can be checked by hand. A value cell is its number divided by 0xFFF: 0x19A is
// 410, and 410 / 4095 is about 0.1. A gate cell is three independent nibbles. For 0xFE7, F gives
// 16/16 probability, E gives 16 - 14 = 2 gates per row, and 7 gives (7 + 1) / 16 = half length,
// hence "2 50% pulses". The "---page---" line stands exactly where the text speaks of the next
// page, so keep it alone on its line. The tables are aligned with spaces and need a fixed-width
// font to line up.
constexpr sv TSEQ_HELP =
    "Tracker (based) Sequencer\n"
    "\n"
    "This sequencer gets it's speed from the clock source. The 'clock'\n"
    "signal can be interpreted in different modes. But if you want to\n"
    "run multiple sequencers in parallel, you want to synchronize them.\n"
    "For this you can use the 'trig' input, it resets the played row to\n"
    "the beginning of the sequence every time a trigger is received.\n"
    "\n"
    "Alternatively you can run the sequencer clock using the phase mode.\n"
    "With that the phase (0..1) signal on the 'clock' input determines the\n"
    "exact play head position in the pattern. With this you just need to\n"
    "synchronize the phase generators for different sequencers.\n"
    "\n"
    "For an idea how to chain multiple tracker sequencers, see the next page.\n"
    "\n"
    "This tracker provides 6 columns that each can have one of the following\n"
    "types:\n"
    "\n"
    "- Note column: for specifying pitches.\n"
    "- Step column: for specifying non interpolated control signals.\n"
    "- Value column: for specifying linearly interpolated control signals.\n"
    "- Gate column: for specifying gates, with probability and ratcheting.\n"
    "\n"
    "Step, value and gate cells can be set to 4096 (0xFFF) different values\n"
    "or contain nothing at all. For step and value columns these values\n"
    "are mapped to the 0.0-1.0 control signal range, with 0xFFF being 1.0\n"
    "and 0x000 being 0.0.\n"
    "\n"
    "Value examples:   1.0  -> 0xFFF     0.9  -> 0xE70     0.75 -> 0xC00\n"
    "                  0.5  -> 0x800     0.25 -> 0x400     0.1  -> 0x19A\n"
    "\n"
    "Gate examples:\n"
    "    Probability   Ratcheting   Gate Length\n"
    "    6%   = 0x000  16 = 0x000   1/16  = 0x000   full on gate      = 0xFFF\n"
    "    18%  = 0x200  14 = 0x020   3/16  = 0x002   2 short pulses    = 0xFE0\n"
    "    25%  = 0x300  13 = 0x030   4/16  = 0x003   4 short pulses    = 0xFC0\n"
    "    50%  = 0x700  9  = 0x070   8/16  = 0x007   2 50% pulses      = 0xFE7\n"
    "    62%  = 0x900  7  = 0x090   10/16 = 0x009   half on gate      = 0xFF7\n"
    "    75%  = 0xC00  4  = 0x0C0   12/16 = 0x00C   short pulse       = 0xFF0\n"
    "    87%  = 0xE00  2  = 0x0E0   15/16 = 0x00E   rare short pulse  = 0xEF0\n"
    "    100% = 0xF00  1  = 0x0F0   16/16 = 0x00F   50/50 short pulse = 0x7F0\n"
    "                                               50/50 full gate   = 0x7FF\n"
    "\n"
    "On the next page you can read about the gate cells and the gate outputs.\n"
    "---page---\n"
    "Gate Input and Output\n"
    "\n"
    "The gate cells are differently coded:\n"
    "\n"
    "- 0x00F: The least significant nibble controls the gate length.\n"
    "         With 0x00F being the full row, and 0x000 being 1/16th of a row.\n"
    "- 0x0F0: The second nibble controls ratcheting, with 0x0F0 being one\n"
    "         gate per row, and 0x000 being 16 gates per row.\n"
    "         Length of these gates is controlled by the last significant nibble.\n"
    "- 0xF00: The most significant nibble controls probability of the\n"
    "         whole gate cell. With 0xF00 meaning the gate will always be\n"
    "         triggered, and 0x000 means that the gate is only triggered with\n"
    "         6% probability. 50% is 0x700.\n"
    "\n"
    "The behaviour of the 6 gate outputs of TSeq depend on the corresponding\n"
    "column type:\n"
    "\n"
    "- Step gat1-gat6:  Like note columns, this will output a 1.0 for the whole\n"
    "                   row if a step value is set. With two step values directly\n"
    "                   following each other no 0.0 will be emitted in between\n"
    "                   the rows. This means if you want to drive an envelope\n"
    "                   with release phase with this signal, you need to make\n"
    "                   space for the release phase.\n"
    "- Note gat1-gat6:  Behaves just like step columns.\n"
    "- Gate gat1-gat6:  Behaves just like step columns.\n"
    "- Value gat1-gat6: Outputs a 1.0 value for the duration of the last row.\n"
    "                   You can use this to trigger other things once the\n"
    "                   sequence has been played.\n"
    "\n"
    "Tip:\n"
    "    If you want to use the end of a tracker sequence as trigger for\n"
    "    something else, eg. switching to a different 'tseq' and restart\n"
    "    it using it's 'trig' input, you will need to use the gate output\n"
    "    of a value column and invert it.\n";

// Ad

constexpr sv AD_DESC =
    "Attack-Decay Envelope\n"
    "\n"
    "This is a simple envelope offering an attack time and decay time with a shape parameter.\n"
    "You can use it as envelope generator to modulate other inputs or process a signal with it "
    "directly.\n";

// Line breaks on screen come from "\n" alone. Where a sentence is split over two literals, as in
// the 'atk' text, the first one must end with a space or the words run together. 'inp' defines the
// meaning of the whole node: held at 1.0 the output is the bare envelope, held at 0.5 the envelope
// peaks at 0.5, and with an audio signal there the node works as a volume control. 'mult' acts on
// 'atk' and 'dcy' together, so the two times cannot be extended separately.
constexpr sv AD_IN_HELP[] = {
    "Ad inp\n"
    "Signal input. If you don't connect this, and set this to 1.0 this will act as envelope signal "
    "generator. But you can also just route a signal directly through this of course.\n"
    "Range: (-1..1)\n",

    "Ad trig\n"
    "Trigger input that starts the attack phase.\n"
    "Range: (0..1)\n",

    "Ad atk\n"
    "Attack time of the envelope. You can extend the maximum range of this with the 'mult' "
    "setting.\n"
    "Range: (0..1)\n",

    "Ad dcy\n"
    "Decay time of the envelope. You can extend the maximum range of this with the 'mult' "
    "setting.\n"
    "Range: (0..1)\n",

    "Ad ashp\n"
    "Attack shape. This allows you to change the shape of the attack stage from a logarithmic, to "
    "a linear and to an exponential shape.\n"
    "Range: (0..1)\n",

    "Ad dshp\n"
    "Decay shape. This allows you to change the shape of the decay stage from a logarithmic, to a "
    "linear and to an exponential shape.\n"
    "Range: (0..1)\n",

    "Ad mult\n"
    "Attack and Decay time range multiplier. This will extend the maximum range of the 'atk' and "
    "'dcy' parameters.",
};

// The range of 'sig' is bipolar although an envelope runs from 0.0 upwards, because the output
// follows the sign of 'inp': an audio signal swinging from -1 to 1 keeps both halves while its
// level is shaped. 'eoet' fires after the decay stage, not after the attack, so whatever it starts
// begins when this envelope has run out.
constexpr sv AD_OUT_HELP[] = {
    "Ad sig\n"
    "Envelope signal output. If a signal is sent to the 'inp' port, you will receive an attenuated "
    "signal here. If you set 'inp' to a fixed value (for instance 1.0), this will output an "
    "envelope signal in the range 0.0 to 'inp' (1.0).\n"
    "Range: (-1..1)\n",

    "Ad eoet\n"
    "End of envelope trigger. This output sends a trigger once the end of the decay stage has been "
    "reached.\n"
    "Range: (0..1)",
};

// The retrigger hint describes a loop: 'eoet' goes back to the node's own 'trig', so the end of
// one decay starts the next attack and the envelope repeats with a period of about attack plus
// decay time. The text names 'FbWr' and 'FbRd' as the way to route that signal backwards, so it
// has to be changed if those nodes are renamed.
constexpr sv AD_HELP =
    "Ad - Attack-Decay Envelope\n"
    "\n"
    "This simple two stage envelope with attack and decay offers shape parameters\n"
    "for each stage. The attack and decay times can be extended using the 'mult'\n"
    "setting.\n"
    "\n"
    "The 'inp' can either be used to process a signal, or set the target output\n"
    "value of the envelope. In the latter case this node is just a simple\n"
    "envelope generator, with which you can generate control signals to modulate\n"
    "other inputs.\n"
    "\n"
    "With the 'eoet' output you can either trigger other envelopes or via\n"
    "'FbWr'/'FbRd' retrigger the envelope.\n";

// TsLFO

constexpr sv TSLFO_DESC =
    "TriSaw LFO\n"
    "\n"
    "This simple LFO has a configurable waveform. You can blend between triangular to sawtooth "
    "waveforms using the 'rev' parameter.\n";

// The 0..1 range of 'time' is the knob or signal value, while typed text is in milliseconds, so
// the longest period of 300 s is entered as 300000 and the shortest as 0.1. Those ends correspond
// to about 0.0033 Hz and 10 kHz. 'rev' places the turning point within one cycle: at 0.5 the rise
// and the fall take equal time, which gives the triangle, and towards either end one of the two
// slopes shrinks to its minimal length.
constexpr sv TSLFO_IN_HELP[] = {
    "TsLFO time\n"
    "The frequency or period time of the LFO, goes all the way from 0.1ms up to 300s. Please note, "
    "that the text entry is always in milliseconds.\n"
    "Range: (0..1)\n",

    "TsLFO trig\n"
    "Triggers a phase reset of the LFO.\n"
    "Range: (0..1)\n",

    "TsLFO rev\n"
    "The reverse point of the LFO waveform. At 0.5 the LFO will follow a triangle waveform. At 0.0 "
    "or 1.0 the LFO waveform will be (almost) a (reversed) saw tooth. Node: A perfect sawtooth can "
    "not be achieved with this oscillator, as there will always be a minimal rise/fall time.\n"
    "Range: (0..1)\n",
};

// This output is unipolar, unlike the -1..1 given for the TSeq tracks. To modulate symmetrically
// around a centre, a user has to scale and shift it: 2 * sig - 1 turns 0..1 into -1..1.
constexpr sv TSLFO_OUT_HELP[] = {
    "TsLFO sig\n"
    "The LFO output.\n"
    "Range: (0..1)",
};

// The envelope remark rests on the phase reset: a trigger restarts the waveform from its
// beginning, so a period longer than the trigger interval gives one partial shape per trigger.
// With a shorter period the LFO runs on and repeats before the next trigger comes.
constexpr sv TSLFO_HELP =
    "TsLFO - TriSaw LFO\n"
    "\n"
    "This simple LFO has a configurable waveform. You can blend between\n"
    "triangular to sawtooth waveforms using the 'rev' parameter.\n"
    "\n"
    "Using the 'trig' input you can reset the LFO phase, which allows to use it\n"
    "kind of like an envelope.\n";

// RndWk

constexpr sv RNDWK_DESC =
    "Random Walker\n"
    "\n"
    "This modulator generates a random number by walking a pre defined maximum random 'step' "
    "width. For smoother transitions a slew rate limiter is integrated.\n";

// The parameters act in sequence on each 'trig': 'offs' and the random part bounded by 'step' move
// the target, 'min' and 'max' fold it back, and 'slew' limits how fast the output follows. With
// 'max' at 1.0, a target of 1.05 overshoots by 0.05 and is reflected to 0.95. 'offs' carries a
// sign, hence its -1..1 range, and a steady positive value keeps pushing the target towards 'max'.
// 'slew' is the time for a full 0.0 to 1.0 move, so at 100 ms a change of 0.25 takes 25 ms.
constexpr sv RNDWK_IN_HELP[] = {
    "RndWk trig\n"
    "This trigger generates a new random number within the current 'min'/'max' range.\n"
    "Range: (-1..1)",

    "RndWk step\n"
    "This is the maximum possible step size of the random number drawn upon 'trig'. Setting this "
    "to 0.0 will disable the randomness.\n"
    "The minimum step size can be defined by the 'offs' parameter.\n"
    "Range: (0..1)",

    "RndWk offs\n"
    "The minimum step size and direction that is done on each 'trig'.Depending on the size of the "
    "'offs' and the 'min'/'max' range, this might result in the output value being close to the "
    "limits of that range.\n"
    "Range: (-1..1)",

    "RndWk min\n"
    "The minimum of the new target value. If a value is drawn that is outside of this range, it "
    "will be reflected back into it.\n"
    "Range: (0..1)",

    "RndWk max\n"
    "The maximum of the new target value. If a value is drawn that is outside of this range, it "
    "will be reflected back into it.\n"
    "Range: (0..1)",

    "RndWk slew\n"
    "The slew rate limiting time. Thats the time it takes to get to 1.0 from 0.0. Useful for "
    "smoothing modulation of audio signals. The higher the time, the smoother/slower the "
    "transition to new target values will be.\n"
    "Range: (0..1)",
};

// This is an array even though it has a single entry, so that it has the same form as the output
// lists of the other nodes and can be passed in the same position below.
constexpr sv RNDWK_OUT_HELP[] = {
    "RndWk sig\n"
    "Oscillator output\n"
    "Range: (-1..1)\n",
};

// Setting 'step' to 0.0 removes the randomness but not the movement: a non-zero 'offs' still
// shifts the target on each trigger. The tip works because the output never catches up. With
// 'slew' at 1 s and a trigger every 100 ms, it can travel at most 0.1 before the target changes
// again, so large jumps are averaged into a slow drift.
constexpr sv RNDWK_HELP =
    "RndWk - Random Walker\n"
    "\n"
    "This modulator generates a random number by walking a pre defined\n"
    "maximum random 'step' width. The newly generated target value will always\n"
    "be folded within the defined 'min'/'max' range. The 'offs' parameter defines a\n"
    "minimal step width each 'trig' has to change the target value.\n"
    "\n"
    "For smoother transitions, if you want to modulate an audio signal with this,\n"
    "a slew rate limiter ('slew') is integrated.\n"
    "\n"
    "You can disable all randomness by setting 'step' to 0.0.\n"
    "\n"
    "Tip: Interesting and smooth results can be achieved if you set 'slew'\n"
    "to a (way) longer time than the 'trig' interval. It will smooth\n"
    "off the step widths and the overall motion even more.\n";

}  // namespace

namespace ni {

// The argument order is description, help, inputs, outputs, which differs from the order in which
// the constants are defined above. Description and help have the same type, so swapping them would
// compile and show the wrong text. constinit makes the build fail if the object would need
// initialisation at run time, so other static objects can read it during their own start-up.
constinit const NodeTexts TSeq{TSEQ_DESC, TSEQ_HELP, TSEQ_IN_HELP, TSEQ_OUT_HELP};
// A string_view does not own its characters. These point into string literals, which live as long
// as the program, so nothing here has to be freed or kept alive.
constinit const NodeTexts Ad{AD_DESC, AD_HELP, AD_IN_HELP, AD_OUT_HELP};
constinit const NodeTexts TsLFO{TSLFO_DESC, TSLFO_HELP, TSLFO_IN_HELP, TSLFO_OUT_HELP};
// A const object at namespace scope has internal linkage unless an extern declaration was seen
// first, so for use from other source files the declaration must be visible before this point.
constinit const NodeTexts RndWk{RNDWK_DESC, RNDWK_HELP, RNDWK_IN_HELP, RNDWK_OUT_HELP};

}  // namespace ni

}  // namespace zelv
