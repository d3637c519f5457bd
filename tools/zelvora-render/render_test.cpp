// The renderer end to end: patch files built here are played by the built tool, and the WAV files
// it writes are checked for pitch, level and timing.
#include "tools/zelvora-render/render.h"

#include "testkit/signal.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "zelvdsp/matrix.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvdsp/wav_reader.h"
#include "zelvdsp/wav_writer.h"

namespace {

namespace fs = std::filesystem;
using std::nullopt;
using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

// Builds small patches in memory, saves them to a temporary directory and has the built tool play
// them in a process of its own. The fixture's tool method runs a command and collects its exit
// status and output texts; render_patch adds the saving before it and the WAV reading after it.
// The tests then measure pitch, level and event frames in the samples, or compare texts and files
// exactly. The tool sees just what the patch file holds, so each render also exercises saving and
// loading. The last test calls the argument parser directly.
struct Wav {
    uint32_t rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

Wav read_wav(const std::string& path) {
    Wav w;
    auto r = zelv::WavReader::open(path);
    // Non-fatal, because a fatal assertion cannot be used in a function that returns a value. A
    // file that does not open gives an empty Wav, which the callers' length checks then catch.
    EXPECT_TRUE(r) << path;
    if (!r) return w;
    EXPECT_EQ(r->spec().channels, 2);
    EXPECT_EQ(r->spec().format, zelv::WavSpec::SampleFormat::Float);
    EXPECT_EQ(r->spec().bits_per_sample, 32);
    w.rate = r->spec().sample_rate;
    // Samples are interleaved, so each pass takes one left and one right.
    while (r->samples_left() >= 2) {
        w.left.push_back(*r->read_sample());
        w.right.push_back(*r->read_sample());
    }
    return w;
}

// The end is clamped to the signal's size, but from must not lie beyond it, or the unsigned
// subtraction would wrap.
zelvora::render::ChannelStats stats(const std::vector<float>& x, size_t from, size_t to) {
    return zelvora::render::channel_stats(
        std::span<const float>(x).subspan(from, std::min(to, x.size()) - from));
}

// The first frame from `from` on whose magnitude exceeds thr; the size when there is none.
size_t first_above(const std::vector<float>& x, float thr, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i) {
        // Strictly greater, so a sample equal to the threshold does not count.
        if (std::fabs(x[i]) > thr) return i;
    }
    return x.size();
}

// Takes the value in the parameter's own unit, such as Hz or ms, and stores it normalised. The
// name must exist on the node, since the lookup's result is dereferenced unchecked.
void set_value(zelv::Matrix& m, NodeId id, std::string_view name, float denormalised) {
    const zelv::ParamId p = *id.inp_param(name);
    m.set_param(p, SAtom::param(p.norm(denormalised)));
}

// Stores the atom as it is, without normalising: for modes, controller numbers and sample paths.
void set_setting(zelv::Matrix& m, NodeId id, std::string_view name, SAtom v) {
    m.set_param(*id.inp_param(name), std::move(v));
}

struct ToolRun {
    // Stays -1 when the command did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so each has its own directory. Within a
// test, file names are reused and later runs overwrite earlier files.
class Render : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return temp_.path(name); }

