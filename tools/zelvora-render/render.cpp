// The renderer: command line, engine set-up, the host-like block loop on its own thread, and the
// result's summary.
#include "tools/zelvora-render/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "common/float_text.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvdsp/engine.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvdsp/wav_writer.h"

namespace zelvora::render {

// Turns a command line into a rendered WAV file and a one-line summary. Control runs from run
// through parse_args and render to the WAV writer, and errors travel back as text in
// std::expected, so a WAV is written only after a successful render. Notes and controllers become
// one time-sorted list, which play walks block by block with a cursor that successive
// BlockSchedule objects share. The engine must be loaded, given its sample rate and sent the
// injected events before the audio thread starts.
const char* const kUsage =
    "usage: zelvora-render [--patch FILE] [--rate HZ] [--seconds S] [--block N]\n"
    "                      [--note FRAME:NOTE:VELOCITY:LENGTH]... [--cc FRAME:CC:VALUE]...\n"
    "                      [--save FILE] OUT.wav\n"
    "  --patch FILE   patch file to play (default: the starter patch)\n"
    "  --rate HZ      sample rate, 1000 to 768000 (default 48000)\n"
    "  --seconds S    length of the output (default 1)\n"
    "  --block N      host block size in frames (default 512)\n"
    "  --note ...     a note on MIDI channel 1 at FRAME, velocity 0..1, held LENGTH frames\n"
    "  --cc ...       a controller change on MIDI channel 1 at FRAME, value 0..1\n"
    "  --save FILE    write the loaded patch back to FILE\n"
    "Writes a stereo 32-bit float WAV file and prints frames, peak and RMS per channel.\n";

namespace {

constexpr double kMaxSeconds = 600.0;

// Accepts plain decimal digits that fill the whole string. "48k" stops at the k and is refused, as
// are a sign, an empty string and a value beyond 64 bits.
std::optional<uint64_t> parse_uint(std::string_view s) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::string_view s) {
    auto v = zv::parse_float(s);
    // NaN compares false with both bounds, so it would slip through the callers' range checks if
    // it were not refused here.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Keeps empty parts, so "10::5" gives "10", "" and "5" and the field count stays meaningful. The
// parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t k = s.find(sep);
        parts.push_back(s.substr(0, k));
        if (k == std::string_view::npos) return parts;
        s.remove_prefix(k + 1);
    }
}

std::expected<NoteSpec, std::string> parse_note(std::string_view s) {
    const auto p = split(s, ':');
    auto bad = [&] {
        return std::unexpected(fmt::format(
            "bad --note \"{}\": expected FRAME:NOTE:VELOCITY:LENGTH, NOTE 0..127, VELOCITY 0..1",
            s));
    };
    // The count is checked before the fields are indexed.
    if (p.size() != 4) return bad();
    const auto frame = parse_uint(p[0]);
    const auto note = parse_uint(p[1]);
    const auto vel = parse_number(p[2]);
    const auto len = parse_uint(p[3]);
    // Each optional is tested before it is dereferenced, so the order of these conditions matters.
    if (!frame || !note || *note > 127 || !vel || *vel < 0.0 || *vel > 1.0 || !len) return bad();
    // schedule adds frame and length. With frame 10, the longest accepted length is UINT64_MAX -
    // 10, which keeps the note-off from wrapping round to an early frame.
    if (*len > UINT64_MAX - *frame) return bad();
    return NoteSpec{*frame, static_cast<uint8_t>(*note), static_cast<float>(*vel), *len};
}

std::expected<CcSpec, std::string> parse_cc(std::string_view s) {
    const auto p = split(s, ':');
    auto bad = [&] {
        return std::unexpected(
            fmt::format("bad --cc \"{}\": expected FRAME:CC:VALUE, CC 0..127, VALUE 0..1", s));
    };
    // Works as parse_note does: the count first, then each field, with one message for every
    // failure.
    if (p.size() != 3) return bad();
    const auto frame = parse_uint(p[0]);
    const auto cc = parse_uint(p[1]);
    const auto value = parse_number(p[2]);
    if (!frame || !cc || *cc > 127 || !value || *value < 0.0 || *value > 1.0) return bad();
    return CcSpec{*frame, static_cast<uint8_t>(*cc), static_cast<float>(*value)};
}

