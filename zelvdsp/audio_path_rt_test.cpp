// Every audio-side operation of the primitives, the tracker, the monitor, the scopes, the logger,
// the execution context and the node types, run on an audio-like thread under the real-time
// probe.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "common/triple_buffer.h"
#include "sorvix_dsp/biquad.h"
#include "sorvix_dsp/delay.h"
#include "sorvix_dsp/fast_sin.h"
#include "sorvix_dsp/lfo.h"
#include "sorvix_dsp/oscillators.h"
#include "sorvix_dsp/oversampling.h"
#include "sorvix_dsp/plate_reverb.h"
#include "sorvix_dsp/quantizer.h"
#include "sorvix_dsp/rand.h"
#include "sorvix_dsp/trigger.h"
#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "testkit/rt_probe.h"
#include "zelvdsp/dsp/node_exec_context.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/log.h"
#include "zelvdsp/monitor.h"
#include "zelvdsp/scope_handle.h"
#include "zelvdsp/testing/fake_external_params.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

// Fixed return values keep the reverb's parameter reads free of shared state, so whatever the
// probe counts during process comes from the reverb itself.
struct ReverbParams : sorvix::DattorroReverbParams {
    double pre_delay_time_ms() override { return 12.0; }
    double time_scale() override { return 0.4; }
    double input_high_cutoff_hz() override { return 20.0; }
    double input_low_cutoff_hz() override { return 18000.0; }
    double reverb_high_cutoff_hz() override { return 30.0; }
    double reverb_low_cutoff_hz() override { return 9000.0; }
    double mod_speed() override { return 0.3; }
    double mod_depth() override { return 0.5; }
    double mod_shape() override { return 0.5; }
    double input_diffusion_mix() override { return 0.8; }
    double diffusion() override { return 0.7; }
    double decay() override { return 0.6; }
};

// Serves monitor.send_signal from the audio thread's own block. The pointer is not owned and
// starts out unset, so buf must be assigned before copy_to runs, and n may not exceed 128 or the
// size of dst.
struct BlockSource : zelv::MonitorSource {
    const std::array<float, 128>* buf;
    void copy_to(size_t n, std::span<float> dst) const override {
        std::copy_n(buf->begin(), n, dst.begin());
    }
};