    static std::string slurp(const std::string& p) {
        // Binary, so comparisons are byte for byte. A file that cannot be opened reads as an empty
        // string.
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Runs the built tool with its outputs captured.
    ToolRun tool(const std::string& args) const {
        const std::string out = path("stdout.txt");
        const std::string err = path("stderr.txt");
        // The program and the two capture files are quoted here, but args goes to the shell as it
        // stands, so callers must quote their own paths.
        const std::string cmd =
            std::string("'") + ZELVORA_RENDER_BIN + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        ToolRun r;
        // std::system gives a wait status, from which the exit code has to be extracted.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Read at once, because the next run overwrites both capture files.
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Saves the matrix as a patch file, renders it and reads the result back.
    Wav render_patch(zelv::Matrix& m, const std::string& extra_args = "", double seconds = 1.0) {
        const std::string patch = path("patch.zvy");
        EXPECT_TRUE(zelv::save_patch_to_file(m, patch));
        const std::string wav = path("out.wav");
        const ToolRun r = tool("--patch '" + patch + "' --seconds " + std::to_string(seconds) +
                               " " + extra_args + " '" + wav + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return read_wav(wav);
    }

    testkit::TempDir temp_{"zelvora-render"};
};

TEST_F(Render, StarterPatchPlaysA440OnTheLeft) {
    const std::string wav = path("starter.wav");
    // No options, so this also checks the defaults: 48000 Hz and one second.
    const ToolRun r = tool("'" + wav + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = read_wav(wav);
    EXPECT_EQ(w.rate, 48000u);
    ASSERT_EQ(w.left.size(), 48000u);
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, w.rate, 0, 48000), 440.0, 0.05);
    const auto l = stats(w.left, 0, 48000);
    EXPECT_NEAR(l.peak, 0.06, 1e-4);
    // A sine's RMS is its peak divided by the square root of 2: 0.06 / 1.41421 = 0.042426, the
    // figure in the summary line below.
    EXPECT_NEAR(l.rms, 0.06 / std::numbers::sqrt2, 1e-4);
    EXPECT_EQ(stats(w.right, 0, 48000).peak, 0.0f);
    // One line: frames, then peak and RMS per channel.
    EXPECT_EQ(r.out,
              "48000 frames at 48000 Hz; left peak 0.060000 rms 0.042426; "
              "right peak 0.000000 rms 0.000000\n");
}

TEST_F(Render, RateLengthAndHostBlockAreTheCommandLines) {
    const std::string wav = path("short.wav");
    // 0.25 s at 44100 Hz is 11025 frames. Blocks of 1000 do not divide that, so the render ends
    // with a block of 25.
    const ToolRun r = tool("--rate 44100 --seconds 0.25 --block 1000 '" + wav + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = read_wav(wav);
    EXPECT_EQ(w.rate, 44100u);
    ASSERT_EQ(w.left.size(), 11025u);
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, w.rate, 0, w.left.size()), 440.0, 0.1);
}

TEST_F(Render, OscillatorThroughAFilter) {
    // Builds the same patch twice with only the cutoff changed, so a difference in level comes
    // from the filter.
    auto make = [](float cutoff) {
        zelv::Matrix m = zelv::test::new_matrix();
        const NodeId osc(NodeType::BOsc);
        const NodeId flt(NodeType::SFilter);
        m.place(0, 0, Cell::empty(osc).out(nullopt, nullopt, 0));
        m.place(0, 1, Cell::empty(flt).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
        m.place(0, 2, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
        set_setting(m, osc, "wtype", SAtom::setting(2));  // saw
        set_value(m, osc, "freq", 220.0f);
        set_value(m, flt, "freq", cutoff);
        EXPECT_TRUE(m.sync());
        // Oscillator to filter and filter to output. The count catches a misplaced cell here,
        // before it shows up as silence.
        EXPECT_EQ(m.edges().size(), 2u);
        return m;
    };
    zelv::Matrix open = make(20000.0f);
    const Wav bright = render_patch(open);
    zelv::Matrix closed = make(100.0f);
    const Wav dark = render_patch(closed);

    // Measuring starts after 0.1 s, which leaves out the start of the sound.
    EXPECT_NEAR(testkit::rising_crossing_hz(bright.left, 48000, 4800, 48000), 220.0, 0.1);
    EXPECT_NEAR(testkit::rising_crossing_hz(dark.left, 48000, 4800, 48000), 220.0, 0.1);
    // The saw's level passes the open filter; the closed one leaves a fraction of the fundamental.
    const auto b = stats(bright.left, 4800, 48000);
    const auto d = stats(dark.left, 4800, 48000);
    // A full-scale saw has an RMS of 1 / sqrt(3), about 0.577.
    EXPECT_NEAR(b.rms, 1.0 / std::sqrt(3.0), 0.05);
    EXPECT_LT(d.rms, 0.25 * b.rms);
    // The lower bound tells a strongly filtered saw from a silent output.
    EXPECT_GT(d.rms, 0.02);
}

// MidiP's pitch drives a sine, its gate an envelope: each note sounds from its frame on, at its
// own pitch, and dies away.
TEST_F(Render, MidiVoiceWithAnEnvelope) {
    zelv::Matrix m = zelv::test::new_matrix();
    const NodeId ad(NodeType::Ad);
    m.place(0, 0, Cell::empty(NodeId(NodeType::MidiP)).out(nullopt, 1, 0));
    m.place(0, 1,
            Cell::empty(NodeId(NodeType::Sin)).input(0, nullopt, nullopt).out(0, nullopt, nullopt));
    // The envelope node takes the gate on one input and the sine on another, so its output is the
    // sine shaped by the envelope.
    m.place(1, 0, Cell::empty(ad).input(nullopt, 1, 0).out(nullopt, nullopt, 0));
    m.place(1, 1, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
    set_value(m, ad, "atk", 3.0f);
    set_value(m, ad, "dcy", 150.0f);
    ASSERT_TRUE(m.sync());
    // Pitch to sine, gate to envelope, sine to envelope and envelope to output.
    ASSERT_EQ(m.edges().size(), 4u);

    // Note 69 is 440 Hz and note 81, an octave higher, is 880 Hz. The notes start 24000 frames
    // apart, so the first has died away before the second.
    const Wav w = render_patch(m, "--note 4800:69:1.0:9600 --note 28800:81:0.8:4800");
    ASSERT_EQ(w.left.size(), 48000u);
    EXPECT_EQ(stats(w.left, 0, 4800).peak, 0.0f);
    // The sound starts from zero, so the threshold is crossed slightly after the note's frame; the
    // upper bound allows for that.
    const size_t onset = first_above(w.left, 1e-4f);
    EXPECT_GE(onset, 4800u);
    EXPECT_LE(onset, 4800u + 24);  // within half a millisecond
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, 48000, 4800, 4800 + 4800), 440.0, 0.5);
    // The envelope peaks near full level after its 3 ms attack, then decays within 150 ms.
    EXPECT_GT(stats(w.left, 4800, 4800 + 480).peak, 0.9f);
    EXPECT_LE(stats(w.left, 4800, 4800 + 480).peak, 1.0f);
    // Attack and decay together last 153 ms, or 7344 frames, so the sound is over by about frame
    // 12144. The window opens later, at 14400, where the note-off falls.
    EXPECT_LT(stats(w.left, 4800 + 9600, 28800).peak, 0.01f);

    // The search starts in the silence between the notes, so it cannot find the first one again.
    const size_t second = first_above(w.left, 1e-4f, 28000);
    EXPECT_GE(second, 28800u);
    EXPECT_LE(second, 28800u + 24);
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, 48000, 28800, 28800 + 4800), 880.0, 1.0);
}

