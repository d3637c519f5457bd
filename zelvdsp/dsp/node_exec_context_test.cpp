/*
 * Checks the feedback delay lines and the context that owns them by playing the executor's part by
 * hand. The delay tests send a ramp of frame numbers through one buffer, so an output value tells
 * which frame it came from and a shifted delay shows as a wrong number. Within a chunk the writes
 * and reads come first and the advance last, because both find their slots from the position the
 * previous chunk left. The other tests cover retuning, clearing, the list capacities, and that the
 * audio-side calls neither allocate nor lock.
 */
#include "zelvdsp/dsp/node_exec_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/rt_probe.h"
#include "zelvdsp/testing/fake_external_params.h"

namespace {

// Runs chunks of `frames` through one feedback buffer the way the executor and a FbWr/FbRd pair
// do; the writer feeds the running frame number + 1, the reader records what comes out.
struct Pair {
    zelv::NodeExecContext ctx;
    size_t frame = 0;
    std::vector<float> out;

    void chunk(size_t frames, bool writer, bool reader, bool reader_first) {
        zelv::FeedbackBuffer& b = ctx.feedback_delay_buffers[7];
        auto write = [&] {
            // The + 1 keeps frame 0 from being written as 0, which would look like the silence of
            // a new buffer.
            for (size_t i = 0; i < frames; ++i) b.write(i, static_cast<float>(frame + i + 1));
        };
        auto read = [&] {
            for (size_t i = 0; i < frames; ++i) out.push_back(b.read(i));
        };
        // Both orders must give the same output. With a delay of 138 and a chunk of 128, the last
        // read lands at write_pos + 1 + 127 - 138, ten slots behind write_pos, while writes start
        // at write_pos + 1.
        if (reader_first) {
            if (reader) read();
            if (writer) write();
        } else {
            if (writer) write();
            if (reader) read();
        }
        // Runs even when the writer or the reader was left out; this is what keeps the delay fixed
        // across pauses.
        ctx.advance_feedback(frames);
        frame += frames;
        // Placeholders for a reader that did not run, so that an index into out stays the frame
        // number.
        if (!reader) out.insert(out.end(), frames, -1.0f);
    }
};

TEST(FeedbackBuffer, NewBufferDelaysBy138Frames) {
    for (bool reader_first : {false, true}) {
        Pair p;
        for (int c = 0; c < 4; ++c) p.chunk(128, true, true, reader_first);
        for (size_t i = 0; i < 138; ++i) ASSERT_EQ(p.out[i], 0.0f) << i;
        for (size_t i = 138; i < p.out.size(); ++i) {
            ASSERT_EQ(p.out[i], static_cast<float>(i - 138 + 1)) << i << " " << reader_first;
        }
    }
}

// A reader that skipped some chunks, or a writer that paused, must not shift the delay.
TEST(FeedbackBuffer, DelayHoldsWhenOneNodeOfThePairDidNotRun) {
    Pair p;
    p.chunk(128, true, true, false);
    p.chunk(64, true, false, false);  // the reader is not in the program for a while
    p.chunk(100, true, false, false);
    p.chunk(128, true, true, false);
    p.chunk(128, true, true, true);
    // Frame 292 (128 + 64 + 100) is the first after the reader's break. It must give 155, which
    // was written in the second chunk while the reader was away.
    for (size_t i = 292; i < p.out.size(); ++i) {
        ASSERT_EQ(p.out[i], static_cast<float>(i - 138 + 1)) << i;
    }

    Pair q;
    q.chunk(128, true, true, false);
    q.chunk(50, false, true, false);  // the writer pauses: the reader plays what is stored
    q.chunk(128, true, true, false);
    q.chunk(128, true, true, false);
    // The writer resumes at frame 178, and that frame comes out 138 later, at 316, as 179.
    for (size_t i = 178 + 138; i < q.out.size(); ++i) {
        ASSERT_EQ(q.out[i], static_cast<float>(i - 138 + 1)) << i;
    }
}

TEST(FeedbackBuffer, SampleRateRetunesTheDelayToThreePointOneFourMilliseconds) {
    struct Case {
        float rate;
        size_t frames;
    };
    // Fractions of a frame are dropped: 96000 * 3140 / 1000000 is 301.44 and gives 301. A negative
    // rate must end at 0, not at a huge unsigned number.
    for (const Case c : {Case{44100.0f, 138}, Case{48000.0f, 150}, Case{96000.0f, 301},
                         Case{-1.0f, 0}, Case{44100.9f, 138}}) {
        EXPECT_EQ(zelv::feedback_delay_frames(c.rate), c.frames) << c.rate;
    }
    zelv::NodeExecContext ctx;
    ctx.feedback_delay_buffers[3].write(0, 1.0f);
    // Moves the positions off their initial values (138 + 77 = 215), so the checks below show that
    // retuning sets them anew.
    ctx.advance_feedback(77);
    ctx.set_sample_rate(48000.0f);
    for (const auto& b : ctx.feedback_delay_buffers) {
        ASSERT_EQ(b.write_pos, 150u);
        ASSERT_EQ(b.read_pos(), 0u);
    }
    EXPECT_EQ(ctx.feedback_delay_buffers[3].samples[1], 0.0f);
}

TEST(NodeExecContext, ClearSilencesButKeepsPositions) {
    zelv::NodeExecContext ctx;
    auto& b = ctx.feedback_delay_buffers[255];
    b.write(3, 0.5f);
    ctx.advance_feedback(10);
    const size_t pos = b.write_pos;
    ctx.clear();
    EXPECT_EQ(b.write_pos, pos);
    for (float s : b.samples) ASSERT_EQ(s, 0.0f);
}

TEST(NodeExecContext, EventListsHaveTheirCapacities) {
    zelv::NodeExecContext ctx;
    EXPECT_EQ(ctx.feedback_delay_buffers.size(), 256u);
    EXPECT_EQ(ctx.midi_notes.capacity(), 512u);
    EXPECT_EQ(ctx.midi_ccs.capacity(), 1024u);
    EXPECT_EQ(ctx.ext_param, nullptr);
}

TEST(NodeExecContext, AudioSideUseNeitherAllocatesNorLocks) {
    zelv::NodeExecContext ctx;
    auto fake = std::make_shared<zelv::FakeExternalParams>();
    fake->set(17, 0.25f);
    ctx.ext_param = fake;
    float sink = 0.0f;
    // Starts after the context and the fake parameters are built, since building them allocates.
    testkit::RtProbe probe;
    ctx.midi_notes.clear();
    ctx.midi_ccs.clear();
    // 88 pushes more than the list holds: they must be dropped without growing it, and the size
    // check at the end expects exactly 512.
    for (size_t i = 0; i < 600; ++i)
        (void)ctx.midi_notes.push(zelv::ZvTimedEvent::note_on(i % 128, 0, 60, 1.0f));
    zelv::MidiEventPointer ptr(ctx.midi_notes.events());
    for (size_t f = 0; f < 128; ++f) {
        while (auto ev = ptr.next_at(f)) sink += 1.0f;
        ctx.feedback_delay_buffers[1].write(f, sink);
        sink += ctx.feedback_delay_buffers[1].read(f);
    }
    sink += ctx.ext_param->value(17) + ctx.ext_param->value(0);
    ctx.advance_feedback(128);
    ctx.clear();
    EXPECT_TRUE(probe.counts().clean());
    EXPECT_GT(sink, 0.0f);
    EXPECT_EQ(ctx.midi_notes.size(), 512u);
}

TEST(FakeExternalParams, ReadsWhatWasSet) {
    zelv::FakeExternalParams p;
    p.set(0, 0.1f);
    p.set(5, 0.5f);
    p.set(17, 1.0f);
    const zelv::ExternalParams& e = p;
    EXPECT_EQ(e.value(0), 0.1f);
    EXPECT_EQ(e.value(5), 0.5f);
    EXPECT_EQ(e.value(17), 1.0f);
    EXPECT_EQ(e.value(7), 0.0f);
}

}  // namespace
