// The running state of a node (one variant per node type, in NodeId order), the factory that
// makes it on the GUI side, and its block processing on the audio thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "sorvix_dsp/atomic_float.h"
#include "sorvix_dsp/biquad.h"
#include "sorvix_dsp/delay.h"
#include "sorvix_dsp/lfo.h"
#include "sorvix_dsp/oscillators.h"
#include "sorvix_dsp/oversampling.h"
#include "sorvix_dsp/plate_reverb.h"
#include "sorvix_dsp/quantizer.h"
#include "sorvix_dsp/rand.h"
#include "sorvix_dsp/trigger.h"
#include "sorvix_dsp_jit/code_engine.h"
#include "zelvdsp/dsp/node_exec_context.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/proc_buf.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/scope_handle.h"

namespace zelv {

// What the plug-in hands the executor for one chunk. Nodes see the output channels only, and only
// the Out node writes them.
struct AudioIoContext {
    size_t nframes = 0;
    std::array<std::span<float>, 2> output{};
    std::array<std::span<const float>, 2> input{};
};

// Bit k of in_connected: input k is fed by an edge; of out_connected: output k feeds one; of
// out_read: output k feeds an edge or the monitor. A node may leave the frames of an output that
// nobody reads unwritten, except the last frame, which the editor shows; where the engine does
// not say, every output counts as read. Bit k of in_held: input k reads its own parameter buffer
// and no ramp moved it this block, so it holds one value; where the engine does not say, a node
// looks at the samples.
struct NodePortContext {
    uint64_t in_connected = 0;
    uint64_t out_connected = 0;
    uint64_t out_read = ~uint64_t{0};
    uint64_t in_held = 0;
};

// The node slot's two cells the GUI reads: the LED value and the phase value.
struct LedPhaseVals {
    sorvix::AtomicFloat& led;
    sorvix::AtomicFloat& phase;
};

struct NodeBlock;

namespace node {

// A value that moves towards its target by at most the time per sample over the slew time.
struct SlewLimiter {
    float value = 0.0f;
    float ms_per_sample = 1000.0f / 44100.0f;

    void set_sample_rate(float srate) { ms_per_sample = 1000.0f / srate; }
    float next(float target, float slew_ms);
};

struct Nop {
    static constexpr NodeType type = NodeType::Nop;
};

struct Amp {
    static constexpr NodeType type = NodeType::Amp;
    void process(const NodeBlock& b);
};

struct Mix3 {
    static constexpr NodeType type = NodeType::Mix3;
    void process(const NodeBlock& b);
};

struct Mux9 {
    static constexpr NodeType type = NodeType::Mux9;
    sorvix::Trigger t_rst;
    sorvix::Trigger t_up;
    sorvix::Trigger t_down;
    uint8_t idx = 0;
    void process(const NodeBlock& b);
};

struct SMap {
    static constexpr NodeType type = NodeType::SMap;
    void process(const NodeBlock& b);
};

struct Map {
    static constexpr NodeType type = NodeType::Map;
    void process(const NodeBlock& b);
};

struct Quant {
    static constexpr NodeType type = NodeType::Quant;
    std::unique_ptr<sorvix::Quantizer> quant = std::make_unique<sorvix::Quantizer>();
    sorvix::ChangeTrig change;
    void process(const NodeBlock& b);
    void set_sample_rate(float srate) { change.set_sample_rate(srate); }
};

struct CQnt {
    static constexpr NodeType type = NodeType::CQnt;
    std::unique_ptr<sorvix::CtrlPitchQuantizer> quant =
        std::make_unique<sorvix::CtrlPitchQuantizer>();
    sorvix::ChangeTrig change;
    void process(const NodeBlock& b);
    void set_sample_rate(float srate) { change.set_sample_rate(srate); }
};

struct TSeq {
    static constexpr NodeType type = NodeType::TSeq;
    struct Clock {
        sorvix::TriggerPhaseClock clock;
        sorvix::Trigger restart;
    };
    std::unique_ptr<TrackerBackend> backend;
    std::unique_ptr<Clock> clock = std::make_unique<Clock>();

