// Help texts of the oscillator nodes.
// Shown by the editor exactly as written, odd spacing and spelling included.
#include "zelvdsp/dsp/node_info.h"

namespace zelv {

namespace {

using sv = std::string_view;

// Sampl

constexpr sv SAMPL_DESC =
    "Sample Player\n"
    "\n"
    "Provides a simple sample player that you can load a single audio sample from a WAV file into.";

// Several entries depend on each other and should be edited together. 'trig' starts playback in
// 'OneShot' but just resets the phase in 'Loop', and 'dcms' sets the length of the ramps that
// 'dclick' switches on. 'len' is relative to the loaded sample: at 0.5, a 4 s sample plays for 2 s
// at its original speed. The 'det' text is repeated word for word for Sin, BOsc, VOsc and BowStri,
// so a change to it belongs in all five places.
constexpr sv SAMPL_IN_HELP[] = {
    "Sampl freq\n"
    "Pitch input for the sampler, giving the playback speed of the sample.\n"
    "Range: (-1..1)\n",

    "Sampl trig\n"
    "The trigger input causes a resync of the playback phase and triggers the playback if the "
    "'pmode' is 'OneShot'",

    "Sampl offs\n"
    "Start position offset.\n"
    "Range: (0..1)\n",

    "Sampl len\n"
    "Adjusts the playback length of the sample in relation to the original length of the sample.\n"
    "Range: (0..1)\n",

    "Sampl dcms\n"
    "Declick fade time in milliseconds.\n"
    "Not audio rate!\n"
    "Range: (0..1)\n",

    "Sampl det\n"
    "Detune the oscillator in semitones and cents. the input of this value is rounded to semitones "
    "on coarse input. Fine input lets you detune in cents (rounded). A signal sent to this port is "
    "not rounded.\n"
    "Note: The signal input allows detune +-10 octaves.\n"
    "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n",

    "Sampl sample\n"
    "The audio sample that is played back.\n"
    "Range: (-1..1)\n",

    "Sampl pmode\n"
    "The playback mode of the sampler.\n"
    "- 'Loop' constantly plays back the sample. You can reset/sync the phase using the 'trig' "
    "input in this case.\n"
    "- 'OneShot' plays back the sample if a trigger is received on 'trig' input.\n",

    "Sampl dclick\n"
    "If this is enabled it will enable short fade in and out ramps.\n"
    "This if useful if you don't want to add an envelope just for getting rid of the clicks if "
    "spos and epos are modulated.",

    "Sampl dir\n"
    "Sets the direction of the playhead, plays the sample forwards or backwards.",
};

// The level here is that of the sample itself, since the player has no gain input; volume has to
// be shaped by a node that follows it.
constexpr sv SAMPL_OUT_HELP[] = {
    "Sampl sig\n"
    "Sampler audio output\n"
    "Range: (-1..1)\n",
};

// 'freq' and 'det' both change the playback speed, so they change pitch and duration together: one
// octave up plays twice as fast, and a 2 s sample is over after 1 s. The oscillator use relies on
// this too, because with a waveform looped in full the pitch heard is the number of passes through
// it per second. 'offs' and 'len' choose the part that is played and leave the speed alone.
constexpr sv SAMPL_HELP =
    "Sample Player\n"
    "\n"
    "Provides a simple sample player for playing back one loaded audio sample.\n"
    "It can be used for purposes like:\n"
    "\n"
    "* Adding ambient samples to your patches.\n"
    "* Using drum samples (set 'pmode' to 'OneShot').\n"
    "* Having an oscillator with a custom waveform (set 'pmode' to 'Loop').\n"
    "* As custom control signal source for very long or very custom envelopes.\n"
    "\n"
    "Only a single audio sample can be loaded into this player. In Zelvora\n"
    "the sample selection can be done by the file browser in the right panel\n"
    "in the 'Samples' tab.\n"
    "\n"
    "You can adjust the playback speed of the sample either by the 'freq'\n"
    "parameter or the 'det' parameter. You can offset into the sample using\n"
    "the 'offs' parameter and modify the playback length relative to the\n"
    "original sample length using the 'len' parameter.\n"
    "\n"
    "Even though you are advised to use an envelope to get rid of the clicks\n"
    "at the start and end of the sample, a simple in and out ramp is provided\n"
    "using by the 'dclick' setting. The length of these ramps can be controlled\n"
    "using the 'dcms' parameter.\n"
    "\n"
    "When 'pmode' is set to 'Loop' the sample will restart playing immediately\n"
    "after it has finished. This is useful when you load a waveform into the\n"
    "sample player and use it as an oscillator.\n"
    "\n"
    "To start samples when 'pmode' is set to 'OneShot' a trigger input needs to\n"
    "be provided on the 'trig' input port. The 'trig' input also works in\n"
    "'Loop' mode to retrigger the sample.\n";

// Sin

constexpr sv SIN_DESC =
    "Sine Oscillator\n"
    "\n"
    "This is a very simple oscillator that generates a sine wave.\n";

// The two ranges given for 'det' use the same unit, in which 0.1 is one octave. The knob therefore
// covers two octaves either way, or 24 semitones, while a signal reaches ten. A semitone is 0.1 /
// 12, about 0.0083. The rounding described applies to values set by hand; a signal passes
// unrounded, so vibrato stays smooth.
constexpr sv SIN_IN_HELP[] = {
    "Sin freq\n"
    "Frequency of the oscillator.\n"
    "\n"
    "Range: (-1..1)\n",

    "Sin det\n"
    "Detune the oscillator in semitones and cents. the input of this value is rounded to semitones "
    "on coarse input. Fine input lets you detune in cents (rounded). A signal sent to this port is "
    "not rounded.\n"
    "Note: The signal input allows detune +-10 octaves.\n"
    "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n",
};

// The sine is centred on zero and uses the full range, so sent unchanged into a 'det' input it
// would sweep ten octaves up and ten down.
constexpr sv SIN_OUT_HELP[] = {
    "Sin sig\n"
    "Oscillator signal output.\n"
    "\n"
    "Range: (-1..1)\n",
};

// This is the one help text here that spells out the pitch scale, 0.1 per octave, which the 'freq'
// and 'det' entries of the other oscillators build on. It also explains the advice to attenuate:
// for a vibrato of one semitone either way, a full-range LFO has to be scaled down to about
// 0.0083.
constexpr sv SIN_HELP =
    "Sin - A Sine Oscillator\n"
    "\n"
    "This is a very simple oscillator that generates a sine wave.\n"
    "The 'freq' paramter specifies the frequency, and the 'det' parameter\n"
    "allows you to detune the oscillator easily.\n"
    "\n"
    "You can send any signal to these input ports. The 'det' parameter takes\n"
    "the same signal range as 'freq', which means, that a value of 0.1 detunes\n"
    "by one octave. And a value 1.0 detunes by 10 octaves. This means that\n"
    "for 'det' to be usefully modulated you need to attenuate the modulation input.\n"
    "\n"
    "You can do FM with this node, but there are other nodes that are meant\n"
    "for easy FM synthesis.\n";

// BOsc

constexpr sv BOSC_DESC =
    "Basic Oscillator\n"
    "\n"
    "A very basic oscillator with a sine, triangle, pulse and sawtooth waveform.\n";

// The waveform table under 'wtype' is lined up with spaces after the names, so a longer name means
// padding the other rows as well. Its four names are the setting values a user picks from and must
// match the labels shown for the setting.
constexpr sv BOSC_IN_HELP[] = {
    "BOsc freq\n"
    "Base frequency of the oscillator.\n"
    "\n"
    "Range: (-1..1)\n",

    "BOsc det\n"
    "Detune the oscillator in semitones and cents. the input of this value is rounded to semitones "
    "on coarse input. Fine input lets you detune in cents (rounded). A signal sent to this port is "
    "not rounded.\n"
    "Note: The signal input allows detune +-10 octaves.\n"
    "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n",

    "BOsc pw\n"
    "\n"
    "Range: (0..1)\n",

    "BOsc wtype\n"
    "Waveform type\n"
    "Available waveforms:\n"
    "Sin   - Sine Waveform\n"
    "Tri   - Triangle Waveform\n"
    "Saw   - Sawtooth Waveform\n"
    "Pulse - Pulse Waveform with configurable pulse width",
};

// The range applies to whichever waveform 'wtype' selects, so the entry needs no wording per
// waveform.
constexpr sv BOSC_OUT_HELP[] = {
    "BOsc sig\n"
    "Oscillator output\n"
    "Range: (-1..1)\n",
};

// The remark about `pw` saves users a search: with Sin, Tri or Saw selected, turning or modulating
// it changes nothing audible. Parameter names are set in backticks here but in single quotes in
// most of the other texts, and both reach the screen as typed.
constexpr sv BOSC_HELP =
    "BOsc - Basic Waveform Oscillator\n"
    "\n"
    "A very basic oscillator with a sine, triangle, pulse and sawtooth waveform.\n"
    "The pulse width `pw` parameter only has an effect for the `Pulse` waveform.\n";

// VOsc

constexpr sv VOSC_DESC =
    "V Oscillator\n"
    "\n"
    "A vector phase shaping oscillator, to create interesting waveforms and ways to manipulate "
    "them. It has two parameters ('v' and 'd') to shape the phase of the sinusoid wave, and a 'vs' "
    "parameter to add extra spice. Distortion can beef up the oscillator output and you can apply "
    "oversampling.\n";

constexpr sv VOSC_IN_HELP[] = {
    "VOsc freq\n"
    "Base frequency of the oscillator.\n"
    "\n"
    "Range: (-1..1)\n",

    "VOsc det\n"
    "Detune the oscillator in semitones and cents. the input of this value is rounded to semitones "
    "on coarse input. Fine input lets you detune in cents (rounded). A signal sent to this port is "
    "not rounded.\n"
    "Note: The signal input allows detune +-10 octaves.\n"
    "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n",

    "VOsc d\n"
    "This is the horzontal bending point of the waveform. It has a similar effect that pulse width "
    "settings have on other oscillators. Make sure to try modulating this parameter at audio "
    "rate!\n"
    "Range: (0..1)\n",

    "VOsc v\n"
    "This is the vertical bending point of the waveform. You can adjust the effect that 'd' has on "
    "the waveform with this parameter. Make sure to try to modulate this parameter at audio rate!\n"
    "Range: (0..1)\n",

    "VOsc vs\n"
    "Scaling factor for 'v'. If you increase this beyond 1.0, you will hear formant like sounds "
    "from the oscillator. Try adjusting 'd' to move the formants around.\n"
    "Range: (0..1)\n",

    "VOsc damt\n"
    "Distortion amount.\n"
    "Range: (0..1)\n",

    "VOsc dist\n"
    "A collection of waveshaper/distortions to choose from.",

    "VOsc ovrsmpl\n"
    "Enable/Disable oversampling.",
};

// One output carries the final signal, after phase shaping and the optional distortion, so there
// is no separate tap for the undistorted wave.
constexpr sv VOSC_OUT_HELP[] = {
    "VOsc sig\n"
    "Oscillator output\n"
    "Range: (-1..1)\n",
};

// The link between distortion and oversampling is aliasing. A waveshaper adds harmonics, and those
// above half the sample rate fold back to frequencies unrelated to the note. Computing at a higher
// rate leaves room to filter them out first, which is why the text promises a more harmonic
// result. The price is more processing per sample.
constexpr sv VOSC_HELP =
    "VOsc - Vector Phase Shaping Oscillator\n"
    "A vector phase shaping oscillator, to create interesting waveforms and\n"
    "ways to manipulate them. It has two parameters ('v' and 'd') to shape the\n"
    "phase of the sinusoid wave, and a third parameter 'vs' to add extra spice.\n"
    "With distortion you can beef up the oscillator output even more and to\n"
    "make it more harmonic you can apply oversampling.\n";

// BowStri

constexpr sv BOWSTRI_DESC =
    "Bowed String Oscillator\n"
    "\n"
    "This is an oscillator that simulates a bowed string.\n";

// 'freq' and 'det' add up to the pitch that the string model has to produce, so detuning counts
// towards the limits given in the help text: from 880 Hz, a 'det' signal of 0.1 already reaches
// 1760 Hz.
constexpr sv BOWSTRI_IN_HELP[] = {
    "BowStri freq\n"
    "Frequency of the bowed string oscillator.\n"
    "\n"
    "Range: (-1..1)\n",

    "BowStri det\n"
    "Detune the oscillator in semitones and cents. the input of this value is rounded to semitones "
    "on coarse input. Fine input lets you detune in cents (rounded). A signal sent to this port is "
    "not rounded.\n"
    "Note: The signal input allows detune +-10 octaves.\n"
    "Range: (Knob -0.2 .. 0.2) / (Signal -1.0 .. 1.0)\n",

    "BowStri vel\n"
    "\n"
    "\n"
    "Range: (-1..1)\n",

    "BowStri force\n"
    "\n"
    "\n"
    "Range: (-1..1)\n",

    "BowStri pos\n"
    "\n"
    "\n"
    "Range: (-1..1)\n",
};

// The wording matches the Sin output entry apart from the node name, so keep the two alike if
// either is changed.
constexpr sv BOWSTRI_OUT_HELP[] = {
    "BowStri sig\n"
    "Oscillator signal output.\n"
    "\n"
    "Range: (-1..1)\n",
};

// The stated range of 55 Hz to 1760 Hz is a factor of 32, or five octaves, which is 0.5 on the
// 0.1-per-octave pitch scale. The envelope advice follows from the model: the sound is driven by
// the moving bow, so raising 'vel' gradually gives a bowed attack, and letting it fall takes the
// drive away.
constexpr sv BOWSTRI_HELP =
    "BowStri - A Bowed String Simulation Oscillator\n"
    "\n"
    "This is an oscillator that simulates a bowed string.\n"
    "It's a bit wonky, so play around with the parameters and see what\n"
    "works and what doesn't. It plays find in the area from ~55Hz up to\n"
    "~1760Hz, beyond that it might not produce a sound.\n"
    "\n"
    "I can recommend to apply an envelope to the 'vel' parameter,\n"
    "which is basically the bow's velocity.\n";

// Noise

constexpr sv NOISE_DESC =
    "Noise Oscillator\n"
    "\n"
    "This is a very simple noise oscillator, which can be used for any kind of audio rate noise.\n"
    "And as a source for sample & hold like nodes to generate low frequency modulation.\n";

constexpr sv NOISE_IN_HELP[] = {
    "Noise atv\n"
    ".Attenuverter input, to attenuate or invert the noise.\n"
    "Range: (-1..1)",

    "Noise offs\n"
    ".Offset input, that is added to the output signal after attenuvertig it.\n"
    "Range: (-1..1)",

    "Noise mode\n"
    "You can switch between 'Bipolar' noise, which uses the full range from -1 to 1, or 'Unipolar' "
    "noise that only uses the range from 0 to 1.",
};

// In 'Bipolar' mode the scaled and shifted noise stays within this range as long as the absolute
// values of 'atv' and 'offs' sum to at most 1.0. With 0.5 for both, the result spans 0.0 to 1.0.
constexpr sv NOISE_OUT_HELP[] = {
    "Noise sig\n"
    "The noise output.\n"
    "Range: (-1..1)",
};

// Sample and hold turns this into slow modulation by reading one noise value per trigger and
// keeping it until the next, so the trigger rate sets the speed, while 'atv' and 'offs' set the
// span of the steps.
constexpr sv NOISE_HELP =
    "Noise - A Simple Noise Oscillator\n"
    "\n"
    "This is a very simple noise oscillator, which can be used for any kind of\n"
    "audio rate noise. And as a source for sample & hold like nodes to generate\n"
    "low frequency modulation.\n"
    "\n"
    "The 'atv' attenuverter and 'offs' parameters control the value range\n"
    "of the noise, and the 'mode' allows to switch the oscillator between\n"
    "unipolar and bipolar output.\n";

// RiduRE

constexpr sv RIDURE_DESC =
    "Formant oscillator\n"
    "\n"
    "Simple formant oscillator that generates a formant like sound.\n"
    "Loosely based on the ModFM synthesis method.\n";

// 'freq' and 'form' are easily confused: the first sets the pitch of the note, the second which
// part of the spectrum is emphasised. 'side' has its mildest setting in the middle and grows
// stronger towards both ends, whereas 'peak' works in one direction, with lower values giving more
// effect.
constexpr sv RIDURE_IN_HELP[] = {
    "Formant freq\n"
    "Base frequency to oscillate at\n",

    "Formant det\n"
    "Detune the oscillator in semitones and cents.\n",

    "Formant form\n"
    "Frequency of the formant\n"
    "This affects how much lower or higher tones the sound has.",

    "Formant side\n"
    "Which side the peak of the wave is. Values more towards 0.0 or 1.0 make the base frequency "
    "more pronounced",

    "Formant peak\n"
    "How high the peak amplitude is. Lower values make the effect more pronounced",
};

// The entry has no range line, unlike the outputs of the other oscillators in this group, so a
// reader learns nothing here about the level to expect.
constexpr sv RIDURE_OUT_HELP[] = {
    "Formant sig\n"
    "Generated formant signal",
};

// The saw and bandpass comparison gives a way to predict the sound. A saw at 100 Hz has harmonics
// at each multiple of 100, so with `form` at 800 Hz those around the eighth stand out while the
// pitch heard stays at 100 Hz. `side` and `peak` then decide how many neighbouring harmonics are
// let through.
constexpr sv RIDURE_HELP =
    "ridure - Direct formant synthesizer\n"
    "\n"
    "This node directly generates the audio of a single formant.\n"
    "This can be seen as passing a saw wave with frequency `freq` \n"
    "into a bandpass filter with the cutoff at `form`\n"
    "\n"
    "`freq` controls the base frequency of the formant.\n"
    "\n"
    "`form` controls the formant frequency. Lower values give more bass to the sound, \n"
    "and higher values give the high frequencies more sound.\n"
    "\n"
    "`side` controls where the peak of the carrier wave is, \n"
    "and in turn controls the bandwidth of the effect. The more towards 0.0 or 1.0,\n"
    "the more the formant is audible.\n"
    "\n"
    "`peak` controls how high the peak of the carrier wave is.\n"
    "This also controls the bandwidth of the effect, where lower means a higher \n"
    "bandwidth, and thus more audible formant.\n";

}  // namespace

namespace ni {

// The constants passed here sit in an unnamed namespace and are private to this source file, so
// another file can reuse names such as SIN_HELP without a clash at link time. The objects in ni
// are what the rest of the program refers to.
constinit const NodeTexts Sampl{SAMPL_DESC, SAMPL_HELP, SAMPL_IN_HELP, SAMPL_OUT_HELP};
constinit const NodeTexts Sin{SIN_DESC, SIN_HELP, SIN_IN_HELP, SIN_OUT_HELP};
constinit const NodeTexts BOsc{BOSC_DESC, BOSC_HELP, BOSC_IN_HELP, BOSC_OUT_HELP};
constinit const NodeTexts VOsc{VOSC_DESC, VOSC_HELP, VOSC_IN_HELP, VOSC_OUT_HELP};
constinit const NodeTexts BowStri{BOWSTRI_DESC, BOWSTRI_HELP, BOWSTRI_IN_HELP, BOWSTRI_OUT_HELP};
constinit const NodeTexts Noise{NOISE_DESC, NOISE_HELP, NOISE_IN_HELP, NOISE_OUT_HELP};
// A further oscillator needs its four constants above and one more line of this form, with the
// help text in second place and the inputs before the outputs.
constinit const NodeTexts RiduRE{RIDURE_DESC, RIDURE_HELP, RIDURE_IN_HELP, RIDURE_OUT_HELP};

}  // namespace ni

}  // namespace zelv
