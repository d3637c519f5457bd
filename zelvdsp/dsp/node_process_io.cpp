// Block processing of the nodes where the graph meets the outside: MidiP, MidiCC, ExtA .. ExtF,
// Out, FbWr, FbRd, Scope and Test.
#include <algorithm>
#include <cmath>

#include "common/sat_cast.h"
#include "zelvdsp/dsp/node_block.h"

namespace zelv::node {

namespace {

// FbWr and FbRd both look up their buffer here; equal instance numbers lead to the same buffer,
// which is what makes them a pair.
FeedbackBuffer& feedback_buffer(const NodeBlock& b, uint8_t instance) {
    auto& bufs = b.ectx.feedback_delay_buffers;
    if (instance >= bufs.size()) contract_broken("feedback buffer missing for the instance");
    return bufs[instance];
}

}  // namespace

// The value moves towards the target at a constant rate, and slew_ms is the time for a change of
// 1.0. At 44.1 kHz and 50 ms a step is 0.0227 / 50 = 0.00045, so going from 0 to 1 takes 2205
// frames.
float SlewLimiter::next(float target, float slew_ms) {
    // Below 0.11 ms the value jumps at once.
    if (slew_ms < 0.11f) {
        value = target;
    } else {
        const float d = ms_per_sample / slew_ms;
        value = clampf(target, value - d, value + d);
    }
    return value;
}

// Each frame first applies the gate change left pending by the one before, then takes the events
// due, then forms the gate for its mode. The gate, pending change, note and velocity are members,
// so a held note lasts across blocks.
void MidiP::process(const NodeBlock& b) {
    enum class Mark : uint8_t { None, Retrigger, Released };
    // The mask wraps the setting into the 16 channels: 16 becomes 0.
    const auto chan = static_cast<uint8_t>(b.setting(0) & 0xf);
    const int64_t gmode = b.setting(1);
    const auto det = b.in(0);
    const auto glen = b.in(1);
    const RangeMap gd = b.range(1);
    const auto freq_out = b.out(0);
    const auto gate_out = b.out(1);
    const auto vel_out = b.out(2);
    MidiEventPointer events(b.ectx.midi_notes.events());
    // The gate length follows only a change of its input, and only its mode reads it.
    Memo glen_of([gd](float x) { return gd.sixth_power(x); });
    // The note's pitch follows only a note-on.
    auto pitch_of = [](uint8_t nt) {
        // Note 69 is 0 and an octave is 0.1, so note 81 gives 12 / 120 = 0.1 and note 60 gives
        // -0.075.
        return static_cast<float>(static_cast<int>(nt) - 69) / 120.0f;
    };
    float pitch = pitch_of(note);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        // Pending changes count from the next frame on. A note-off at frame 50 leaves the gate
        // open in that frame and closes it at 51, even if the block ends in between.
        if (pending == 1) gate = true;
        if (pending == -1) gate = false;
        pending = 0;
        Mark mark = Mark::None;
        while (events.due(i)) {
            // The event is taken off before the channel is tested, so skipping a foreign one still
            // moves the loop on.
            const auto ev = events.next_at(i);
            if (const auto* on = std::get_if<ZvMidiEvent::NoteOn>(&ev->v)) {
                if (on->channel != chan) continue;
                // A note during a held gate drops the gate for one frame.
                if (gate) {
                    // This overwrites a release pending from the same frame, so a note-off
                    // followed by a note-on while the gate is open ends with the new note held.
                    pending = 1;
                    gate = false;
                    mark = Mark::Retrigger;
                } else {
                    gate = true;
                }
                trig.trigger();
                gate_len.trigger();
                note = on->note;
                vel = on->velocity;
                pitch = pitch_of(note);
            } else if (const auto* off = std::get_if<ZvMidiEvent::NoteOff>(&ev->v)) {
                // The newest note owns the gate; releasing an older one changes nothing.
                if (off->channel != chan || off->note != note) continue;
                pending = -1;
                mark = Mark::Released;
            }
        }
        float g;
        if (gmode == 1) {
            g = trig.next();
        } else if (gmode == 2) {
            if (mark == Mark::Retrigger) {
                // The length generator is not stepped in the gap frame, so the new gate starts at
                // its full length one frame later.
                g = 0.0f;
                gate = false;
            } else {
                g = gate_len.next(glen_of(glen[i]));
                // The gate follows the generated length here, so a later note can tell whether it
                // interrupts an open gate. A note-off does not shorten the output.
                gate = g == 1.0f;
            }
        } else {
            g = gate ? 1.0f : 0.0f;
        }
        gate_out[i] = g;
        freq_out[i] = pitch + det[i];
        vel_out[i] = vel;
    }
    b.set_led(b.last(1));
}

