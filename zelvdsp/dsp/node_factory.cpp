// The initial state of every node type, made on the GUI side: all delay lines, filter banks and
// tables a node needs are allocated here, so the audio thread never allocates for a node.
#include <utility>

#include "sorvix_dsp/rand.h"
#include "zelvdsp/dsp/node.h"

namespace zelv {

namespace {

// Oscillators of one type start out of phase: the first three instances at fixed phases, the
// others at a random one, drawn from this thread's generator.
float initial_phase(NodeId id) {
    switch (id.instance()) {
        case 0: return 0.0f;
        case 1: return 0.05f;
        case 2: return 0.1f;
        default: return 0.25f * sorvix::with_global_rng([](sorvix::Rng& r) { return r.next(); });
    }
}

// Per-instance generators have fixed seeds, so a patch sounds the same on every run.
sorvix::Rng seeded_rng(NodeId id, uint64_t mul, uint64_t add) {
    sorvix::Rng rng;
    rng.seed(static_cast<uint64_t>(id.instance()) * mul + add);
    return rng;
}

Node make_state(NodeId id) {
    using T = NodeType;
    const auto inst = static_cast<uint8_t>(id.instance());
    switch (id.type()) {
        case T::Nop: return Node();
        case T::Amp: return Node(node::Amp{});
        case T::Mix3: return Node(node::Mix3{});
        case T::Mux9: return Node(node::Mux9{});
        case T::SMap: return Node(node::SMap{});
        case T::Map: return Node(node::Map{});
        case T::Quant: return Node(node::Quant{});
        case T::CQnt: return Node(node::CQnt{});
        case T::TSeq: return Node(node::TSeq{});
        case T::Code: return Node(node::Code{});
        case T::Sampl: return Node(node::Sampl{});
        case T::Sin: {
            node::Sin s;
            s.init_phase = initial_phase(id);
            s.phase = s.init_phase;
            return Node(std::move(s));
        }
        case T::BOsc: {
            node::BOsc s;
            s.osc = sorvix::PolyBlepOscillator(initial_phase(id));
            return Node(std::move(s));
        }
        case T::VOsc: {
            node::VOsc s;
            s.os = std::make_unique<sorvix::Oversampling>();
            s.os->set_sample_rate(44100.0f);
            s.osc = sorvix::VPSOscillator(initial_phase(id));
            return Node(std::move(s));
        }
        case T::BowStri: return Node(node::BowStri{});
        case T::MidiP: return Node(node::MidiP{});
        case T::MidiCC: return Node(node::MidiCC{});
        case T::ExtA: return Node(node::ExtA{});
        case T::ExtB: return Node(node::ExtB{});
        case T::ExtC: return Node(node::ExtC{});
        case T::ExtD: return Node(node::ExtD{});
        case T::ExtE: return Node(node::ExtE{});
        case T::ExtF: return Node(node::ExtF{});
        case T::Out: return Node(node::Out{});
        case T::FbWr: return Node(node::FbWr{inst});
        case T::FbRd: return Node(node::FbRd{inst});
        case T::Scope: return Node(node::Scope{});
        case T::Ad: return Node(node::Ad{});
        case T::TsLFO: return Node(node::TsLFO{});
        case T::RndWk: {
            node::RndWk s;
            s.rng = seeded_rng(id, 0x262829u, 0x193a67f4a8ccff92u);
            return Node(std::move(s));
        }
        case T::Delay: return Node(node::Delay{});
        case T::AllP: return Node(node::AllP{});
        case T::Comb: return Node(node::Comb{});
        case T::Noise: return Node(node::Noise{seeded_rng(id, 0x131415u, 0x193a67f4a8b9eb7eu)});
        case T::RiduRE: return Node(node::RiduRE{});
        case T::SFilter: return Node(node::SFilter{});
        case T::BiqFilt: return Node(node::BiqFilt{});
        case T::PVerb: return Node(node::PVerb{});
        case T::Test: return Node(node::Test{});
    }
    return Node();
}

}  // namespace

std::optional<std::pair<NodeInfo, Node>> node_factory(NodeId node_id) {
    if (node_id.is_nop()) return std::nullopt;
    return std::pair<NodeInfo, Node>(NodeInfo::from_node_id(node_id), make_state(node_id));
}

}  // namespace zelv