// A host block cut at other frames gives the same samples: events land on their frames, not on
// chunk starts.
TEST_F(Render, HostBlockSizeDoesNotChangeTheResult) {
    zelv::Matrix m = zelv::test::new_matrix();
    m.place(0, 0, Cell::empty(NodeId(NodeType::MidiP)).out(nullopt, 1, 0));
    m.place(0, 1,
            Cell::empty(NodeId(NodeType::Sin)).input(0, nullopt, nullopt).out(0, nullopt, nullopt));
    m.place(1, 0, Cell::empty(NodeId(NodeType::Ad)).input(nullopt, 1, 0).out(nullopt, nullopt, 0));
    m.place(1, 1, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
    ASSERT_TRUE(m.sync());
    // The frames hit different places in the blocks. With blocks of 77, frame 1000 is the last
    // frame of a block and 7777 (101 * 77) the first of one; with 128 they lie at offsets 104 and
    // 97. Two notes share frame 7777, so their order must hold as well.
    const std::string notes = "--note 1000:60:1:3000 --note 7777:72:0.5:100 --note 7777:64:0.5:9 ";
    // 128 is the engine's largest chunk, 77 forces shorter ones, and 4096 spans many chunks in one
    // host block.
    const Wav a = render_patch(m, notes + "--block 128", 0.25);
    const Wav b = render_patch(m, notes + "--block 77", 0.25);
    const Wav c = render_patch(m, notes + "--block 4096", 0.25);
    ASSERT_EQ(a.left.size(), 12000u);
    // Rules out three silent renders that would compare equal.
    EXPECT_GT(stats(a.left, 0, 12000).peak, 0.5f);
    // Exact equality, with no tolerance: a shift of one frame would fail.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.left, c.left);
}

TEST_F(Render, ControllerArrivesOnItsFrame) {
    zelv::Matrix m = zelv::test::new_matrix();
    const NodeId cc(NodeType::MidiCC);
    m.place(0, 0, Cell::empty(cc).out(nullopt, nullopt, 0));
    m.place(0, 1, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
    // The node listens to controller 7. The later event for controller 8 must therefore leave the
    // output at 0.5.
    set_setting(m, cc, "cc1", SAtom::setting(7));
    ASSERT_TRUE(m.sync());
    const Wav w = render_patch(m, "--cc 12345:7:0.5 --cc 30000:8:1.0", 1.0);
    ASSERT_EQ(w.left.size(), 48000u);
    EXPECT_EQ(stats(w.left, 0, 12345).peak, 0.0f);
    // Frame 12345 lies 57 frames into a default block of 512, so the value must change inside the
    // block: zero up to 12344, 0.5 from here on.
    EXPECT_EQ(w.left[12345], 0.5f);
    EXPECT_EQ(stats(w.left, 12345, 48000).peak, 0.5f);
    // Exact, because 0.25 sums without rounding in double and its root is 0.5.
    EXPECT_EQ(stats(w.left, 12345, 48000).rms, 0.5);
}

// A tracker of four rows played by phase from a one-second saw: notes on the left, gates on the
// right, each row a quarter of the period.
TEST_F(Render, SequencerPlaysItsRowsInTime) {
    zelv::Matrix m = zelv::test::new_matrix();
    const NodeId lfo(NodeType::TsLFO);
    const NodeId seq(NodeType::TSeq);
    m.place(0, 0, Cell::empty(lfo).out(nullopt, nullopt, 0));
    m.place(0, 1, Cell::empty(seq).input(0, nullopt, nullopt).out(nullopt, 1, 0));
    m.place(0, 2,
            Cell::empty(NodeId(NodeType::Sin)).input(0, nullopt, nullopt).out(0, nullopt, nullopt));
    m.place(1, 1, Cell::empty(NodeId(NodeType::Out)).input(nullopt, 1, 0));
    set_value(m, lfo, "time", 1000.0f);
    set_value(m, lfo, "rev", 1.0f);
    set_setting(m, seq, "cmode", SAtom::setting(2));  // phase
    {
        // The pattern is filled under its lock, and the scope releases the lock before sync runs.
        auto pd = m.get_pattern_data(0);
        std::lock_guard lock(pd->mutex);
        pd->data.set_rows(4);
        pd->data.set_col_note_type(0);
        pd->data.set_col_gate_type(1);
        // MIDI notes for 220, 440 and 880 Hz, and for the E five semitones below 440 Hz, about
        // 329.6 Hz.
        const uint16_t notes[4] = {57, 69, 81, 64};
        for (size_t row = 0; row < 4; ++row) {
            pd->data.set_cell_value(row, 0, notes[row]);
            pd->data.set_cell_value(row, 1, 0xFF7);  // on for the first half of the row
        }
    }
    ASSERT_TRUE(m.sync());
    // Phase to sequencer, notes to sine, sine to the left input and gate to the right one.
    ASSERT_EQ(m.edges().size(), 4u);
    const Wav w = render_patch(m);
    ASSERT_EQ(w.left.size(), 48000u);

    // The saw rises over 99.9 % of its period, so row k starts at 0.999 * k / 4 seconds.
    const double row_frames = 48000.0 * 0.999 / 4.0;
    const double freqs[4] = {220.0, 440.0, 880.0, 440.0 * std::pow(2.0, -5.0 / 12.0)};
    for (size_t row = 0; row < 4; ++row) {
        const auto start = static_cast<size_t>(row * row_frames);
        // The window skips 600 frames after the row starts and ends 988 before the next row, so
        // neither note change falls inside it. For the last row it ends at 46964, within the
        // second.
        EXPECT_NEAR(testkit::rising_crossing_hz(w.left, 48000, start + 600, start + 11000),
                    freqs[row], 0.5)
            << row;
        EXPECT_NEAR(stats(w.left, start + 600, start + 11000).peak, 1.0, 1e-3) << row;
    }
    // Gate edges, from row 1 on (the gate column reaches the sequencer a block after the notes).
    for (size_t row = 1; row < 4; ++row) {
        const double on = row * row_frames;
        const double off = (row + 0.5) * row_frames;
        // Starts 100 frames early to catch an edge that comes slightly too soon. The previous
        // row's gate has been off for half a row by then, so it is not found instead.
        const size_t rise = first_above(w.right, 0.5f, static_cast<size_t>(on) - 100);
        // For row 1 the gate should rise near frame 11988 and fall near 17982.
        EXPECT_NEAR(static_cast<double>(rise), on, 3.0) << row;
        size_t fall = rise;
        while (fall < w.right.size() && w.right[fall] > 0.5f) ++fall;
        EXPECT_NEAR(static_cast<double>(fall), off, 3.0) << row;
        EXPECT_EQ(w.right[rise], 1.0f);
    }
}

// A one-shot sample fired by a note: silent before it, the sample's pitch and level for the
// sample's length (resampled from 44.1 kHz), silent after.
TEST_F(Render, SamplePlayerFiresOnANote) {
    const std::string sample = path("tone.wav");
    // 4410 frames at 44100 Hz are 0.1 s, which holds exactly 100 cycles of the 1000 Hz tone.
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] =
            0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 44100.0));
    }
    ASSERT_TRUE(zelv::write_wav(sample, 44100, tone, tone));

    zelv::Matrix m = zelv::test::new_matrix();
    const NodeId smp(NodeType::Sampl);
    m.place(0, 0, Cell::empty(NodeId(NodeType::MidiP)).out(nullopt, 1, nullopt));
    m.place(1, 0, Cell::empty(smp).input(nullopt, 1, nullopt).out(nullopt, nullopt, 0));
    m.place(1, 1, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
    // The patch refers to the sample by its path, so the tool has to load tone.wav itself.
    set_setting(m, smp, "sample", SAtom::audio_unloaded(sample));
    set_setting(m, smp, "pmode", SAtom::setting(1));  // one shot
    ASSERT_TRUE(m.sync());
    ASSERT_EQ(m.edges().size(), 2u);
    // The note is held beyond the end of the 24000-frame render, so no note-off arrives. The
    // silence checked at the end must come from the one-shot sample running out.
    const Wav w = render_patch(m, "--note 9650:60:1:24000", 0.5);
    ASSERT_EQ(w.left.size(), 24000u);

    EXPECT_EQ(stats(w.left, 0, 9650).peak, 0.0f);
    const size_t onset = first_above(w.left, 1e-3f);
    EXPECT_GE(onset, 9650u);
    EXPECT_LE(onset, 9650u + 4);
    // 4700 frames stay inside the sample's 4800, so the silence after it does not disturb pitch or
    // RMS.
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, 48000, 9650, 9650 + 4700), 1000.0, 0.5);
    EXPECT_NEAR(stats(w.left, 9650, 9650 + 4700).peak, 0.8, 0.005);
    EXPECT_NEAR(stats(w.left, 9650, 9650 + 4700).rms, 0.8 / std::numbers::sqrt2, 0.01);
    // 4410 frames at 44.1 kHz last 4800 frames at 48 kHz.
    EXPECT_EQ(stats(w.left, 9650 + 4802, 24000).peak, 0.0f);
}