struct ScheduledEvent {
    // Counted from the start of the render; BlockSchedule makes it relative to a block.
    uint64_t frame;
    zelv::ZvMidiEvent event;
};

// Note-ons, note-offs and controllers in time order; events of one frame keep the order of the
// command line, a note's off after its on.
std::vector<ScheduledEvent> schedule(const Options& opts) {
    std::vector<ScheduledEvent> events;
    for (const NoteSpec& n : opts.notes) {
        events.push_back({n.frame, {zelv::ZvMidiEvent::NoteOn{0, n.note, n.velocity}}});
        events.push_back({n.frame + n.length, {zelv::ZvMidiEvent::NoteOff{0, n.note}}});
    }
    for (const CcSpec& c : opts.ccs) {
        events.push_back({c.frame, {zelv::ZvMidiEvent::CC{0, c.cc, c.value}}});
    }
    // Stability decides ties by insertion order. Notes 0:60:1:100 and 100:60:1:50, given in that
    // order, put the first note's off before the second's on at frame 100. Controllers were
    // appended last, so at an equal frame they follow the notes, wherever --cc stood on the
    // command line.
    std::stable_sort(
        events.begin(), events.end(),
        [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

// The block compiler prints its trees on every compile; the tool's output is its summary.
class StdoutSilenced {
public:
    StdoutSilenced() {
        // Text already buffered belongs to the real output, so both the C++ and the C buffers are
        // emptied before the descriptor changes. The redirection affects the whole process, other
        // threads included.
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // If either descriptor is missing, standard output stays as it was and the dumps are
        // printed; the render itself is not affected.
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~StdoutSilenced() {
        // Flushed while still redirected; otherwise buffered dumps would appear on the real output
        // after the restore.
        std::cout.flush();
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutSilenced(const StdoutSilenced&) = delete;
    StdoutSilenced& operator=(const StdoutSilenced&) = delete;

private:
    int saved_ = -1;
};

// "block function N: ERROR", a line each.
void report_code_errors(std::span<const std::pair<size_t, zelv::BlkJITCompileError>> failed,
                        std::ostream& err) {
    for (const auto& [i, e] : failed)
        err << "block function " << i << ": " << e.diagnostic() << '\n';
}

// The schedule's events of one host block, frames pos .. pos + n, as the block runner pulls them.
// A host hands each event to the block it falls into: what the block cannot deliver is dropped.
class BlockSchedule {
public:
    struct Event {
        // Offset from the start of the block, unlike ScheduledEvent's frame.
        uint32_t frame;
        zelv::ZvMidiEvent event;
    };

    // The cursor is the caller's and is advanced in place, so one block's object must be destroyed
    // before the next block's is built.
    BlockSchedule(std::span<const ScheduledEvent> events, size_t& next, uint64_t pos, size_t n)
        : events_(events), next_(next), pos_(pos), end_(pos + n) {}
    // Skips what the block left.
    ~BlockSchedule() {
        while (next_ < events_.size() && events_[next_].frame < end_) ++next_;
    }
    BlockSchedule(const BlockSchedule&) = delete;
    BlockSchedule& operator=(const BlockSchedule&) = delete;

    // Gives the next event before the block's end, or null when there is none. The pointer refers
    // to current_, which the following call overwrites.
    const Event* next() {
        if (next_ >= events_.size() || events_[next_].frame >= end_) return nullptr;
        const ScheduledEvent& s = events_[next_++];
        // Earlier blocks have consumed all events before pos_, so the difference is not negative:
        // frame 130 in a block starting at 128 gives 2.
        current_ = Event{static_cast<uint32_t>(s.frame - pos_), s.event};
        return &current_;
    }
    static uint32_t frame(const Event& e) { return e.frame; }
    // The time used is the position the block runner passes in, not the event's own frame.
    static zelv::ZvTimedEvent engine_event(const Event& e, size_t at) {
        return zelv::ZvTimedEvent::new_timed(at, e.event);
    }

private:
    std::span<const ScheduledEvent> events_;
    size_t& next_;
    uint64_t pos_;
    uint64_t end_;
    Event current_{};
};

// The host's side: block after block, each run as the plug-in runs it, without inputs.
void play(zelv::NodeExecutor& exec, std::span<const ScheduledEvent> events, size_t block,
          std::span<float> left, std::span<float> right) {
    // The left channel sets the length, so the right one must be at least as long. The block size
    // must be 1 or more, or pos would not advance. Events at or after the last frame are not
    // delivered.
    const size_t total = left.size();
    size_t next = 0;
    for (size_t pos = 0; pos < total;) {
        // The last block may be short: 12000 frames in blocks of 4096 run as 4096, 4096 and 3808.
        const size_t n = std::min(block, total - pos);
        const zelv::PlanarBlock audio{
            {left.data() + pos, right.data() + pos}, {nullptr, nullptr}, static_cast<uint32_t>(n)};
        // Lives for one pass of the loop, so its destructor moves the cursor past this block's
        // leftovers before the next block begins.
        BlockSchedule due(events, next, pos, n);
        zelv::run_block(exec, audio, due);
        pos += n;
    }
}

}  // namespace

void send_patterns_and_code(zelv::Matrix& m, std::ostream& err) {
    std::vector<std::pair<size_t, zelv::BlkJITCompileError>> failed;
    {
        // The compiler's tree dumps would mix with the renderer's own output.
        StdoutSilenced quiet;
        // The inner scope restores standard output before the errors are reported, so they also
        // show when err writes there.
        failed = zelv::send_patterns_and_code(m);
    }
    report_code_errors(failed, err);
}

std::expected<Options, std::string> parse_args(std::span<const std::string_view> args) {
    Options o;
    bool have_out = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Advances i past the value, so the loop does not read it as an argument again. Whatever
        // follows is taken, even if it looks like an option: "--save --rate" saves to a file named
        // "--rate".
        auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", a));
            return args[++i];
        };
        if (a == "--patch" || a == "--save" || a == "--rate" || a == "--seconds" ||
            a == "--block" || a == "--note" || a == "--cc") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            // A repeated single-valued option overwrites the earlier one, while --note and --cc
            // accumulate.
            if (a == "--patch") {
                o.patch = std::string(*v);
            } else if (a == "--save") {
                o.save = std::string(*v);
            } else if (a == "--rate") {
                const auto r = parse_uint(*v);
                if (!r || *r < 1000 || *r > 768000) {
                    return std::unexpected(fmt::format("bad --rate \"{}\": 1000 to 768000 Hz", *v));
                }
                o.rate = static_cast<uint32_t>(*r);
            } else if (a == "--seconds") {
                const auto s = parse_number(*v);
                if (!s || *s < 0.0 || *s > kMaxSeconds) {
                    return std::unexpected(
                        fmt::format("bad --seconds \"{}\": 0 to {} seconds", *v, kMaxSeconds));
                }
                o.seconds = *s;
            } else if (a == "--block") {
                const auto b = parse_uint(*v);
                // The lower bound keeps play's loop advancing.
                if (!b || *b < 1 || *b > (1u << 20)) {
                    return std::unexpected(fmt::format("bad --block \"{}\": 1 to 1048576", *v));
                }
                o.block = static_cast<size_t>(*b);
            } else if (a == "--note") {
                auto n = parse_note(*v);
                if (!n) return std::unexpected(n.error());
                o.notes.push_back(*n);
            } else {
                auto c = parse_cc(*v);
                if (!c) return std::unexpected(c.error());
                o.ccs.push_back(*c);
            }
        } else if (a.starts_with("-") && a != "-") {
            // A lone "-" is not an option and falls through to become the output name. --help
            // beside other arguments ends up here too, since run handles it only when it stands
            // alone.
            return std::unexpected(fmt::format("unknown option \"{}\"", a));
        } else {
            if (have_out)
                return std::unexpected(fmt::format("more than one output file: \"{}\"", a));
            o.out = std::string(a);
            have_out = true;
        }
    }
    if (!have_out) return std::unexpected(std::string("no output file given"));
    return o;
}

std::expected<Rendered, std::string> render(const Options& opts) {
    // The lambda limits the silencing to the engine's start, so standard output is back before
    // anything is reported.
    zelv::StartedEngine engine = [&] {
        // The start compiles the block functions, whose tree dumps would mix with the renderer's
        // own output.
        StdoutSilenced quiet;
        return zelv::start_engine(opts.patch);
    }();
    if (engine.load_error) {
        // Dereferencing the path relies on load errors arising only when a patch file was given.
        return std::unexpected(
            fmt::format("Error loading {}: {}", *opts.patch, engine.load_error->diagnostic()));
    }
    if (!engine.synced) {
        return std::unexpected(
            fmt::format("Error in the patch: {}", engine.synced.error().diagnostic()));
    }
    zelv::Matrix& matrix = engine.matrix;
    zelv::NodeExecutor& exec = engine.exec;
    // Saved after load and sync have succeeded but before playing, so the file holds the patch as
    // loaded. A failed save ends the run without a WAV.
    if (opts.save) {
        if (auto r = zelv::save_patch_to_file(matrix, *opts.save); !r) {
            return std::unexpected(
                fmt::format("Error saving {}: {}", *opts.save, r.error().message()));
        }
    }
    // Block functions that do not compile are reported without stopping the render.
    report_code_errors(engine.code_errors, std::cerr);

    exec.set_external_params(std::make_shared<zelv::FixedExternalParams>());
    exec.set_sample_rate(static_cast<float>(opts.rate));
    // Sent before the audio thread exists, so they are waiting when its first block runs.
    for (const zelv::ZvMidiEvent& ev : opts.injected) matrix.inject_midi_event(ev);

    Rendered out;
    out.rate = opts.rate;
    // Rounded, so that a product just below a whole number does not lose a frame. 0.25 s at 44100
    // Hz gives 11025 frames; the command line's limits allow at most 460,800,000.
    const auto frames = static_cast<size_t>(std::llround(opts.seconds * opts.rate));
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    const std::vector<ScheduledEvent> events = schedule(opts);
    // The thread works on this function's locals by reference, so it must be joined before they
    // are read or go out of scope.
    std::thread audio([&] { play(exec, events, opts.block, out.left, out.right); });
    audio.join();
    return out;
}

// Peak is the largest magnitude, and RMS the root of the mean square: 0.5 and -0.5 give 0.5 for
// both. A NaN sample leaves the peak unchanged but makes the RMS NaN.
ChannelStats channel_stats(std::span<const float> samples) {
    ChannelStats s;
    double sum = 0.0;
    for (float v : samples) {
        s.peak = std::max(s.peak, std::fabs(v));
        // Summed in double, because a long run of small squares would lose precision in a float
        // total.
        sum += static_cast<double>(v) * v;
    }
    // An empty channel gives 0 instead of dividing by zero, which --seconds 0 can bring about.
    s.rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    return s;
}

std::string summary(const Rendered& r) {
    const ChannelStats l = channel_stats(r.left);
    const ChannelStats rr = channel_stats(r.right);
    return fmt::format(
        "{} frames at {} Hz; left peak {:.6f} rms {:.6f}; right peak {:.6f} rms {:.6f}",
        r.left.size(), r.rate, l.peak, l.rms, rr.peak, rr.rms);
}

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return 0;
    }
    auto opts = parse_args(args);
    if (!opts) {
        err << "zelvora-render: " << opts.error() << '\n' << kUsage;
        return 2;
    }
    auto rendered = render(*opts);
    if (!rendered) {
        err << rendered.error() << '\n';
        return 1;
    }
    // The summary follows a successful write, so a failed run leaves the output stream empty.
    if (auto w = zelv::write_wav(opts->out, rendered->rate, rendered->left, rendered->right); !w) {
        err << "zelvora-render: " << w.error() << '\n';
        return 1;
    }
    out << summary(*rendered) << '\n';
    return 0;
}

}  // namespace zelvora::render
