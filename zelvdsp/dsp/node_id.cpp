// Node identities and the port lookups over the node catalogue.
#include "zelvdsp/dsp/node_id.h"

#include <algorithm>
#include <array>

#include "zelvdsp/dsp/node_table.h"

namespace zelv {

namespace {

const NodeTypeDef& type_def(NodeId id) { return node_type_def(id.type()); }

// List index i holds type i + 1, which leaves out Nop, type 0: index 0 is Amp and index 37 is
// Test.
constexpr std::array<NodeId, NODE_TYPE_COUNT - 1> make_type_list() {
    std::array<NodeId, NODE_TYPE_COUNT - 1> list{};
    for (size_t i = 0; i < list.size(); ++i) list[i] = NodeId(static_cast<NodeType>(i + 1), 0);
    return list;
}

constexpr std::array<NodeId, NODE_TYPE_COUNT - 1> NODE_TYPE_LIST = make_type_list();

// The setting with parameter index `idx`, wherever it stands in the setting order.
const SettingDef* setting_by_param_idx(const NodeTypeDef& s, size_t idx) {
    // Compares the stored idx instead of using it as a subscript, because a setting's place in the
    // list need not follow its parameter index. Null means the index belongs to a signal input or
    // to nothing.
    for (const SettingDef& at : s.settings)
        if (at.idx == idx) return &at;
    return nullptr;
}

}  // namespace

std::string_view NodeId::name() const { return type_def(*this).name; }

std::string_view NodeId::label() const { return type_def(*this).label; }

NodeId NodeId::from_str(std::string_view name) {
    // Nop is not in the list, so its own name also ends at the fallback below, with the same
    // result.
    for (NodeId id : NODE_TYPE_LIST)
        if (id.name() == name) return id;
    return NodeId();
}

UICategory NodeId::ui_category() const { return type_def(*this).category; }

std::string NodeId::to_string() const {
    if (is_nop()) return "Nop";
    std::string s(label());
    s += ' ';
    s += std::to_string(instance());
    return s;
}

std::string NodeId::diagnostic() const {
    if (is_nop()) return "Nop";
    std::string s(label());
    s += '(';
    s += std::to_string(instance());
    s += ')';
    return s;
}

std::optional<ParamId> NodeId::inp_param_by_idx(size_t idx) const {
    const auto& inputs = type_def(*this).inputs;
    // The range check comes before the narrowing to 8 bits; otherwise an index of 256 would turn
    // into 0 and find the first input.
    if (idx >= inputs.size()) return std::nullopt;
    return ParamId(inputs[idx].name, *this, static_cast<uint8_t>(idx));
}

std::optional<ParamId> NodeId::atom_param_by_idx(size_t idx) const {
    const auto& settings = type_def(*this).settings;
    if (idx >= settings.size()) return std::nullopt;
    // idx is a position in the setting list, but the id carries the setting's parameter index. For
    // SMap, position 0 is clip, whose parameter index is higher than that of mode at position 1.
    return ParamId(settings[idx].name, *this, settings[idx].idx);
}

std::optional<ParamId> NodeId::param_by_idx(size_t idx) const {
    if (auto p = inp_param_by_idx(idx)) return p;
    // The index is passed on without subtracting the number of inputs, since a setting's idx
    // already counts them.
    if (const SettingDef* at = setting_by_param_idx(type_def(*this), idx))
        return ParamId(at->name, *this, at->idx);
    return std::nullopt;
}

// Signal inputs are searched before settings, so an input would win if both had the name. The id
// is built from the table's name rather than the argument, so it does not depend on how long the
// caller's text lives.
std::optional<ParamId> NodeId::inp_param(std::string_view name) const {
    const NodeTypeDef& s = type_def(*this);
    for (size_t i = 0; i < s.inputs.size(); ++i)
        if (s.inputs[i].name == name)
            return ParamId(s.inputs[i].name, *this, static_cast<uint8_t>(i));
    for (const SettingDef& at : s.settings)
        if (at.name == name) return ParamId(at.name, *this, at.idx);
    return std::nullopt;
}

std::optional<size_t> NodeId::inp(std::string_view name) const {
    const auto& inputs = type_def(*this).inputs;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == name) return i;
    return std::nullopt;
}

std::optional<std::string_view> NodeId::inp_name_by_idx(size_t idx) const {
    if (auto p = param_by_idx(idx)) return p->name();
    return std::nullopt;
}

std::optional<size_t> NodeId::out(std::string_view name) const {
    const auto& outputs = type_def(*this).outputs;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == name) return i;
    return std::nullopt;
}

std::optional<std::string_view> NodeId::out_name_by_idx(size_t idx) const {
    const auto& outputs = type_def(*this).outputs;
    if (idx >= outputs.size()) return std::nullopt;
    return outputs[idx];
}

bool NodeId::has_graph_fun() const { return type_def(*this).has_graph_fun; }

// The list has static storage, so the span stays valid however long a caller keeps it.
std::span<const NodeId> node_type_list() { return NODE_TYPE_LIST; }

uint8_t default_color_idx(UICategory cat) {
    // There is no default case, so a compiler can warn when a new category lacks a colour. The
    // return after the switch gives a value outside the enum the colour of None.
    switch (cat) {
        case UICategory::None: return 17;
        case UICategory::Osc: return 0;
        case UICategory::Mod: return 7;
        case UICategory::NtoM: return 4;
        case UICategory::Signal: return 2;
        case UICategory::Ctrl: return 12;
        case UICategory::IOUtil: return 10;
    }
    return 17;
}

std::vector<NodeId> get_rand_node_id(size_t count, bool only_useful, sorvix::SplitMix64& rng) {
    constexpr int MAX_DRAWS = 100;
    // Limited before the reserve, so a count of 1000 allocates room for 256 ids only.
    count = std::min(count, kMaxRandNodeIds);
    std::vector<NodeId> ids;
    ids.reserve(count);
    // Rejected draws use up the budget too, so the loop ends whatever the generator returns. A
    // count of 200 therefore gets at most 100 drawn ids and at least 100 Nops.
    for (int draw = 0; draw < MAX_DRAWS && ids.size() < count; ++draw) {
        // Draws are independent, so a type can appear more than once, and the same generator state
        // gives the same list.
        const NodeId id = NODE_TYPE_LIST[rng.next_u64() % NODE_TYPE_LIST.size()];
        if (id.is_nop()) continue;
        if (only_useful) {
            const NodeType t = id.type();
            if (t == NodeType::Out || t == NodeType::FbRd || t == NodeType::Test) continue;
        }
        ids.push_back(id);
    }
    // Only ever lengthens the list, since the loop stops once count ids are in it.
    ids.resize(count, NodeId());
    return ids;
}

std::vector<NodeId> get_rand_node_id(size_t count, bool only_useful) {
    auto rng = sorvix::SplitMix64::new_time_seed();
    return get_rand_node_id(count, only_useful, rng);
}

}  // namespace zelv
