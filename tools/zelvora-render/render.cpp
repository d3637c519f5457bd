// The renderer: command line, engine set-up, the host-like block loop on its own thread, and the
// result's summary.
#include "tools/zelvora-render/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "common/float_text.h"
#include "tools/zelvora-host/wav.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/fake_external_params.h"
#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvdsp/test_engine.h"

namespace zelvora::render {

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

constexpr size_t kChunk = 128;
constexpr double kMaxSeconds = 600.0;

std::optional<uint64_t> parse_uint(std::string_view s) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::string_view s) {
    auto v = zv::parse_float(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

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
    if (p.size() != 4) return bad();
    const auto frame = parse_uint(p[0]);
    const auto note = parse_uint(p[1]);
    const auto vel = parse_number(p[2]);
    const auto len = parse_uint(p[3]);
    if (!frame || !note || *note > 127 || !vel || *vel < 0.0 || *vel > 1.0 || !len) return bad();
    if (*len > UINT64_MAX - *frame) return bad();
    return NoteSpec{*frame, static_cast<uint8_t>(*note), static_cast<float>(*vel), *len};
}

std::expected<CcSpec, std::string> parse_cc(std::string_view s) {
    const auto p = split(s, ':');
    auto bad = [&] {
        return std::unexpected(
            fmt::format("bad --cc \"{}\": expected FRAME:CC:VALUE, CC 0..127, VALUE 0..1", s));
    };
    if (p.size() != 3) return bad();
    const auto frame = parse_uint(p[0]);
    const auto cc = parse_uint(p[1]);
    const auto value = parse_number(p[2]);
    if (!frame || !cc || *cc > 127 || !value || *value < 0.0 || *value > 1.0) return bad();
    return CcSpec{*frame, static_cast<uint8_t>(*cc), static_cast<float>(*value)};
}

struct ScheduledEvent {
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
    std::stable_sort(
        events.begin(), events.end(),
        [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

// The block compiler prints its trees on every compile; the tool's output is its summary.
class StdoutSilenced {
public:
    StdoutSilenced() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDOUT_FILENO);
        if (null >= 0) ::close(null);
    }
    ~StdoutSilenced() {
        std::cout.flush();
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    StdoutSilenced(const StdoutSilenced&) = delete;
    StdoutSilenced& operator=(const StdoutSilenced&) = delete;

private:
    int saved_ = -1;
};

// The plug-in's block operation: per host block the graph updates, then chunks of at most 128
// frames, each with the notes and controllers that fall into it.
void play(zelv::NodeExecutor& exec, std::span<const ScheduledEvent> events, size_t block,
          std::span<float> left, std::span<float> right) {
    const std::array<float, kChunk> silence{};
    const size_t total = left.size();
    size_t next = 0;
    for (size_t pos = 0; pos < total;) {
        const size_t n = std::min(block, total - pos);
        exec.process_graph_updates();
        for (size_t start = 0; start < n;) {
            const size_t len = std::min(kChunk, n - start);
            const uint64_t chunk_begin = pos + start;
            const uint64_t chunk_end = chunk_begin + len;
            zelv::NodeExecContext& ctx = exec.exec_ctx();
            ctx.midi_notes.clear();
            ctx.midi_ccs.clear();
            const auto injected = exec.injected_midi().items();
            for (size_t k = injected.size(); k-- > 0;) {
                const auto ev = zelv::ZvTimedEvent::new_timed(0, injected[k]);
                (void)(ev.is_cc() ? ctx.midi_ccs : ctx.midi_notes).push(ev);
                (void)exec.send_graph_event(zelv::GraphEvent{zelv::GraphEvent::MidiInput{ev.kind}});
            }
            exec.clear_injected_midi();
            while (next < events.size() && events[next].frame < chunk_end) {
                const ScheduledEvent& s = events[next];
                const bool cc = s.event.is_cc();
                zelv::TimedEventList& list = cc ? ctx.midi_ccs : ctx.midi_notes;
                // A full list leaves the rest for the next chunk, at its start.
                if (list.full()) break;
                const uint64_t at = s.frame > chunk_begin ? s.frame - chunk_begin : 0;
                (void)list.push(zelv::ZvTimedEvent::new_timed(static_cast<size_t>(at), s.event));
                (void)exec.send_graph_event(zelv::GraphEvent{zelv::GraphEvent::MidiInput{s.event}});
                ++next;
            }
            zelv::AudioIoContext io;
            io.nframes = len;
            io.output[0] = left.subspan(chunk_begin, len);
            io.output[1] = right.subspan(chunk_begin, len);
            io.input[0] = std::span<const float>(silence.data(), len);
            io.input[1] = std::span<const float>(silence.data(), len);
            exec.process(io);
            start += len;
        }
        pos += n;
    }
}

}  // namespace

void send_patterns_and_code(zelv::Matrix& m, std::ostream& err) {
    std::vector<std::pair<size_t, zelv::BlkJITCompileError>> failed;
    {
        // The compiler's tree dumps would mix with the renderer's own output.
        StdoutSilenced quiet;
        failed = zelv::send_patterns_and_code(m);
    }
    for (const auto& [i, e] : failed) err << "block function " << i << ": " << e.diagnostic() << '\n';
}

std::expected<Options, std::string> parse_args(std::span<const std::string_view> args) {
    Options o;
    bool have_out = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", a));
            return args[++i];
        };
        if (a == "--patch" || a == "--save" || a == "--rate" || a == "--seconds" ||
            a == "--block" || a == "--note" || a == "--cc") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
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
    auto [config, exec] = zelv::new_node_engine();
    zelv::Matrix matrix(std::move(config), 16, 16);
    zelv::test::place_starter_patch(matrix);
    if (opts.patch) {
        if (auto r = zelv::load_patch_from_file(matrix, *opts.patch); !r) {
            return std::unexpected(
                fmt::format("Error loading {}: {}", *opts.patch, r.error().diagnostic()));
        }
    }
    if (auto r = matrix.sync(); !r) {
        return std::unexpected(fmt::format("Error in the patch: {}", r.error().diagnostic()));
    }
    if (opts.save) {
        if (auto r = zelv::save_patch_to_file(matrix, *opts.save); !r) {
            return std::unexpected(
                fmt::format("Error saving {}: {}", *opts.save, r.error().message()));
        }
    }
    send_patterns_and_code(matrix, std::cerr);

    exec.set_external_params(std::make_shared<zelv::FakeExternalParams>());
    exec.set_sample_rate(static_cast<float>(opts.rate));

    Rendered out;
    out.rate = opts.rate;
    const auto frames = static_cast<size_t>(std::llround(opts.seconds * opts.rate));
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    const std::vector<ScheduledEvent> events = schedule(opts);
    std::thread audio([&] { play(exec, events, opts.block, out.left, out.right); });
    audio.join();
    return out;
}

ChannelStats channel_stats(std::span<const float> samples) {
    ChannelStats s;
    double sum = 0.0;
    for (float v : samples) {
        s.peak = std::max(s.peak, std::fabs(v));
        sum += static_cast<double>(v) * v;
    }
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
    if (auto w =
            zelvora::host::write_wav(opts->out, rendered->rate, rendered->left, rendered->right);
        !w) {
        err << "zelvora-render: " << w.error() << '\n';
        return 1;
    }
    out << summary(*rendered) << '\n';
    return 0;
}

}  // namespace zelvora::render