// Matching events set target values, and the limiters glide towards them frame by frame. Targets
// and glides both outlast the block.
void MidiCC::process(const NodeBlock& b) {
    const auto chan = static_cast<uint8_t>(b.setting(0) & 0xf);
    const uint8_t ccs[3] = {static_cast<uint8_t>(b.setting(1) & 0x7f),
                            static_cast<uint8_t>(b.setting(2) & 0x7f),
                            static_cast<uint8_t>(b.setting(3) & 0x7f)};
    const auto slew_in = b.in(0);
    const RangeMap sd = b.range(0);
    const std::span<float> sig[3] = {b.out(0), b.out(1), b.out(2)};
    bool arrived = false;
    MidiEventPointer events(b.ectx.midi_ccs.events());
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float m = sd.quadratic(slew_in[i]);
        while (events.due(i)) {
            const auto ev = events.next_at(i);
            const auto* cc = std::get_if<ZvMidiEvent::CC>(&ev->v);
            if (cc == nullptr || cc->channel != chan) continue;
            // With two equal settings the first one wins.
            for (size_t k = 0; k < 3; ++k) {
                if (cc->cc == ccs[k]) {
                    values[k] = cc->value;
                    arrived = true;
                    break;
                }
            }
        }
        // The limiters advance in frames without events too; otherwise a glide would stop until
        // the next controller message.
        for (size_t k = 0; k < 3; ++k) sig[k][i] = slew[k].next(values[k], m);
    }
    // The light is on for a block in which one of the chosen controllers arrived on the channel.
    b.set_led(arrived ? 1.0f : 0.0f);
}

template <NodeType T>
void Ext<T>::process(const NodeBlock& b) {
    const ExternalParams* ext = b.ectx.ext_param.get();
    if (ext == nullptr) {
        // Without the host's parameters there is nothing to follow.
        b.silence_outputs();
        b.set_led(0.0f);
        return;
    }
    // ExtA reads A1 .. A3, ExtB B1 .. B3, and so on.
    static_assert(static_cast<size_t>(NodeType::ExtF) - static_cast<size_t>(NodeType::ExtA) == 5);
    // ExtC is two places after ExtA, so it starts at parameter 6 and reads 6, 7 and 8. This needs
    // the six types to stay neighbours in the enum.
    constexpr size_t first = 3 * (static_cast<size_t>(T) - static_cast<size_t>(NodeType::ExtA));
    static_assert(first + 3 <= ExternalParams::kCount);
    // The parameters are read once per block; the limiters smooth the steps this makes between
    // blocks.
    const float p[3] = {ext->value(first), ext->value(first + 1), ext->value(first + 2)};
    const auto slew_in = b.in(0);
    const RangeMap sd = b.range(0);
    const std::span<const float> atv[3] = {b.in(1), b.in(2), b.in(3)};
    const std::span<float> sig[3] = {b.out(0), b.out(1), b.out(2)};
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float m = sd.quadratic(slew_in[i]);
        // The attenuverter acts after the limiter, so turning it is heard at once whatever the
        // slew time.
        for (size_t k = 0; k < 3; ++k) sig[k][i] = atv[k][i] * slew[k].next(p[k], m);
    }
    b.set_led(b.last(0));
}