    // GUI side, before the node reaches the audio thread; frees a back end installed before.
    void set_backend(TrackerBackend b) { backend = std::make_unique<TrackerBackend>(std::move(b)); }
    void process(const NodeBlock& b);
};

struct Code {
    static constexpr NodeType type = NodeType::Code;
    std::unique_ptr<sorvix::jit::CodeEngineBackend> backend;

    // GUI side, before the node reaches the audio thread; frees a back end installed before.
    // The sample rate reaches the back end through set_sample_rate.
    void set_backend(sorvix::jit::CodeEngineBackend b) {
        backend = std::make_unique<sorvix::jit::CodeEngineBackend>(std::move(b));
    }
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) {
        if (backend) backend->set_sample_rate(sr);
    }
};

struct Sampl {
    static constexpr NodeType type = NodeType::Sampl;
    double pos = 0.0;
    double srate = 44100.0;
    float last_out = 0.0f;
    float declick = 0.0f;
    sorvix::Trigger trig;
    bool playing = false;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { srate = sr; }
};

struct Sin {
    static constexpr NodeType type = NodeType::Sin;
    float srate = 44100.0f;
    float phase = 0.0f;
    float init_phase = 0.0f;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { srate = sr; }
};

struct BOsc {
    static constexpr NodeType type = NodeType::BOsc;
    sorvix::PolyBlepOscillator osc{0.0f};
    float israte = 1.0f / 44100.0f;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { israte = 1.0f / sr; }
};

struct VOsc {
    static constexpr NodeType type = NodeType::VOsc;
    std::unique_ptr<sorvix::Oversampling> os;
    float israte = 1.0f / (4.0f * 44100.0f);  // the oscillator runs four times oversampled
    sorvix::VPSOscillator osc{0.0f};
    void process(const NodeBlock& b);
    void set_sample_rate(float sr);
};

// The bowed string: a waveguide of two delay lines (nut and bridge side of the bow), a string
// loss filter and six body resonances.
struct BowedString {
    static constexpr size_t kLineLen = 1920000;
    sorvix::DelayBuffer<float> neck{kLineLen};
    sorvix::DelayBuffer<float> bridge{kLineLen};
    float srate = 44100.0f;
    sorvix::FixedOnePole string_filter{0.65f, 0.9f};
    std::array<sorvix::Biquad, 6> body;

    BowedString();
    // The string filter's pole: 0.65 at 44.1 kHz.
    static float string_pole(float srate) { return 0.75f - 0.2f * 22050.0f / srate; }
};

struct BowStri {
    static constexpr NodeType type = NodeType::BowStri;
    std::unique_ptr<BowedString> model = std::make_unique<BowedString>();
    void process(const NodeBlock& b);
    void set_sample_rate(float sr);
};

struct MidiP {
    static constexpr NodeType type = NodeType::MidiP;
    float vel = 0.0f;
    sorvix::TrigSignal trig;
    sorvix::GateSignal gate_len;
    int8_t pending = 0;  // 1 switch the gate on, -1 off, at the next frame
    uint8_t note = 0;
    bool gate = false;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) {
        trig.set_sample_rate(sr);
        gate_len.set_sample_rate(sr);
    }
};

struct MidiCC {
    static constexpr NodeType type = NodeType::MidiCC;
    std::array<float, 3> values{};
    std::array<SlewLimiter, 3> slew{};
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) {
        for (auto& s : slew) s.set_sample_rate(sr);
    }
};

// ExtA .. ExtF: three host parameters each (A1..A3 up to F1..F3).
template <NodeType T>
struct Ext {
    static constexpr NodeType type = T;
    std::array<SlewLimiter, 3> slew{};
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) {
        for (auto& s : slew) s.set_sample_rate(sr);
    }
};
using ExtA = Ext<NodeType::ExtA>;
using ExtB = Ext<NodeType::ExtB>;
using ExtC = Ext<NodeType::ExtC>;
using ExtD = Ext<NodeType::ExtD>;
using ExtE = Ext<NodeType::ExtE>;
using ExtF = Ext<NodeType::ExtF>;

