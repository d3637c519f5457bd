// zelvora-render: builds one engine as a plug-in instance does (the starter patch or a patch
// file), plays it offline on an audio thread of its own with scheduled notes and controllers, and
// gives the stereo result. A test and benchmark tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvdsp/dsp/midi_event.h"

namespace zelv {
class Matrix;
}

namespace zelvora::render {

struct NoteSpec {
    uint64_t frame = 0;
    uint8_t note = 0;
    float velocity = 0.0f;  // 0..1, as hosts deliver it
    uint64_t length = 0;    // frames from the note-on to its note-off
};

struct CcSpec {
    uint64_t frame = 0;
    uint8_t cc = 0;
    float value = 0.0f;  // 0..1
};

struct Options {
    std::optional<std::string> patch;
    uint32_t rate = 48000;
    double seconds = 1.0;
    size_t block = 512;  // host block; the engine still runs chunks of at most 128 frames
    std::vector<NoteSpec> notes;
    std::vector<CcSpec> ccs;
    // Events sent as the editor sends them, before the first block (no command-line form).
    std::vector<zelv::ZvMidiEvent> injected;
    std::optional<std::string> save;
    std::string out;
};

extern const char* const kUsage;

// The arguments after the program name; the error says what is wrong with them.
std::expected<Options, std::string> parse_args(std::span<const std::string_view> args);

// For a patch placed by hand after the engine's start, what the start does for its own: hand
// every pending pattern column to its sequencer and compile the block functions (their tree dumps
// silenced), so that TSeq and Code nodes play without an editor. Compile errors go to err.
void send_patterns_and_code(zelv::Matrix& m, std::ostream& err);

struct Rendered {
    uint32_t rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// Loads (and with --save writes back) the patch and renders it; the error is the text to print.
std::expected<Rendered, std::string> render(const Options& opts);

struct ChannelStats {
    float peak = 0.0f;
    double rms = 0.0;
};
ChannelStats channel_stats(std::span<const float> samples);

// "48000 frames at 48000 Hz; left peak 0.060000 rms 0.042426; right peak 0.000000 rms 0.000000"
std::string summary(const Rendered& r);

// The whole tool: gives the exit status (0 done, 1 failed, 2 bad command line).
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace zelvora::render