// The template's body is visible in this source file alone, so the types used elsewhere have to be
// instantiated here.
template struct Ext<NodeType::ExtA>;
template struct Ext<NodeType::ExtB>;
template struct Ext<NodeType::ExtC>;
template struct Ext<NodeType::ExtD>;
template struct Ext<NodeType::ExtE>;
template struct Ext<NodeType::ExtF>;

void Out::process(const NodeBlock& b) {
    const auto& out = b.io.output;
    // Both lengths are checked before the first write, because the loops below use raw pointers.
    if (out[0].size() < b.n || out[1].size() < b.n) {
        contract_broken("Out: host output channels shorter than the block");
    }
    const bool mono = b.setting(0) >= 1;
    const auto ch1 = b.in(0);
    const auto ch2 = mono ? ch1 : b.in(1);
    const auto gain = b.in(2);
    const RangeMap gd = b.range(2);
    float* const left = out[0].data();
    float* const right = out[1].data();
    if (b.constant(2)) {
        // A gain that holds for the block is mapped once.
        const float g = gd.linear(gain[0]);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            // Samples are assigned, not added, so whatever the host's buffer held before is
            // replaced.
            left[i] = ch1[i] * g;
            right[i] = ch2[i] * g;
        }
        // The light shows channel 1 before the gain. Reading the last frame needs a block of at
        // least one.
        b.set_led(ch1[b.n - 1]);
        return;
    }
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float g = gd.linear(gain[i]);
        left[i] = ch1[i] * g;
        right[i] = ch2[i] * g;
    }
    b.set_led(ch1[b.n - 1]);
}

void FbWr::process(const NodeBlock& b) {
    FeedbackBuffer& buf = feedback_buffer(b, instance);
    const auto inp = b.in(0);
    // Frames count from the start of the block, here and in FbRd. Neither node moves the buffer
    // on, so that has to happen between blocks.
    for (size_t i = 0, n = b.n; i < n; ++i) buf.write(i, inp[i]);
    b.set_led(inp[b.n - 1]);
}

void FbRd::process(const NodeBlock& b) {
    const FeedbackBuffer& buf = feedback_buffer(b, instance);
    const auto atv = b.in(0);
    const auto sig = b.out(0);
    for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = buf.read(i) * atv[i];
    b.set_led(b.last(0));
}