struct Out {
    static constexpr NodeType type = NodeType::Out;
    void process(const NodeBlock& b);
};

// Instance k of FbWr and FbRd uses feedback buffer k.
struct FbWr {
    static constexpr NodeType type = NodeType::FbWr;
    uint8_t instance = 0;
    void process(const NodeBlock& b);
};

struct FbRd {
    static constexpr NodeType type = NodeType::FbRd;
    uint8_t instance = 0;
    void process(const NodeBlock& b);
};

struct Scope {
    static constexpr NodeType type = NodeType::Scope;
    // Per input the maximum and minimum since the last pixel: max1, min1, max2, min2, max3, min3.
    using Accumulators = std::array<float, 6>;
    std::shared_ptr<ScopeHandle> handle = ScopeHandle::new_shared();
    size_t write_pos = 0;
    std::unique_ptr<Accumulators> acc = std::make_unique<Accumulators>();
    float time_acc = 0.0f;  // ms towards the next pixel
    float samples_per_ms = 44.1f;
    sorvix::CustomTrigger trigger{0.0f, 0.0001f};

    // GUI side: the configurator hands in the handle the editor draws from.
    void set_handle(std::shared_ptr<ScopeHandle> h) { handle = std::move(h); }
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { samples_per_ms = sr / 1000.0f; }
};

struct Ad {
    static constexpr NodeType type = NodeType::Ad;
    enum Stage : uint8_t { Idle, Attack, Decay };
    double inc = 0.0;
    double samples_per_ms = 44.1;
    double value = 0.0;
    float stage_time = -1.0f;  // -1 forces a new increment
    sorvix::TrigSignal eoet;
    uint8_t stage = Idle;
    sorvix::Trigger trig;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) {
        samples_per_ms = static_cast<double>(sr) / 1000.0;
        eoet.set_sample_rate(sr);
    }
};

struct TsLFO {
    static constexpr NodeType type = NodeType::TsLFO;
    std::unique_ptr<sorvix::TriSawLFO> lfo = std::make_unique<sorvix::TriSawLFO>();
    sorvix::Trigger trig;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { lfo->set_sample_rate(sr); }
};

struct RndWk {
    static constexpr NodeType type = NodeType::RndWk;
    sorvix::Rng rng;
    double current = 0.0;
    double ms_per_sample = 1000.0 / 44100.0;
    double target = 0.0;
    sorvix::Trigger trig;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { ms_per_sample = 1000.0 / static_cast<double>(sr); }
};

struct Delay {
    static constexpr NodeType type = NodeType::Delay;
    std::unique_ptr<sorvix::DelayBuffer<float>> line =
        std::make_unique<sorvix::DelayBuffer<float>>(1920000);
    sorvix::TriggerSampleClock clock;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { line->set_sample_rate(sr); }
};

struct AllP {
    static constexpr NodeType type = NodeType::AllP;
    std::unique_ptr<sorvix::AllPass> allpass = std::make_unique<sorvix::AllPass>(384000);
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { allpass->set_sample_rate(sr); }
};

struct Comb {
    static constexpr NodeType type = NodeType::Comb;
    std::unique_ptr<sorvix::Comb> comb = std::make_unique<sorvix::Comb>();
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { comb->set_sample_rate(sr); }
};

struct Noise {
    static constexpr NodeType type = NodeType::Noise;
    sorvix::Rng rng;
    void process(const NodeBlock& b);
};

struct RiduRE {
    static constexpr NodeType type = NodeType::RiduRE;
    float israte = 1.0f / 44100.0f;
    float phase = 0.0f;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { israte = 1.0f / sr; }
};

struct SFilter {
    static constexpr NodeType type = NodeType::SFilter;
    float israte = 1.0f / 44100.0f;
    std::array<float, 8> m{};
    uint8_t last_type = 255;  // no type: the first block starts from cleared memories
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { israte = 1.0f / sr; }
};

