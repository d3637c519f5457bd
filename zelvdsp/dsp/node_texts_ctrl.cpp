// Help texts of the mixing and control nodes: mixer, multiplexer, mappers and quantizers.
// Shown by the editor exactly as written, odd spacing and spelling included.
#include "zelvdsp/dsp/node_info.h"

namespace zelv {

namespace {

using sv = std::string_view;

// Mix3

constexpr sv MIX3_DESC =
    "3 Ch. Signal Mixer\n"
    "\n"
    "A very simple 3 channel signal mixer.\n"
    "You can mix anything, from audio signals to control signals.\n";

// Adjacent literals join into one string and only a comma ends a text, so a comma lost between two
// texts still compiles: it merges them and moves every later text up one place. The array length
// is deduced and does not catch this. The seven texts are the three channels, their three gains
// and the output gain.
constexpr sv MIX3_IN_HELP[] = {
    "Mix3 ch1\n"
    "Channel 1 Signal input\n"
    "Range: (-1..1)\n",

    "Mix3 ch2\n"
    "Channel 2 Signal input\n"
    "Range: (-1..1)\n",

    "Mix3 ch3\n"
    "Channel 3 Signal input\n"
    "Range: (-1..1)\n",

    "Mix3 gain1\n"
    "Channel 1 gain\n"
    "Range: (0..1)",

    "Mix3 gain2\n"
    "Channel 2 gain\n"
    "Range: (0..1)",

    "Mix3 gain3\n"
    "Channel 3 gain\n"
    "Range: (0..1)",

    "Mix3 ogain\n"
    "Output gain of the sum\n"
    "Range: (0..1)",
};

// Stays an array although it holds a single text, because NodeTexts takes a list of output texts,
// one per port.
constexpr sv MIX3_OUT_HELP[] = {
    "Mix3 sig\n"
    "Mixed signal output\n"
    "Range: (-1..1)\n",
};

// Paragraphs here are wrapped by hand with a newline at the end of each line. Many port texts
// below are instead one long line, split only in the source; there a split needs a space before
// the closing quote or two words run together.
constexpr sv MIX3_HELP =
    "Mix3 - 3 Channel Signal Mixer\n"
    "\n"
    "Just a small 3 channel mixer to create a sum of multiple signals.\n"
    "You can mix anything, from audio signals to control signals.\n"
    "\n"
    "There is even a convenient output gain knob,\n"
    "to turn down the output.\n";

// Mux9

constexpr sv MUX9_DESC =
    "9 Ch. Multiplexer\n"
    "\n"
    "An up to 9 channel multiplexer aka switch or junction. You can route one of the 9 (or fewer) "
    "inputs to the output.\n";

// Fourteen texts: 'slct', the three triggers, the nine ports, and last 'in_cnt', which is a
// setting and not a signal input. The trigger texts describe a ring whose size is 'in_cnt': with
// four inputs in use, 't_up' goes from 'in_4' to 'in_1' and 't_down' from 'in_1' to 'in_4'.
constexpr sv MUX9_IN_HELP[] = {
    "Mux9 slct\n"
    "Selects the input that is routed to the output 'sig'.But only if this input is actually "
    "connected. If there is no connection, the 't_rst', 't_up' and 't_down' trigger inputs are "
    "used to control the current routing. The maximum routed input is determined by the 'in_cnt' "
    "setting.\n"
    "Range: (0..1)",

    "Mux9 t_rst\n"
    "Trigger resets the internal routing to the first input 'in_1'.Keep in mind: This input is "
    "only used if 'slct' is not connected.\n"
    "Range: (-1..1)\n",

    "Mux9 t_up\n"
    "Trigger increases the internal routing to the next input port.If the last input (depending on "
    "the 'in_cnt' setting) was selectedif will wrap around to 'in_1'.Keep in mind: This input is "
    "only used if 'slct' is not connected.\n"
    "Range: (-1..1)\n",

    "Mux9 t_down\n"
    "Trigger decreases the internal routing to the previous input port (eg. 'in_3' => 'in_2'). If "
    "'in_1' as selected, then it will wrap around to the highest possible input port (depending on "
    "the 'in_cnt' setting).Keep in mind: This input is only used if 'slct' is not connected.\n"
    "Range: (-1..1)\n",

    "Mux9 in_1\n"
    "Input port 1.\n"
    "Range: (-1..1)\n",

    "Mux9 in_2\n"
    "Input port 2.\n"
    "Range: (-1..1)\n",

    "Mux9 in_3\n"
    "Input port 3.\n"
    "Range: (-1..1)\n",

    "Mux9 in_4\n"
    "Input port 4.\n"
    "Range: (-1..1)\n",

    "Mux9 in_5\n"
    "Input port 5.\n"
    "Range: (-1..1)\n",

    "Mux9 in_6\n"
    "Input port 6.\n"
    "Range: (-1..1)\n",

    "Mux9 in_7\n"
    "Input port 7.\n"
    "Range: (-1..1)\n",

    "Mux9 in_8\n"
    "Input port 8.\n"
    "Range: (-1..1)\n",

    "Mux9 in_9\n"
    "Input port 9.\n"
    "Range: (-1..1)\n",

    "Mux9 in_cnt\n"
    "The number of inputs that are routed to the output. This will limit the number of maximally "
    "used inputs.\n",
};

// The range is that of the routed port, as the text describes passing the selected input on and
// not scaling it.
constexpr sv MUX9_OUT_HELP[] = {
    "Mux9 sig\n"
    "The currently selected input port will be presented on this output port.\n"
    "Range: (-1..1)\n",
};

// The rule that a connected 'slct' shuts out the triggers is told here, in the 'slct' text and
// again in all three trigger texts. If the routing rule changes, all five places have to follow.
// The four leading spaces under "Tip:" belong to the shown text.
constexpr sv MUX9_HELP =
    "Mux9 - 9 Channel Multiplexer/Switch\n"
    "\n"
    "This is an up to 9 channel multiplexer, also known as switch or junction.\n"
    "You can route one of the 9 (or fewer) inputs to the one output.\n"
    "Selection of the input is done either via a control signal to the\n"
    "'slct' input (range 0..1) (exclusive) or via the 't_rst', 't_up' or\n"
    "'t_down' triggers.\n"
    "\n"
    "If the 'slct' input is not connected, the trigger inputs are active.\n"
    "If you still prefer a knob for manually selecting the input, consider using\n"
    "some constant signal source like an 'Amp' node with an unconnected input.\n"
    "\n"
    "The 'in_cnt' parameter allows selecting the number of routed input channels.\n"
    "\n"
    "Tip:\n"
    "    An interesting use case for this node is to use it as (up to) 9 step\n"
    "    control signal sequencer. Leave the 'in_1' to 'in_9' ports unconnected\n"
    "    and dial in the desired value via the parameter knobs. This can lead to\n"
    "    interesting results.\n";

// SMap

constexpr sv SMAP_DESC =
    "Simple Range Mapper\n"
    "\n"
    "This node allows to map an unipolar (0..1) or bipolar signal (-1..1) to a defined 'min'/'max' "
    "signal range.\n"
    "\n"
    "See also the 'Map' node for a more sophisticated version of this.\n";

// 'mode' and 'clip' come after the three signal inputs and have no "Range:" line of their own, as
// they are choices and not knobs. The runs of spaces in the 'mode' text line up its two rows of
// options, so they must not be collapsed.
constexpr sv SMAP_IN_HELP[] = {
    "SMap inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",

    "SMap min\n"
    "Minimum of the output signal range.\n"
    "Range: (0..1)\n",

    "SMap max\n"
    "Maximum of the output signal range.\n"
    "Range: (0..1)\n",

    "SMap mode\n"
    "This mode defines what kind of input signal is expected and how it will be mapped to the "
    "output 'min'/'max' range. These modes are available:\n"
    "Unipolar (0..1) / Bipolar  (-1..1)\n"
    "UniInv   (1..0) / BiInv    (1..-1)",

    "SMap clip\n"
    "The 'clip' mode allows you to limit the output exactly to the 'min'/'max' range. If this is "
    "off, the output may be outside the output signal range.",
};

// The range given is the widest the signal is meant for; what a patch really gets is set by 'min'
// and 'max', and by 'clip' for inputs beyond the expected range.
constexpr sv SMAP_OUT_HELP[] = {
    "SMap sig\n"
    "Mapped signal output\n"
    "Range: (-1..1)\n",
};

// An example of the inverse modes with 'min' at 0.2 and 'max' at 0.8: under 'UniInv' an input of 1
// gives 0.2 and 0 gives 0.8; under 'BiInv' 1 gives 0.2 and -1 gives 0.8. The list of four options
// has to match the one in the 'mode' text above.
constexpr sv SMAP_HELP =
    "SMap - Simple Range Mapper\n"
    "\n"
    "This node allows to map an unipolar (0..1) or bipolar signal (-1..1)\n"
    "to a defined 'min'/'max' signal range.\n"
    "\n"
    "The 'clip' mode allows you to limit the output exactly to the 'min'/'max'\n"
    "range. If this is off, the output may be outside the output signal\n"
    "range if the input signal is outside the input signal range.\n"
    "\n"
    "The 'input' mode allows you to choose between 4 options:\n"
    "\n"
    "    * Unipolar (0..1)\n"
    "    * Bipolar  (-1..1)\n"
    "    * UniInv   (1..0)\n"
    "    * BiInv    (1..-1)\n"
    "\n"
    "The inverse settings will map 1 to 'min' and 0 to 'max' for 'UniInv'.\n"
    "And 1 to 'min' and -1 to 'max' for 'BiInv'.\n"
    "\n"
    "For a more sophisticated version of this node see also 'Map'.\n";

// Map

constexpr sv MAP_DESC =
    "Range Mapper\n"
    "\n"
    "This node allows to map an input signal range to a precise output signal range.\n"
    "It's mostly useful to map control signals to modulate inputs.\n"
    "\n"
    "See also the 'SMap' node, which is a simplified version of this node.\n";

// Eight texts, the seven inputs in the order the signal meets them and then the 'clip' setting.
// Two pairs are easy to swap: 'imin' and 'imax' bound what comes in, 'min' and 'max' what goes
// out, and the input pair stands first.
constexpr sv MAP_IN_HELP[] = {
    "Map inp\n"
    "Signal input\n"
    "Range: (-1..1)\n",

    "Map atv\n"
    "Input signal attenuverter, to attenuate or invert the input signal.\n"
    "Range: (0..1)\n",

    "Map offs\n"
    "Input signal offset after 'atv' has been applied.\n"
    "Range: (-1..1)\n",

    "Map imin\n"
    "Minimum of the input signal range, it's mapped to the 'min' output signal range.\n"
    "Range: (0..1)\n",

    "Map imax\n"
    "Maximum of the input signal range, it's mapped to the 'max' output signal range.\n"
    "Range: (0..1)\n",

    "Map min\n"
    "Minimum of the output signal range.\n"
    "Range: (0..1)\n",

    "Map max\n"
    "Maximum of the output signal range.\n"
    "Range: (0..1)\n",

    "Map clip\n"
    "The 'clip' mode allows you to limit the output exactly to the 'min'/'max' range. If this is "
    "off, the output may be outside the output signal range if the input signal is outside the "
    "input signal range.",
};

// Same wording as the output of SMap, but a separate array with its own port name in the first
// line, so a change to one does not reach the other.
constexpr sv MAP_OUT_HELP[] = {
    "Map sig\n"
    "Mapped signal output\n"
    "Range: (-1..1)\n",
};

// The order in the formula matters. With 'inp' 0.8, 'atv' 0.5 and 'offs' 0.1 it gives 0.5; adding
// the offset first would give 0.45. Only this result is compared with 'imin' and 'imax', so the
// two bounds apply to the signal after the attenuverter and the offset.
constexpr sv MAP_HELP =
    "Map - Range Mapper\n"
    "\n"
    "This node allows to map an input signal range to a precise output signal\n"
    "range. It's main use is for precise control of an input of another node.\n"
    "\n"
    "It processes the input signal as follows. First the input is attenuverted\n"
    "using the 'atv' paramter and then the 'offs' offset parameter is added:\n"
    "\n"
    "    inp * atv + offs\n"
    "\n"
    "The resulting signal is then processed by the mapping, that maps\n"
    "the input signal range 'imin'/'imax' to the ouput signal range 'min/'max'.\n"
    "\n"
    "The 'clip' mode allows you to limit the output exactly to the 'min'/'max'\n"
    "range. If this is off, the output may be outside the output signal\n"
    "range if the input signal is outside the input signal range.\n"
    "\n"
    "This can also be used to invert the signal.\n"
    "\n"
    "For a more simplified version of this node see also 'SMap'.\n";

// Quant

constexpr sv QUANT_DESC =
    "Pitch Quantizer\n"
    "\n"
    "This is a simple quantizer, that snaps a pitch signal on 'freq' to the closest selected notes "
    "within their octave.\n";

// The 0.1 in the 'oct' text is one octave on the pitch scale of denorm_pitch, where 0.0 is 440 Hz
// and 0.1 is 880 Hz. The 'keys' text states that an empty selection counts as all notes; the key
// mask test in node_test.cpp holds the node to that.
constexpr sv QUANT_IN_HELP[] = {
    "Quant freq\n"
    "Any signal that is to be pitch quantized.\n"
    "Range: (-1..1)",

    "Quant oct\n"
    "Pitch offset, the knob is snapping to octave offsets. Feed signal values snapped to 0.1 "
    "multiples for exact octave offsets.\n"
    "Range: (-1..1)",

    "Quant keys\n"
    "Select the notes you want to snap to here. If no notes are selected, the quantizer will snap "
    "the incoming signal to any closest note.",
};

// Two outputs, the pitch first and the trigger second. The trigger marks a change of note, so a
// moving input that stays with one note leaves it silent.
constexpr sv QUANT_OUT_HELP[] = {
    "Quant sig\n"
    "The quantized output signal that is rounded to the next selected note pitch within the octave "
    "of the original input to 'freq'.\n"
    "Range: (-1..1)",

    "Quant t\n"
    "Everytime the quantizer snaps to a new pitch, it will emit a short trigger on this signal "
    "output. This is useful to trigger for example an envelope.",
};

// The uneven spread comes from snapping to the closest note: a note with near neighbours is the
// closest one for a shorter stretch of input than a note standing alone. The last sentence sends
// the reader to 'CQnt', whose help describes the same contrast from its side.
constexpr sv QUANT_HELP =
    "Quant - A pitch quantizer\n"
    "\n"
    "This is a simple quantizer, that snaps a pitch signal on 'freq' to the\n"
    "closest selected notes within their octave.\n"
    "\n"
    "If you sweep along pitches you will notice that notes that are closer together\n"
    "are travelled across faster. That means the notes are not evenly distributed\n"
    "across the pitch input. If you want a more evenly distributed pitch selection\n"
    "please see also the 'CQnt' node.\n";

// CQnt

constexpr sv CQNT_DESC =
    "Ctrl Pitch Quantizer\n"
    "\n"
    "This special quantizer maps the unipolar 0..1 control signal input range on 'inp' evenly to "
    "the selected keys and octaves.\n";

// 'keys' is third here, ahead of 'omin' and 'omax', and not last as in Quant. The texts carry no
// key besides the port name in their first line, so keep this order. A 0 in 'omin' or 'omax' is
// not octave zero of some scale but means that the bound falls back to 'oct'.
constexpr sv CQNT_IN_HELP[] = {
    "CQnt inp\n"
    "The unipolar input signal that is to be mapped to the selected pitch range.\n"
    "Range: (0..1)",

    "CQnt oct\n"
    "The octave offset from A4.\n"
    "Range: (-1..1)",

    "CQnt keys\n"
    "Here you can select the individual notes of the range. If no note is selected, it's the same "
    "as if all notes were selected.",

    "CQnt omin\n"
    "The minimum octave of the range. If 0 it will be 'oct'.\n"
    "Range: (-1..1)",

    "CQnt omax\n"
    "The maximum octave of the range. If 0 it will be 'oct'.\n"
    "Range: (-1..1)",
};

// The trigger text is the same as Quant's, since both nodes report a change of note in the same
// way; a change in one usually belongs in the other.
constexpr sv CQNT_OUT_HELP[] = {
    "CQnt sig\n"
    "The output pitch signal.\n"
    "Range: (-1..1)",

    "CQnt t\n"
    "Everytime the quantizer snaps to a new pitch, it will emit a short trigger on this signal "
    "output. This is useful to trigger for example an envelope.",
};

// "Evenly" means equal shares of the input range: six selected keys within a single octave would
// each take one sixth of 0..1, about 0.167, however far apart their pitches are.
constexpr sv CQNT_HELP =
    "CQnt - A control signal to pitch quantizer\n"
    "\n"
    "This is a specialized control signal quantizer to generate a pitch/frequency\n"
    "from a signal within the 0..1 range. It does not quantize a typical -1..1\n"
    "frequency signal like the 'Quant' node.\n"
    "\n"
    "In contrast to 'Quant', this quantizer maps the incoming signal evenly\n"
    "to the available note range. It will result in more evenly played notes\n"
    "if you sweep accross the input signal range.\n";

}  // namespace

namespace ni {

// The order is description, help, input texts, output texts. The first two have the same type, and
// so have the two lists in this row, so a swapped pair may well compile and show the wrong text.
// constinit makes the compiler reject an object that would need code at start-up, so the texts can
// be used from other static initialisers. A const object at namespace scope is local to its file
// unless an extern declaration comes first, so a new one also needs its declaration in
// node_info.h.
constinit const NodeTexts Mix3{MIX3_DESC, MIX3_HELP, MIX3_IN_HELP, MIX3_OUT_HELP};
constinit const NodeTexts Mux9{MUX9_DESC, MUX9_HELP, MUX9_IN_HELP, MUX9_OUT_HELP};
constinit const NodeTexts SMap{SMAP_DESC, SMAP_HELP, SMAP_IN_HELP, SMAP_OUT_HELP};
constinit const NodeTexts Map{MAP_DESC, MAP_HELP, MAP_IN_HELP, MAP_OUT_HELP};
constinit const NodeTexts Quant{QUANT_DESC, QUANT_HELP, QUANT_IN_HELP, QUANT_OUT_HELP};
constinit const NodeTexts CQnt{CQNT_DESC, CQNT_HELP, CQNT_IN_HELP, CQNT_OUT_HELP};

}  // namespace ni

}  // namespace zelv