// Block code 0.5 * sin(2 pi * phase(220 Hz)) in the Code node.
TEST_F(Render, CodeNodeRunsItsBlockFunction) {
    zelv::Matrix m = zelv::test::new_matrix();
    m.place(0, 0, Cell::empty(NodeId(NodeType::Code)).out(nullopt, nullopt, 0));
    m.place(0, 1, Cell::empty(NodeId(NodeType::Out)).input(0, nullopt, nullopt));
    {
        auto fun = m.get_block_function(0);
        // Held while the function's cells are placed and released before sync.
        std::lock_guard lock(fun->mutex);
        auto& f = fun->fun;
        // The columns form a chain: 220 drives the phase, "->" carries it to the multiplication by
        // 2π beside it, then come the sine and the multiplication by 0.5.
        ASSERT_TRUE(f.instantiate_at(0, 0, 0, "value", "220"));
        ASSERT_TRUE(f.instantiate_at(0, 1, 0, "phase", nullopt));
        ASSERT_TRUE(f.instantiate_at(0, 2, 0, "->", nullopt));
        ASSERT_TRUE(f.instantiate_at(0, 2, 1, "2π", nullopt));
        ASSERT_TRUE(f.instantiate_at(0, 3, 0, "*", nullopt));
        ASSERT_TRUE(f.instantiate_at(0, 4, 0, "sin", nullopt));
        ASSERT_TRUE(f.instantiate_at(0, 4, 1, "value", "0.5"));
        ASSERT_TRUE(f.instantiate_at(0, 5, 0, "*", nullopt));
    }
    ASSERT_TRUE(m.sync());
    const Wav w = render_patch(m);
    ASSERT_EQ(w.left.size(), 48000u);
    // A frequency error or a wrong factor in the chain would show here as pitch, and the 0.5 shows
    // below as peak and RMS.
    EXPECT_NEAR(testkit::rising_crossing_hz(w.left, 48000, 4800, 48000), 220.0, 0.05);
    EXPECT_NEAR(stats(w.left, 4800, 48000).peak, 0.5, 1e-3);
    EXPECT_NEAR(stats(w.left, 4800, 48000).rms, 0.5 / std::numbers::sqrt2, 1e-3);
    // The function is in place within the first block.
    EXPECT_GT(stats(w.left, 0, 512).peak, 0.1f);
}

