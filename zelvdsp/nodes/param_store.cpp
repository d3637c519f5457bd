// Stored values, modulation amounts and their program positions.
#include "zelvdsp/nodes/param_store.h"

namespace zelv {

// The value is stored whether or not the running program has the parameter, so a later bind_input
// or bind_setting picks it up. A message comes back only for a parameter that is bound at the
// moment.
std::optional<GraphMessage> ParamStore::set_param(ParamId param, SAtom value) {
    if (param.is_atom()) {
        atom_values_.insert_or_assign(param, value);
        if (auto it = atoms_.find(param); it != atoms_.end()) {
            it->second.value = value;
            // This is the last use of value: the stored and the bound copy are already made, so it
            // can be moved.
            return GraphMessage{GraphMessage::SetAtom{it->second.at_idx, std::move(value)}};
        }
        return std::nullopt;
    }
    const float v = value.f();
    param_values_.insert_or_assign(param, v);
    if (auto it = params_.find(param); it != params_.end()) {
        it->second.value = v;
        return GraphMessage{GraphMessage::SetParam{it->second.input_idx, v}};
    }
    return std::nullopt;
}

std::optional<GraphMessage> ParamStore::load_param(ParamId param, float denorm) {
    const float v = param.clamp_denorm(denorm);
    const float x = param.norm(v);
    // The pair keeps the exact float that set_param is about to store, which lets
    // dump_param_values recognise an untouched value by plain equality.
    loaded_denorm_.insert_or_assign(param, std::pair{x, v});
    return set_param(param, SAtom::param(x));
}

// Only an amount replacing a stored amount can go out as a message. Going from none to an amount
// or back changes how many modulation steps rebuild_node_ports counts, and with that the size of
// the program.
ModAmountChange ParamStore::set_param_modamt(ParamId param, std::optional<float> amount) {
    if (param.is_atom()) return {};
    std::optional<size_t> step;
    if (auto it = params_.find(param); it != params_.end() && it->second.modamt) {
        // When the amount is taken away, the bound step stays until the next unbind and works with
        // amount 0.
        it->second.modamt->second = amount.value_or(0.0f);
        step = it->second.modamt->first;
    }
    if (auto it = param_modamt_.find(param);
        it != param_modamt_.end() && it->second.has_value() && amount) {
        it->second = amount;
        // The amount is stored but no step is bound, so there is nothing to tell the program; the
        // next build reads it.
        if (!step) return {};
        return {false, GraphMessage{GraphMessage::SetModAmount{*step, *amount}}};
    }
    param_modamt_.insert_or_assign(param, amount);
    return {true, std::nullopt};
}

std::optional<float> ParamStore::param_value(ParamId param) const {
    const auto it = param_values_.find(param);
    return it == param_values_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<SAtom> ParamStore::atom_value(ParamId param) const {
    const auto it = atom_values_.find(param);
    return it == atom_values_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<float> ParamStore::param_modamt(ParamId param) const {
    const auto it = param_modamt_.find(param);
    return it == param_modamt_.end() ? std::nullopt : it->second;
}

DumpedParams ParamStore::dump_param_values() const {
    DumpedParams out;
    for (const auto& [param, v] : param_values_) {
        const auto loaded = loaded_denorm_.find(param);
        // A set_param after the load that changes the normalised value makes this comparison fail,
        // and the value is then converted with denorm instead.
        const bool as_loaded = loaded != loaded_denorm_.end() && loaded->second.first == v;
        out.inputs.push_back(
            {param, as_loaded ? loaded->second.second : param.denorm(v), param_modamt(param)});
    }
    for (const auto& [param, v] : atom_values_) out.settings.push_back({param, v});
    return out;
}

void ParamStore::clear() {
    params_.clear();
    param_values_.clear();
    loaded_denorm_.clear();
    param_modamt_.clear();
    atoms_.clear();
    atom_values_.clear();
}

// Stored values stay. Without this step, a parameter missing from the new program would keep its
// old position, and set_param would address a slot that may now belong to another node.
void ParamStore::unbind() {
    params_.clear();
    atoms_.clear();
}

void ParamStore::bind_input(ParamId param, size_t input_idx,
                            std::optional<std::pair<size_t, float>> modamt) {
    const auto stored = param_values_.find(param);
    const float value = stored != param_values_.end() ? stored->second : param.norm_def();
    // A default is stored too, so from here on the input appears in dump_param_values like one
    // that was set.
    param_values_.insert_or_assign(param, value);
    params_.insert_or_assign(param, NodeInputParam{param, input_idx, value, modamt});
}

void ParamStore::bind_setting(ParamId param, size_t at_idx) {
    const auto stored = atom_values_.find(param);
    SAtom value = stored != atom_values_.end() ? stored->second : param.as_atom_def();
    atom_values_.insert_or_assign(param, value);
    atoms_.insert_or_assign(param, NodeInputAtom{param, at_idx, std::move(value)});
}

void ParamStore::fill_prog(NodeProg& prog) const {
    for (const auto& [param, p] : params_) {
        // The positions come from the last build, so the size checks skip whatever a smaller
        // program has no room for.
        if (p.input_idx < prog.params.size()) prog.params[p.input_idx] = p.value;
        if (p.modamt && p.modamt->first < prog.modops.size()) {
            prog.modops[p.modamt->first].set_amt(p.modamt->second);
        }
    }
    for (const auto& [param, a] : atoms_) {
        if (a.at_idx < prog.atoms.size()) prog.atoms[a.at_idx] = a.value;
    }
}

}  // namespace zelv