// Objects are built on the test thread, then one audio thread runs eight chunks of 128 samples
// through them while the probe counts. The expectations come after the join, which keeps gtest's
// own allocations out of the counts.
TEST(AudioPath, RunsWithoutAllocatingFreeingOrLocking) {
    // Everything is built on the GUI side first.
    zelv::Tracker tracker;
    {
        // The guard lives only in this inner block, so the mutex is released before get_backend
        // and send_one_update are called.
        std::lock_guard lock(tracker.data()->mutex);
        auto& p = tracker.data()->data;
        p.set_col_gate_type(0);
        p.set_col_note_type(1);
        p.set_cell_value(0, 0, 0x8FF);
        p.set_cell_value(3, 1, 60);
    }
    auto backend = tracker.get_backend();
    // Repeats until send_one_update returns false, so the column and cell edits above are already
    // sent when the audio thread first calls check_updates.
    while (tracker.send_one_update()) {
    }
    auto to_monitor = std::make_shared<zelv::MonitorRing>(zelv::kMonitorBufCount);
    auto recycle = std::make_shared<zelv::MonitorRing>(zelv::kMonitorBufCount);
    zelv::MonitorBackend monitor(to_monitor, recycle, zelv::kMonitorBufCount);
    auto scope = zelv::ScopeHandle::new_shared();
    auto ctx = std::make_unique<zelv::NodeExecContext>();
    ctx->ext_param = std::make_shared<zelv::FakeExternalParams>();
    // Each chunk writes one slot, indexes 0 to 7, well inside the 64 floats.
    auto [fb_writer, fb_reader] = zv::make_triple_buffer(std::vector<float>(64, 0.0f));
    auto reverb = std::make_unique<sorvix::DattorroReverb>();
    auto comb = std::make_unique<sorvix::Comb>();
    sorvix::AllPass allpass(384000);
    sorvix::DelayBuffer<float> delay(1920000);
    sorvix::Oversampling os;
    sorvix::Quantizer quant;
    sorvix::CtrlPitchQuantizer cquant;
    sorvix::PolyBlepOscillator bosc(0.0f);
    sorvix::VPSOscillator vosc(0.0f);
    sorvix::TriSawLFO lfo;
    sorvix::TrigSignal trig;
    sorvix::GateSignal gate;
    sorvix::ChangeTrig change;
    sorvix::TriggerSampleClock clock;
    sorvix::Biquad biquad(sorvix::BiquadCoefs::butter_lowpass(48000.0f, 1000.0f, 0.7f));
    sorvix::Rng rng;

    // Written by the audio thread just before it ends and read only after join, which orders the
    // two accesses without an atomic.
    testkit::RtCounts counts;
    std::thread audio([&] {
        // Registration takes the registry lock; it happens once, before the first block.
        zelv::init_thread_logger("dsp");
        // These arrays live on the thread's stack, so the working buffers add no heap traffic.
        // Their length of 128 must match the chunk length used in the loops below.
        std::array<float, 128> phases{};
        std::array<float, 128> values{};
        std::array<uint8_t, 128> flags{};
        std::array<float, 128> block{};
        BlockSource src;
        src.buf = &block;
        ReverbParams rp;
        // Created after the logger is initialized, so the registry lock stays outside the counts.
        // The sample rate setters below come after it and are therefore held to the same rule as
        // the processing.
        testkit::RtProbe probe;
        ctx->set_sample_rate(48000.0f);
        reverb->set_sample_rate(48000.0);
        os.set_sample_rate(48000.0f);
        trig.set_sample_rate(48000.0f);
        gate.set_sample_rate(48000.0f);
        change.set_sample_rate(48000.0f);
        lfo.set_sample_rate(48000.0);
        comb->set_sample_rate(48000.0f);
        allpass.set_sample_rate(48000.0);
        delay.set_sample_rate(48000.0f);
        zelv::rt_log("DSP thread logger initialized");
        for (int chunk = 0; chunk < 8; ++chunk) {
            backend.check_updates();
            // The eight chunks together sweep the phase once from 0 to 1023/1024 without reaching
            // 1. For example, chunk 3 at i = 64 gives (384 + 64) / 1024 = 0.4375.
            for (size_t i = 0; i < 128; ++i)
                phases[i] = static_cast<float>(chunk * 128 + i) / 1024.0f;
            // Only columns 0 and 1 were given a type above; the other four are read as the tracker
            // set them up. The outputs are overwritten per column, as only the act of reading
            // matters here.
            for (size_t col = 0; col < 6; ++col)
                backend.get_col_at_phase(col, phases, values, flags);
            // Clearing first leaves exactly one note to push per chunk; otherwise the events of
            // earlier chunks would pile up.
            ctx->midi_notes.clear();
            (void)ctx->midi_notes.push(zelv::ZvTimedEvent::note_on(0, 0, 60, 1.0f));
            // Built after the push and anew for each chunk, so that it walks the current events
            // from their start.
            zelv::MidiEventPointer notes(ctx->midi_notes.events());
            quant.set_keys(0x2b5);
            cquant.update_keys(0x2b5, 2, 2);
            for (size_t i = 0; i < 128; ++i) {
                while (notes.next_at(i)) trig.trigger();
                float s =
                    bosc.next_saw(220.0f, 1.0f / 48000.0f) + bosc.next_sin(110.0f, 1.0f / 48000.0f);
                s += vosc.next(330.0f, 1.0f / 48000.0f, 0.4f, 0.6f);
                // The whole oversampled buffer is filled with the same value before downsample
                // folds it back into a single sample. The biquad on the next line still receives
                // the s from before that step.
                for (float& v : os.resample_buffer()) v = s;
                s = os.downsample() + biquad.tick(s) + static_cast<float>(lfo.next());
                s += trig.next() + gate.next(10.0f) + change.next(s) +
                     static_cast<float>(clock.next(s));
                s = quant.process(s) + cquant.signal_to_pitch(rng.next());
                // Feeding comes before reading, so the line already holds the current sample. The
                // 3 ms tap is 144 samples at 48 kHz, longer than one chunk, so it reaches back
                // into samples fed during the previous chunk.
                delay.feed(s);
                s += delay.cubic_interpolate_at(delay.ms_to_samples(3.0f)) + sorvix::fast_sin(1.0f);
                s += comb->next_feedback(10.0f, 0.5f, s);
                s += static_cast<float>(allpass.next(5.0, 0.5, s));
                const auto [l, r] = reverb->process(rp, s, -s);
                block[i] = static_cast<float>(l + r);
                // The block value is stored before the feedback term is added, so the signal read
                // back is not itself written into the buffer again.
                ctx->feedback_delay_buffers[0].write(i, block[i]);
                block[i] += ctx->feedback_delay_buffers[0].read(i) * ctx->ext_param->value(0);
                // The write position keeps counting across chunks, from 0 to 1023, instead of
                // restarting at each one.
                scope->write(0, static_cast<size_t>(chunk) * 128 + i, {block[i], block[i]});
            }
            scope->write_oversampled(1, 0, 64, block[0]);
            // Called once after the sample loop, with the same 128 frames that were just written
            // and read.
            ctx->advance_feedback(128);
            fb_writer.input()[static_cast<size_t>(chunk)] = block[127];
            fb_writer.publish();
            // Returned buffers are collected before the six sends that may need them. Nothing in
            // this test drains to_monitor or fills recycle, so all 48 sends draw on the buffers
            // the backend started with.
            monitor.check_recycle();
            for (size_t k = 0; k < 6; ++k) monitor.send_signal(k, src, 128);
            zelv::rt_log("[dbg] Created new graph (node count={})", chunk);
        }
        counts = probe.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.text();
    // The reader has not been touched until now, so a true result shows that at least one of the
    // eight publishes arrived.
    EXPECT_TRUE(fb_reader.update());
}

// Every node type, with the settings, inputs and events that take it through its branches: rate
// changes, triggers, mode and key changes, coefficient updates, pattern updates, MIDI.
TEST(AudioPath, EveryNodeTypeProcessesWithoutAllocatingFreeingOrLocking) {
    // Trackers and engine are declared before the rigs, so they are destroyed after the nodes that
    // hold backends taken from them.
    std::vector<std::unique_ptr<zelv::Tracker>> trackers;
    auto engine = sorvix::jit::CodeEngine::new_stdlib();
    std::vector<zelv::NodeRig> rigs;
    auto params = std::make_shared<zelv::FakeExternalParams>();
    std::vector<float> wav = {44100.0f};
    for (int i = 0; i < 2000; ++i) wav.push_back(std::sin(0.01f * static_cast<float>(i)));
    const auto sample = std::make_shared<const std::vector<float>>(wav);
    for (zelv::NodeId id : zelv::node_type_list()) {
        // This reference is good only for the current iteration, because a later emplace_back may
        // reallocate the vector and move the rigs.
        zelv::NodeRig& rig = rigs.emplace_back(id);
        rig.ectx().ext_param = params;
        if (auto* t = rig.node().get_if<zelv::node::TSeq>()) {
            auto& tr = trackers.emplace_back(std::make_unique<zelv::Tracker>());
            {
                std::lock_guard lock(tr->data()->mutex);
                tr->data()->data.set_col_gate_type(1);
                tr->data()->data.set_cell_value(2, 1, 0x7A3);
            }
            t->set_backend(tr->get_backend());
            while (tr->send_one_update()) {
            }
        }
        if (id.type() == zelv::NodeType::Sampl) {
            rig.set_atom("sample", zelv::SAtom::audio("s.wav", sample)).set_setting("dclick", 1);
        }
        if (auto* c = rig.node().get_if<zelv::node::Code>()) {
            c->set_backend(engine.get_backend());
            rig.set_sample_rate(44100.0f);
        }
        for (const auto& s : zelv::node_type_def(id.type()).inputs) {
            // A square wave with a period of 32 samples: 0.7 for sixteen, then 0.1 for sixteen.
            // Within one block it rises again at 32, 64 and 96, which gives edge-driven inputs
            // several triggers.
            for (size_t i = 0; i < 128; ++i) rig.input(s.name)[i] = (i % 32) < 16 ? 0.7f : 0.1f;
        }
        for (size_t k = 0; k < zelv::node_type_def(id.type()).inputs.size(); ++k) {
            // Marks the odd-numbered inputs as connected and leaves the even ones unconnected, so
            // four inputs give the mask 0b1010. The 64-bit operand keeps the shift valid for k up
            // to 63.
            rig.ports().in_connected |= uint64_t{k % 2} << k;
        }
        rig.ports().out_connected = 0b101;
    }
    // Two functions wait for the Code node: it installs both and hands the first one back.
    using namespace sorvix::jit::testing;
    // Both uploads happen before the thread exists, so a failing ASSERT can return from the test
    // without leaving a joinable thread behind.
    ASSERT_TRUE(engine.upload(call("phase", 1, lit(220), lit(0))));
    ASSERT_TRUE(engine.upload(bin(sorvix::jit::ASTBinOp::Mul, var("in1"), lit(0.5))));
    testkit::RtCounts counts;
    std::thread audio([&] {
        testkit::RtProbe probe;
        for (size_t chunk = 0; chunk < 6; ++chunk) {
            for (zelv::NodeRig& rig : rigs) {
                // Changes the rate halfway through the run and under the probe, so a node that
                // reallocates on a rate change would be caught.
                if (chunk == 3) rig.set_sample_rate(48000.0f);
                for (const auto& s : zelv::node_type_def(rig.id().type()).settings) {
                    if (s.ui == zelv::AtomUi::Mode) {
                        // Steps through the modes and wraps after s.max. With s.max = 2 the six
                        // chunks select 0, 1, 2, 0, 1, 2.
                        rig.set_setting(s.name, static_cast<int64_t>(chunk) % (s.max + 1));
                    } else if (s.ui == zelv::AtomUi::Keys) {
                        rig.set_setting(s.name, chunk % 2 == 0 ? 0x2b5 : 0x0f0);
                    }
                }
                auto& ectx = rig.ectx();
                ectx.midi_notes.clear();
                ectx.midi_ccs.clear();
                (void)ectx.midi_notes.push(zelv::ZvTimedEvent::note_on(chunk, 0, 60, 0.5f));
                (void)ectx.midi_notes.push(zelv::ZvTimedEvent::note_off(40, 0, 60));
                (void)ectx.midi_ccs.push(zelv::ZvTimedEvent::cc(3, 0, 0, 0.5f));
                // Even chunks run a full block, while chunks 1, 3 and 5 run 21, 61 and 101 frames.
                // The note-off at 40 thus lies beyond the end of the block in chunk 1.
                rig.run(chunk % 2 == 0 ? 128 : 1 + chunk * 20);
                ectx.advance_feedback(128);
            }
        }
        counts = probe.counts();
    });
    audio.join();
    // Functions handed back by the Code node are collected here on the test thread, after the
    // audio thread has ended.
    engine.query_returns();
    EXPECT_TRUE(counts.clean()) << counts.text();
}

}  // namespace