// The block compiler's tree dumps stay off standard output, which holds the summary alone; each
// function that does not compile is named on standard error, and the rest of the patch plays.
TEST_F(Render, BlockFunctionThatDoesNotCompileIsReported) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    // Functions 1 and 3 fail while 2, set below, compiles. This shows that a failure does not stop
    // the later functions from being handled.
    for (size_t idx : {1u, 3u}) {
        auto fun = m.get_block_function(idx);
        std::lock_guard lock(fun->mutex);
        ASSERT_TRUE(fun->fun.instantiate_at(0, 0, 0, "if", nullopt));  // no inputs: no tree
    }
    {
        auto fun = m.get_block_function(2);
        std::lock_guard lock(fun->mutex);
        ASSERT_TRUE(fun->fun.instantiate_at(0, 0, 0, "value", "0.5"));
    }
    ASSERT_TRUE(m.sync());
    const std::string patch = path("code.zvy");
    ASSERT_TRUE(zelv::save_patch_to_file(m, patch));
    const ToolRun r = tool("--patch '" + patch + "' '" + path("o.wav") + "'");
    // Compile errors do not change the exit status.
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, so function 2 must not be mentioned and the two failures must
    // come in index order.
    EXPECT_EQ(r.err, "block function 1: UnknownError\nblock function 3: UnknownError\n");
    EXPECT_EQ(r.out,
              "48000 frames at 48000 Hz; left peak 0.060000 rms 0.042426; "
              "right peak 0.000000 rms 0.000000\n");
}

