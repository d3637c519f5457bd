// The editor-facing description of a node type: port names, help lines, description, long help
// and the per-parameter value maps.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvdsp/dsp/node_id.h"

namespace zelv {

// Normalisation or denormalisation by parameter index: the input's map for a signal input, the
// value unchanged for a setting or an index past the node's parameters.
class ParamValueMap {
public:
    enum class Direction : uint8_t { Norm, Denorm };

    constexpr ParamValueMap(NodeType type, Direction dir) : type_(type), dir_(dir) {}
    float operator()(size_t idx, float v) const;

private:
    NodeType type_;
    Direction dir_;
};

// Copies of a NodeInfo share their maps.
using SharedValueMap = std::shared_ptr<const ParamValueMap>;

// The static texts of one node type; help lines are inputs then settings, in parameter-index
// order.
struct NodeTexts {
    std::string_view desc;
    std::string_view help;
    std::span<const std::string_view> in_helps;
    std::span<const std::string_view> out_helps;
};

struct NodeInfo {
    NodeId id;
    std::vector<std::string_view> in_names;
    std::vector<std::string_view> at_names;  // parameter-index order (SMap: mode, then clip)
    std::vector<std::string_view> out_names;
    std::vector<std::string_view> in_helps;  // in_count + at_count lines
    std::vector<std::string_view> out_helps;
    std::string_view help_text;
    std::string_view desc_text;
    std::string_view label;
    SharedValueMap norm_map;
    SharedValueMap denorm_map;

    static NodeInfo from_node_id(NodeId id);
    // The info of the type with that lower-case name at instance 0; Nop's info for other text.
    static NodeInfo from(std::string_view name);

    // Name and help line of a parameter: signal inputs first, then settings.
    std::optional<std::string_view> in_name(size_t idx) const;
    std::optional<std::string_view> in_help(size_t idx) const;

    std::string_view desc() const { return desc_text; }
    std::string_view help() const { return help_text; }
    size_t in_count() const { return in_names.size(); }
    size_t at_count() const { return at_names.size(); }
    size_t out_count() const { return out_names.size(); }
};

// The static texts of each node type, named after it ("ni::Amp"); the six host-parameter nodes
// share ni::Ext.
namespace ni {
extern const NodeTexts Amp, Mix3, Mux9, SMap, Map, Quant, CQnt, TSeq, Code, Sampl, Sin, BOsc, VOsc,
    BowStri, MidiP, MidiCC, Ext, Out, FbWr, FbRd, Scope, Ad, TsLFO, RndWk, Delay, AllP, Comb, Noise,
    RiduRE, SFilter, BiqFilt, PVerb, Test;
}  // namespace ni

}  // namespace zelv
