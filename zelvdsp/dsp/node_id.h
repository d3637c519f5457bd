// Node identities: the 39 node types of the engine with an instance number, their editor
// categories, and the lookups between port names and port indices.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sorvix_dsp/rand.h"
#include "zelvdsp/dsp/graph_atom_data.h"

namespace zelv {

class ParamId;

// The node types. The order is binding: it indexes every per-type table and dispatch.
enum class NodeType : uint8_t {
    Nop,
    Amp,
    Mix3,
    Mux9,
    SMap,
    Map,
    Quant,
    CQnt,
    TSeq,
    Code,
    Sampl,
    Sin,
    BOsc,
    VOsc,
    BowStri,
    MidiP,
    MidiCC,
    ExtA,
    ExtB,
    ExtC,
    ExtD,
    ExtE,
    ExtF,
    Out,
    FbWr,
    FbRd,
    Scope,
    Ad,
    TsLFO,
    RndWk,
    Delay,
    AllP,
    Comb,
    Noise,
    RiduRE,
    SFilter,
    BiqFilt,
    PVerb,
    Test,
};

inline constexpr size_t NODE_TYPE_COUNT = 39;

// The editor's node categories.
enum class UICategory : uint8_t { None, Osc, Mod, NtoM, Signal, Ctrl, IOUtil };

// A node type with an instance number (Sin 0, Sin 1, ...); Nop, the empty cell, has no instance.
class NodeId {
public:
    constexpr NodeId() = default;
    explicit constexpr NodeId(NodeType type, uint8_t instance = 0)
        : type_(type), instance_(type == NodeType::Nop ? 0 : instance) {}
    static constexpr NodeId nop() { return NodeId(); }

    constexpr NodeType type() const { return type_; }
    constexpr size_t type_idx() const { return static_cast<size_t>(type_); }
    constexpr bool is_nop() const { return type_ == NodeType::Nop; }

    // Lower-case name and label of the type ("bowstri", "BowStri"); the instance plays no part.
    std::string_view name() const;
    std::string_view label() const;
    // The type whose name equals `name` byte for byte, at instance 0; Nop for any other text.
    static NodeId from_str(std::string_view name);
    UICategory ui_category() const;

    constexpr size_t instance() const { return is_nop() ? 0 : instance_; }
    // Only the low 8 bits of `instance` are kept.
    constexpr NodeId to_instance(size_t instance) const {
        return NodeId(type_, static_cast<uint8_t>(instance & 0xffu));
    }
    constexpr bool eq_variant(NodeId other) const { return type_ == other.type_; }

    constexpr bool operator==(const NodeId& o) const {
        return type_ == o.type_ && instance() == o.instance();
    }
    constexpr std::strong_ordering operator<=>(const NodeId& o) const {
        if (auto c = type_ <=> o.type_; c != 0) return c;
        return instance() <=> o.instance();
    }

    // "Nop", or the label, a blank and the instance: "Amp 0".
    std::string to_string() const;
    // "Nop", or the label with the instance in parentheses: "Amp(0)".
    std::string diagnostic() const;

    // Parameter lookups; parameter indices count the signal inputs first, then the settings.
    std::optional<ParamId> inp_param_by_idx(size_t idx) const;
    // By position in the node's setting order (parameter-index order, except SMap: clip, mode).
    std::optional<ParamId> atom_param_by_idx(size_t idx) const;
    std::optional<ParamId> param_by_idx(size_t idx) const;
    // The signal input or setting of that name.
    std::optional<ParamId> inp_param(std::string_view name) const;
    // Input index of the signal input of that name (settings have none).
    std::optional<size_t> inp(std::string_view name) const;
    // Name of the input or setting with that parameter index.
    std::optional<std::string_view> inp_name_by_idx(size_t idx) const;
    std::optional<size_t> out(std::string_view name) const;
    std::optional<std::string_view> out_name_by_idx(size_t idx) const;

    // Whether the type offers a preview curve to the editor (BOsc, VOsc, Ad, TsLFO, Test).
    bool has_graph_fun() const;
    // A new preview curve with fresh state for those types; none for the others. GUI side.
    std::optional<GraphFun> graph_fun() const;

private:
    NodeType type_ = NodeType::Nop;
    uint8_t instance_ = 0;
};

// The 38 node types other than Nop, in type order, each at instance 0.
std::span<const NodeId> node_type_list();

uint8_t default_color_idx(UICategory cat);

// Calls `f` with each node type of the category (instance 0) in listing order, leaving out the
// first `skip` of them.
template <typename F>
void get_node_ids(UICategory cat, size_t skip, F&& f) {
    for (NodeId id : node_type_list()) {
        if (id.ui_category() != cat) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        f(id);
    }
}

// The longest list get_rand_node_id makes: a count from a script must not size an allocation.
inline constexpr size_t kMaxRandNodeIds = 256;

// Exactly `count` node ids at instance 0 for the editor's random patches (at most
// kMaxRandNodeIds of them): at most 100 draws from the node type list, rejecting Nop and, when
// `only_useful`, Out, FbRd and Test; the places left over are Nop.
std::vector<NodeId> get_rand_node_id(size_t count, bool only_useful, sorvix::SplitMix64& rng);
// The same with a generator seeded from the clock.
std::vector<NodeId> get_rand_node_id(size_t count, bool only_useful);

}  // namespace zelv

template <>
struct std::hash<zelv::NodeId> {
    size_t operator()(const zelv::NodeId& id) const noexcept {
        return (id.type_idx() << 8) | id.instance();
    }
};

// ParamId needs the complete NodeId; users of the lookups above get it with this header.
#include "zelvdsp/dsp/param_id.h"