TEST_F(Render, SaveWritesTheLoadedPatchBack) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    // An unconnected node with a non-zero instance number and a property are added to the starter
    // patch, so the round trip covers more than the audible chain.
    m.place(4, 4, Cell::empty(NodeId(NodeType::Noise, 3)));
    m.set_prop("title", SAtom::str("x"));
    ASSERT_TRUE(m.sync());
    const std::string patch = path("in.zvy");
    ASSERT_TRUE(zelv::save_patch_to_file(m, patch));
    const std::string saved = path("saved.zvy");
    const ToolRun r = tool("--patch '" + patch + "' --seconds 0.01 --save '" + saved + "' '" +
                           path("o.wav") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte for byte: loading and saving again must not reorder, drop or reformat anything.
    EXPECT_EQ(slurp(saved), slurp(patch));
}

TEST_F(Render, OutOfRangeGainPlaysWithinRangeAndSavesClamped) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    ASSERT_TRUE(m.sync());
    const std::string patch = path("in.zvy");
    ASSERT_TRUE(zelv::save_patch_to_file(m, patch));
    const std::string text = slurp(patch);
    const std::string gain = R"(["out",0,"gain",1.0])";
    const size_t at = text.find(gain);
    // The position is used for replacing text below, so the test must stop if the stored form is
    // not found.
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* stored;
        const char* saved;
        float peak;  // the starter patch's 0.06 times the gain
    };
    // Out gain runs 0..2 with default 1; 1e308 is infinite as a float.
    const Case cases[] = {{"1e308", "1.0", 0.06f}, {"-1e30", "0.0", 0.0f}, {"5", "2.0", 0.12f}};
    for (const Case& c : cases) {
        // Each case starts from the untouched text, so the position found above stays valid.
        std::string hostile = text;
        hostile.replace(at, gain.size(), std::string(R"(["out",0,"gain",)") + c.stored + "]");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the tool reads it.
        std::ofstream(patch, std::ios::binary) << hostile;
        const std::string saved = path("saved.zvy");
        const std::string wav = path("o.wav");
        const ToolRun r =
            tool("--patch '" + patch + "' --seconds 0.1 --save '" + saved + "' '" + wav + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected = text;
        expected.replace(at, gain.size(), std::string(R"(["out",0,"gain",)") + c.saved + "]");
        // Apart from the gain, the saved file must equal the original.
        EXPECT_EQ(slurp(saved), expected) << c.stored;
        const Wav w = read_wav(wav);
        EXPECT_NEAR(stats(w.left, 0, w.left.size()).peak, c.peak, 1e-4) << c.stored;
    }
}