struct BiqFilt {
    static constexpr NodeType type = NodeType::BiqFilt;
    std::unique_ptr<std::array<sorvix::Biquad, 4>> stages =
        std::make_unique<std::array<sorvix::Biquad, 4>>();
    float srate = 44100.0f;
    float last_fc = -2.0f;
    float last_q = -2.0f;
    float last_gain = -2.0f;
    uint8_t last_type = 99;  // no type: the first block computes coefficients
    void process(const NodeBlock& b);
    void set_sample_rate(float sr);
};

struct PVerb {
    static constexpr NodeType type = NodeType::PVerb;
    std::unique_ptr<sorvix::DattorroReverb> reverb = std::make_unique<sorvix::DattorroReverb>();
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { reverb->set_sample_rate(sr); }
};

struct Test {
    static constexpr NodeType type = NodeType::Test;
    sorvix::TrigSignal trig;
    bool triggered = false;
    void process(const NodeBlock& b);
    void set_sample_rate(float sr) { trig.set_sample_rate(sr); }
};

}  // namespace node

// One of the state types above: each names its node type.
template <typename S>
concept NodeState = requires {
    { std::remove_cvref_t<S>::type } -> std::convertible_to<NodeType>;
};

class Node {
public:
    using State =
        std::variant<node::Nop, node::Amp, node::Mix3, node::Mux9, node::SMap, node::Map,
                     node::Quant, node::CQnt, node::TSeq, node::Code, node::Sampl, node::Sin,
                     node::BOsc, node::VOsc, node::BowStri, node::MidiP, node::MidiCC, node::ExtA,
                     node::ExtB, node::ExtC, node::ExtD, node::ExtE, node::ExtF, node::Out,
                     node::FbWr, node::FbRd, node::Scope, node::Ad, node::TsLFO, node::RndWk,
                     node::Delay, node::AllP, node::Comb, node::Noise, node::RiduRE, node::SFilter,
                     node::BiqFilt, node::PVerb, node::Test>;

    // The empty state of an unused node slot.
    Node() = default;
    template <NodeState S>
    explicit Node(S&& state) : state_(std::forward<S>(state)) {}

    NodeType type() const { return static_cast<NodeType>(state_.index()); }
    bool is_nop() const { return type() == NodeType::Nop; }
    NodeId to_id(uint8_t instance) const { return NodeId(type(), instance); }

    // Audio thread: before the node's first block, and whenever the engine's rate changes.
    void set_sample_rate(float srate);

    // Renders one block of 1..128 frames. The slices hold (at least) the node type's inputs,
    // settings and outputs in catalogue order; a longer block or shorter slices stop the
    // program. Never allocates, frees, locks or waits.
    void process(size_t nframes, const AudioIoContext& ctx, NodeExecContext& ectx,
                 NodePortContext nctx, std::span<const SAtom> atoms,
                 std::span<const ProcBuf> inputs, std::span<ProcBuf> outputs, LedPhaseVals led);

    // The state when the node is of that type; null otherwise.
    template <typename S>
    S* get_if() {
        return std::get_if<S>(&state_);
    }
    template <typename S>
    const S* get_if() const {
        return std::get_if<S>(&state_);
    }

private:
    State state_;
};

// Each variant sits at its node type's index; moving a node moves a few words.
static_assert(std::variant_size_v<Node::State> == NODE_TYPE_COUNT);
static_assert(sizeof(Node) <= 64);
static_assert(std::is_nothrow_move_constructible_v<Node> &&
              std::is_nothrow_move_assignable_v<Node>);

// The initial state of node_id's type with its NodeInfo; none for Nop. GUI side: the large
// states are allocated here. The instance number enters only the initial phases of Sin, BOsc and
// VOsc, the seeds of Noise and RndWk and the feedback buffer of FbWr and FbRd.
std::optional<std::pair<NodeInfo, Node>> node_factory(NodeId node_id);

}  // namespace zelv
