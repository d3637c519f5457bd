// Every stored input value, modulation amount and setting value, and where the last built
// program keeps each of them. It says which message carries a change; the configurator sends it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/nodes/dumped_params.h"
#include "zelvdsp/nodes/messages.h"
#include "zelvdsp/nodes/node_prog.h"

namespace zelv {

struct NodeInputParam {
    ParamId param_id;
    size_t input_idx;
    float value;
    std::optional<std::pair<size_t, float>> modamt;  // (modulation step, amount)
};

struct NodeInputAtom {
    ParamId param_id;
    size_t at_idx;
    SAtom value;
};

// What storing a modulation amount asks for.
struct ModAmountChange {
    // A modulation step appears or goes: only a rebuild can do that.
    bool rebuild = false;
    // The new amount of a step the running program has.
    std::optional<GraphMessage> message;
};

class ParamStore {
public:
    // Stores an input value (normalised) or a setting; gives the message for the running program
    // when it has the parameter.
    std::optional<GraphMessage> set_param(ParamId param, SAtom value);
    // Stores an input value read from a patch in the input's own units (clamped, see
    // ParamId::clamp_denorm). The value read is what dump_param_values gives back for as long as
    // the input holds its normalisation: norm and denorm are not exact inverses in 32-bit floats,
    // so a patch saved through them would change a little with every load and save.
    std::optional<GraphMessage> load_param(ParamId param, float denorm);
    ModAmountChange set_param_modamt(ParamId param, std::optional<float> amount);

    std::optional<float> param_value(ParamId param) const;
    std::optional<SAtom> atom_value(ParamId param) const;
    std::optional<float> param_modamt(ParamId param) const;

    DumpedParams dump_param_values() const;
    // Forgets every stored value and every program position.
    void clear();

    // For the program being built: forgets the last program's positions, then takes each input
    // and setting at its new slot with its stored value, or the default when none is stored.
    void unbind();
    void bind_input(ParamId param, size_t input_idx,
                    std::optional<std::pair<size_t, float>> modamt);
    void bind_setting(ParamId param, size_t at_idx);
    // Writes every bound value and modulation amount into the program.
    void fill_prog(NodeProg& prog) const;

private:
    std::map<ParamId, NodeInputParam> params_;
    std::map<ParamId, float> param_values_;
    // (normalised value, the value in the input's own units it was loaded from)
    std::map<ParamId, std::pair<float, float>> loaded_denorm_;
    std::map<ParamId, std::optional<float>> param_modamt_;
    std::map<ParamId, NodeInputAtom> atoms_;
    std::map<ParamId, SAtom> atom_values_;
};

}  // namespace zelv
