/*
 * Pins the order of the eighteen parameters at both ends: the list given to the host and the
 * accessors the engine reads. Were the two to differ, moving one host parameter would change
 * another in the engine. Both tests build their set on the matrix of a fresh engine, and the
 * second sets the slots one by one, reading all of them back after each step.
 */
#include "plugin/zelvora_plug_params.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "plugin/init_zelvora.h"

namespace zelvora::plug {
namespace {

ZelvoraState new_state() {
    // Only the matrix of the new engine is kept; the rest of the pair is dropped when the
    // statement ends.
    return ZelvoraState(std::make_shared<SharedMatrix>(init_zelvora().matrix));
}

TEST(ZelvoraPlugParams, ListsTheEighteenParametersInOrder) {
    ZelvoraPlugParams params(new_state());
    const auto list = params.param_list();
    // Spelled out here instead of taken from kZelvoraParamIds, so that a wrong order in that table
    // cannot pass unnoticed.
    const char* ids[] = {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
                         "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};
    ASSERT_EQ(list.size(), 18u);
    for (size_t k = 0; k < 18; ++k) {
        std::string upper = ids[k];
        // Raises the letter only: id "a1" has the name "A1".
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(list[k].id, ids[k]);
        EXPECT_EQ(list[k].param->name(), upper);
        // The same object, not an equal one: a value set through the list must be the one param(k)
        // reads.
        EXPECT_EQ(list[k].param, &params.param(k));
        EXPECT_EQ(list[k].group, "");
        EXPECT_EQ(list[k].param->range().min, 0.0f);
        EXPECT_EQ(list[k].param->range().max, 1.0f);
        EXPECT_EQ(list[k].param->default_value(), 0.0f);
        EXPECT_EQ(list[k].param->value(), 0.0f);
        EXPECT_EQ(list[k].param->step(), 0.01);
    }
}

TEST(ZelvoraPlugParams, TheEngineReadsEachParameterInItsSlot) {
    ZelvoraPlugParams params(new_state());
    const zelv::ExternalParams& ext = params;
    // In slot order, and called through the base interface, as the engine sees the set.
    float (zelv::ExternalParams::*const slots[])() const = {
        &zelv::ExternalParams::a1, &zelv::ExternalParams::a2, &zelv::ExternalParams::a3,
        &zelv::ExternalParams::b1, &zelv::ExternalParams::b2, &zelv::ExternalParams::b3,
        &zelv::ExternalParams::c1, &zelv::ExternalParams::c2, &zelv::ExternalParams::c3,
        &zelv::ExternalParams::d1, &zelv::ExternalParams::d2, &zelv::ExternalParams::d3,
        &zelv::ExternalParams::e1, &zelv::ExternalParams::e2, &zelv::ExternalParams::e3,
        &zelv::ExternalParams::f1, &zelv::ExternalParams::f2, &zelv::ExternalParams::f3};
    for (size_t k = 0; k < kZelvoraParamCount; ++k) {
        // Each slot gets its own value, from 0.01 in a1 to 0.18 in f3, so a swapped pair cannot
        // read alike.
        params.param(k).set_from_host(0.01 * double(k + 1));
        for (size_t j = 0; j < kZelvoraParamCount; ++j) {
            // After k = 2 the first three slots read 0.01, 0.02 and 0.03 and the others still 0,
            // which also shows that setting one slot disturbs no other.
            const float want = j <= k ? float(0.01 * double(j + 1)) : 0.0f;
            EXPECT_EQ((ext.*slots[j])(), want) << kZelvoraParamIds[j] << " after setting "
                                               << kZelvoraParamIds[k];
        }
    }
}

}  // namespace
}  // namespace zelvora::plug