TEST_F(Render, PatchThatFailsToLoadWritesNothing) {
    const std::string patch = path("bad.zvy");
    std::ofstream(patch) << "{\"cells\":[[\"zz\",0,0,0,[],[]]]}\n";
    const std::string wav = path("bad.wav");
    const std::string saved = path("bad_saved.zvy");
    // --save is given as well, to show that loading is checked before either file is written.
    const ToolRun r = tool("--patch '" + patch + "' --save '" + saved + "' '" + wav + "'");
    EXPECT_EQ(r.status, 1);
    // The exact text also shows that load errors come without the usage text that a bad command
    // line prints.
    EXPECT_EQ(r.err, "Error loading " + patch + ": UnknownNode(\"zz\")\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(fs::exists(saved));

    // A missing file takes the same path as a malformed one: status 1 and no WAV.
    const ToolRun missing = tool("--patch '" + path("none.zvy") + "' '" + wav + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("IO(\"No such file or directory\")"), std::string::npos);
    EXPECT_FALSE(fs::exists(wav));
}

TEST_F(Render, BadCommandLineExitsWithUsage) {
    // The option is the last argument, so there is no value left to take. Status 2 sets this apart
    // from a failed render.
    const ToolRun r = tool("--rate");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--rate needs a value"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: zelvora-render"), std::string::npos);
}

