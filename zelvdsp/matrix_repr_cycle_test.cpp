// Loading a patch and saving it again, over every signal input of every node type: what a patch
// holds within range comes back to the bit, however often it is loaded and saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/node_table.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::MatrixRepr;
using zelv::ParamId;

// Values in the input's own units: its knob range at nine points, its default, and the round
// numbers people type that fall in its range.
std::vector<float> values_for(const ParamId& p) {
    const auto [lo, hi] = *p.param_min_max();
    std::vector<float> v;
    for (int k = 0; k <= 8; ++k) v.push_back(p.denorm(lo + (hi - lo) * static_cast<float>(k) / 8));
    v.push_back(p.input_def()->def);
    for (float r : {-0.5f, 0.06f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 12.5f, 100.0f, 250.0f, 440.0f,
                    1000.0f, 4321.0f}) {
        if (p.clamp_denorm(r) == r) v.push_back(r);
    }
    return v;
}

struct Entry {
    ParamId param;
    std::vector<float> values;
};

// Every signal input of every node type, instance 0, from the node catalogue.
std::vector<Entry> catalogue() {
    std::vector<Entry> all;
    for (zelv::NodeId id : zelv::node_type_list()) {
        for (size_t i = 0; i < zelv::node_type_def(id.type()).inputs.size(); ++i) {
            const ParamId p = *id.inp_param_by_idx(i);
            all.push_back({p, values_for(p)});
        }
    }
    return all;
}

std::string load_and_save(zelv::Matrix& m, const std::string& text) {
    auto repr = MatrixRepr::deserialize(text);
    EXPECT_TRUE(repr) << repr.error().diagnostic();
    if (!repr) return {};
    EXPECT_TRUE(m.from_repr(*repr));
    return m.to_repr().serialize();
}

// A patch as the engine writes it: the untouched trackers and block functions as nulls.
MatrixRepr patch_of(std::vector<zelv::DumpedInput> params) {
    MatrixRepr r;
    r.params = std::move(params);
    r.patterns.resize(zelv::kTrackerCount);
    r.block_funs.resize(zelv::kCodeEngineCount);
    return r;
}

TEST(MatrixReprCycle, EveryInputKeepsItsValueThroughThirtyLoadsAndSaves) {
    const std::vector<Entry> entries = catalogue();
    ASSERT_GT(entries.size(), 100u);
    size_t widest = 0;
    for (const Entry& e : entries) widest = std::max(widest, e.values.size());
    size_t pairs = 0;
    zelv::Matrix m = zelv::test::new_matrix();
    // Patch k holds each input's k-th value (its last for inputs with fewer).
    for (size_t k = 0; k < widest; ++k) {
        std::vector<zelv::DumpedInput> params;
        for (const Entry& e : entries) {
            params.push_back({e.param, e.values[std::min(k, e.values.size() - 1)], std::nullopt});
        }
        pairs += params.size();
        MatrixRepr r = patch_of(params);
        const std::string stored = r.serialize();

        // The first load gives each input the normalisation of its value, as it always did.
        auto repr = MatrixRepr::deserialize(stored);
        ASSERT_TRUE(repr);
        ASSERT_TRUE(m.from_repr(*repr));
        for (const auto& in : params) {
            EXPECT_EQ(m.get_param(in.param), zelv::SAtom::param(in.param.norm(in.value)))
                << in.param.node_id().name() << " " << in.param.name() << " " << in.value;
        }

        std::string text = stored;
        for (int cycle = 1; cycle <= 30; ++cycle) {
            text = load_and_save(m, text);
            ASSERT_EQ(text, stored) << "patch " << k << ", cycle " << cycle;
        }
    }
    EXPECT_GT(pairs, 2000u);
}

TEST(MatrixReprCycle, OutOfRangeValuesSettleOnTheFirstSave) {
    const std::vector<Entry> entries = catalogue();
    zelv::Matrix m = zelv::test::new_matrix();
    for (float outside : {-1e30f, 1e30f, -7.0f, 123456.0f}) {
        std::vector<zelv::DumpedInput> params;
        for (const Entry& e : entries) params.push_back({e.param, outside, std::nullopt});
        const std::string first = load_and_save(m, patch_of(params).serialize());
        std::string text = first;
        for (int cycle = 2; cycle <= 30; ++cycle) {
            text = load_and_save(m, text);
            ASSERT_EQ(text, first) << outside << ", cycle " << cycle;
        }
        // Every value saved lies in its input's range.
        auto saved = MatrixRepr::deserialize(first);
        ASSERT_TRUE(saved);
        for (const auto& in : saved->params) {
            EXPECT_EQ(in.param.clamp_denorm(in.value), in.value)
                << in.param.node_id().name() << " " << in.param.name() << " " << outside;
        }
    }
}

}  // namespace
