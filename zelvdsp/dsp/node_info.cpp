// Builds the NodeInfo of a node type from the catalogue and the node type's static texts.
#include "zelvdsp/dsp/node_info.h"

#include <algorithm>
#include <array>

#include "zelvdsp/dsp/node_table.h"

namespace zelv {

namespace {

// Indexed by node type; Nop's info is built without texts of its own.
constexpr std::array<const NodeTexts*, NODE_TYPE_COUNT> NODE_TEXTS = {
    nullptr,      &ni::Amp,     &ni::Mix3,   &ni::Mux9,  &ni::SMap, &ni::Map,   &ni::Quant,
    &ni::CQnt,    &ni::TSeq,    &ni::Code,   &ni::Sampl, &ni::Sin,  &ni::BOsc,  &ni::VOsc,
    &ni::BowStri, &ni::MidiP,   &ni::MidiCC, &ni::Ext,   &ni::Ext,  &ni::Ext,   &ni::Ext,
    &ni::Ext,     &ni::Ext,     &ni::Out,    &ni::FbWr,  &ni::FbRd, &ni::Scope, &ni::Ad,
    &ni::TsLFO,   &ni::RndWk,   &ni::Delay,  &ni::AllP,  &ni::Comb, &ni::Noise, &ni::RiduRE,
    &ni::SFilter, &ni::BiqFilt, &ni::PVerb,  &ni::Test,
};

// Builds a NodeInfo by joining the catalogue entry of a node type with its record in NODE_TEXTS.
// NodeInfo::from parses a name and hands the id to from_node_id, which turns to nop_info when
// there is no text record. The finished info answers name and help queries by parameter index,
// while its value maps read the catalogue again on each call.
NodeInfo nop_info() {
    NodeInfo info;
    info.help_text = "Nop Help";
    info.desc_text = "Nop Desc";
    info.label = "Nop";
    info.norm_map =
        std::make_shared<const ParamValueMap>(NodeType::Nop, ParamValueMap::Direction::Norm);
    info.denorm_map =
        std::make_shared<const ParamValueMap>(NodeType::Nop, ParamValueMap::Direction::Denorm);
    return info;
}

}  // namespace

float ParamValueMap::operator()(size_t idx, float v) const {
    const NodeTypeDef& def = node_type_def(type_);
    // Setting indices start at inputs.size(), so settings leave here unchanged too.
    if (idx >= def.inputs.size()) return v;
    const ParamId p(def.inputs[idx].name, NodeId(type_), static_cast<uint8_t>(idx));
    return dir_ == Direction::Norm ? p.norm(v) : p.denorm(v);
}

NodeInfo NodeInfo::from_node_id(NodeId id) {
    // An index outside the table is read as entry 0, whose null pointer leads to Nop's info.
    const NodeTexts* texts = NODE_TEXTS[id.type_idx() < NODE_TYPE_COUNT ? id.type_idx() : 0];
    if (!texts) return nop_info();

    const NodeTypeDef& def = node_type_def(id.type());
    NodeInfo info;
    info.id = id;
    for (const InputDef& in : def.inputs) info.in_names.push_back(in.name);
    std::vector<const SettingDef*> settings;
    for (const SettingDef& at : def.settings) settings.push_back(&at);
    // in_name needs index order: SMap's clip (4), mode (3) become mode, clip. Sorting pointers
    // leaves the catalogue untouched.
    std::ranges::sort(settings, {}, &SettingDef::idx);
    for (const SettingDef* at : settings) info.at_names.push_back(at->name);
    info.out_names.assign(def.outputs.begin(), def.outputs.end());
    info.in_helps.assign(texts->in_helps.begin(), texts->in_helps.end());
    info.out_helps.assign(texts->out_helps.begin(), texts->out_helps.end());
    info.help_text = texts->help;
    info.desc_text = texts->desc;
    info.label = def.label;
    info.norm_map =
        std::make_shared<const ParamValueMap>(id.type(), ParamValueMap::Direction::Norm);
    info.denorm_map =
        std::make_shared<const ParamValueMap>(id.type(), ParamValueMap::Direction::Denorm);
    return info;
}

// An unknown name parses to Nop, so it yields Nop's info and no error.
NodeInfo NodeInfo::from(std::string_view name) { return from_node_id(NodeId::from_str(name)); }

std::optional<std::string_view> NodeInfo::in_name(size_t idx) const {
    if (idx < in_names.size()) return in_names[idx];
    // idx is at least in_names.size() here, so the subtraction cannot wrap: SMap's index 4 gives 4
    // - 3 = 1, clip.
    if (idx - in_names.size() < at_names.size()) return at_names[idx - in_names.size()];
    return std::nullopt;
}

std::optional<std::string_view> NodeInfo::in_help(size_t idx) const {
    if (idx < in_helps.size()) return in_helps[idx];
    return std::nullopt;
}

}  // namespace zelv