TEST(RenderArgs, Parsing) {
    using zelvora::render::parse_args;
    struct Case {
        std::vector<std::string_view> args;
        const char* error;  // null: accepted
    };
    // The rejected values sit just outside a limit or break the format: 999 is one below the
    // lowest rate, 128 one above the highest note, "48k" has trailing text and "nan" would pass a
    // plain range comparison.
    const std::vector<Case> cases = {
        {{"out.wav"}, nullptr},
        {{"--note", "10:60:0.5:100", "--cc", "0:7:1", "--block", "1", "o.wav"}, nullptr},
        {{}, "no output file given"},
        {{"a.wav", "b.wav"}, "more than one output file: \"b.wav\""},
        {{"--bogus", "o.wav"}, "unknown option \"--bogus\""},
        {{"--rate", "999", "o.wav"}, "bad --rate \"999\": 1000 to 768000 Hz"},
        {{"--rate", "48k", "o.wav"}, "bad --rate \"48k\": 1000 to 768000 Hz"},
        {{"--seconds", "-1", "o.wav"}, "bad --seconds \"-1\": 0 to 600 seconds"},
        {{"--seconds", "nan", "o.wav"}, "bad --seconds \"nan\": 0 to 600 seconds"},
        {{"--block", "0", "o.wav"}, "bad --block \"0\": 1 to 1048576"},
        {{"--note", "10:128:0.5:1", "o.wav"},
         "bad --note \"10:128:0.5:1\": expected FRAME:NOTE:VELOCITY:LENGTH, NOTE 0..127, "
         "VELOCITY 0..1"},
        {{"--note", "10:60:1.5:1", "o.wav"},
         "bad --note \"10:60:1.5:1\": expected FRAME:NOTE:VELOCITY:LENGTH, NOTE 0..127, "
         "VELOCITY 0..1"},
        {{"--note", "10:60:1", "o.wav"},
         "bad --note \"10:60:1\": expected FRAME:NOTE:VELOCITY:LENGTH, NOTE 0..127, "
         "VELOCITY 0..1"},
        {{"--cc", "1:7:2", "o.wav"},
         "bad --cc \"1:7:2\": expected FRAME:CC:VALUE, CC 0..127, VALUE 0..1"},
        {{"o.wav", "--save"}, "--save needs a value"},
    };
    for (const Case& c : cases) {
        auto r = parse_args(c.args);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << (r ? "" : r.error());
        } else {
            // Fatal, because the next line reads the error, which exists only when parsing failed.
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // The argument vector is gone after this statement. The result can still be read, since the
    // options hold their own strings and numbers.
    auto r = parse_args(std::vector<std::string_view>{"--note", "10:60:0.5:100", "--cc", "3:7:1",
                                                      "--patch", "p.zvy", "x.wav"});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->notes.size(), 1u);
    EXPECT_EQ(r->notes[0].frame, 10u);
    EXPECT_EQ(r->notes[0].note, 60);
    // 0.5 is exact in float, so no tolerance is needed.
    EXPECT_EQ(r->notes[0].velocity, 0.5f);
    EXPECT_EQ(r->notes[0].length, 100u);
    ASSERT_EQ(r->ccs.size(), 1u);
    EXPECT_EQ(r->ccs[0].cc, 7);
    EXPECT_EQ(r->patch, "p.zvy");
    EXPECT_EQ(r->out, "x.wav");
}

}  // namespace