// The view is drawn from left to right. Once full it stays until a restart, at once without a
// trigger source, otherwise when the trigger fires.
void Scope::process(const NodeBlock& b) {
    constexpr size_t kLen = ScopeHandle::kLen;
    constexpr float kFar = 99999.0f;
    ScopeHandle& h = *handle;
    Accumulators& a = *acc;
    const std::span<const float> in[3] = {b.in(0), b.in(1), b.in(2)};
    h.set_active_from_mask(b.ports.in_connected & 0x7);
    const RangeMap gd = b.range(9);
    for (size_t k = 0; k < 3; ++k) {
        // Offsets and gains are taken from frame 0, once per block.
        h.set_offs_gain(k, b.in(6 + k)[0], gd.quadratic(b.in(9 + k)[0]));
    }
    const RangeMap td = b.range(3);
    const float view_ms = clampf(td.sixth_power(b.in(3)[0]), 0.1f, 300000.0f);
    // At 44.1 kHz, 2.58 ms are 113.8 samples, or 0.22 per pixel, and 116.1 ms give 10 per pixel.
    // The value picks one of the two drawing methods below.
    const float samples_per_pixel = samples_per_ms * view_ms / static_cast<float>(kLen);
    const float thrsh = b.in(5)[0];
    trigger.set_threshold(thrsh, thrsh + 0.0001f);
    const int64_t tsrc = b.setting(0);
    h.set_threshold(tsrc != 0 ? std::optional<float>(thrsh) : std::nullopt);
    const auto src = tsrc == 2 ? b.in(4) : in[0];
    auto reset_acc = [&a] {
        for (size_t k = 0; k < 3; ++k) {
            // The start values lie far outside on the wrong side, so the first sample replaces
            // both the maximum and the minimum.
            a[2 * k] = -kFar;
            a[2 * k + 1] = kFar;
        }
    };

    if (samples_per_pixel < 1.0f) {
        // Fewer samples than pixels: every sample covers several pixels.
        const size_t copies =
            std::min(zv::sat_cast<size_t>(std::floor(1.0f / samples_per_pixel)), kLen);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (write_pos < kLen) {
                for (size_t k = 0; k < 3; ++k) h.write_oversampled(k, write_pos, copies, in[k][i]);
                write_pos += copies;
                // The sample that fills the view goes on to the trigger test. Earlier ones skip
                // it, so edges during drawing do not restart the view.
                if (write_pos < kLen) continue;
            }
            const bool fired = trigger.check_trigger(src[i]);
            if (tsrc == 0 || fired) {
                time_acc = 0.0f;
                // Drawing starts with the following sample; the one that fired the trigger is not
                // shown.
                write_pos = 0;
            }
        }
    } else {
        const float ms_per_pixel = view_ms / static_cast<float>(kLen);
        const float ms_per_sample = 1.0f / samples_per_ms;
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (write_pos < kLen) {
                for (size_t k = 0; k < 3; ++k) {
                    // Keeping both extremes lets a peak of a single sample stay visible in a pixel
                    // that covers many.
                    a[2 * k] = maxf(a[2 * k], in[k][i]);
                    a[2 * k + 1] = minf(a[2 * k + 1], in[k][i]);
                }
                if (time_acc >= ms_per_pixel) {
                    for (size_t k = 0; k < 3; ++k) h.write(k, write_pos, {a[2 * k], a[2 * k + 1]});
                    reset_acc();
                    write_pos += 1;
                    // The excess time is carried over so that pixel widths do not drift. At 10
                    // samples per pixel the first pixel takes 11 samples and the following ones
                    // 10.
                    time_acc = time_acc - ms_per_pixel + ms_per_sample;
                } else {
                    time_acc += ms_per_sample;
                }
                if (write_pos < kLen) continue;
            }
            const bool fired = trigger.check_trigger(src[i]);
            if (tsrc != 0 && fired) {
                reset_acc();
                // A triggered view starts its time afresh, so its pixels line up with the trigger.
                // The free-running case below keeps the remainder and runs on evenly.
                time_acc = 0.0f;
                write_pos = 0;
            } else if (tsrc == 0) {
                reset_acc();
                write_pos = 0;
            }
        }
    }
    const size_t last = b.n - 1;
    b.set_led(clampf(in[0][last] + in[1][last] + in[2][last], -1.0f, 1.0f));
}

void Test::process(const NodeBlock& b) {
    // The flag is never cleared here, so a node pulses once however long the atom stays above 0.
    const bool fire = !triggered && b.atom(1).i() > 0;
    if (fire) {
        triggered = true;
        trig.trigger();
    }
    const float p = b.atom(0).f();
    const float out2 = (b.ports.out_connected & 1) != 0 ? 1.0f : 0.0f;
    const float out3 = b.in_connected(0) ? 1.0f : 0.0f;
    // The connection mask is given out as a number: outputs 0 and 1 connected make 3.
    const float outc = static_cast<float>(b.ports.out_connected);
    const auto tsig = b.out(1);
    for (size_t i = 0, n = b.n; i < n; ++i) tsig[i] = trig.next();
    std::ranges::fill(b.out(0), p);
    std::ranges::fill(b.out(2), out2);
    std::ranges::fill(b.out(3), out3);
    std::ranges::fill(b.out(4), 0.0f);
    std::ranges::fill(b.out(5), outc);
}

}  // namespace zelv::node
