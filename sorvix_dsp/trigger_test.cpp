#include "sorvix_dsp/trigger.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Trigger, FiresOnRisingEdgesWithHysteresis) {
    sorvix::Trigger t;
    std::vector<bool> fired;
    for (float x : {0.6f, 0.6f, 0.3f, 0.6f, 0.2f, 0.6f}) fired.push_back(t.check_trigger(x));
    EXPECT_EQ(fired, (std::vector<bool>{true, false, false, false, false, true}));
}

TEST(Trigger, ArmedStartIgnoresAHighStart) {
    auto t = sorvix::Trigger::armed();
    EXPECT_FALSE(t.check_trigger(1.0f));
    EXPECT_FALSE(t.check_trigger(0.0f));
    EXPECT_TRUE(t.check_trigger(1.0f));
}

TEST(CustomTrigger, UsesItsThresholds) {
    sorvix::CustomTrigger t(0.1f, 0.2f);
    EXPECT_FALSE(t.check_trigger(0.2f));
    EXPECT_TRUE(t.check_trigger(0.21f));
    EXPECT_FALSE(t.check_trigger(0.15f));
    EXPECT_FALSE(t.check_trigger(0.3f));
    EXPECT_FALSE(t.check_trigger(0.1f));
    EXPECT_TRUE(t.check_trigger(0.3f));
}

} // namespace
