// Every answer the built modules give a host, checked against the formats' ABI rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/host/host.h"
#include "plugin/host/module.h"
#include "tools/zelvora-host/testing/test_support.h"

namespace zelvora::host {
namespace {

using testing::InTempDirWithModule;
using ::testing::IsEmpty;

class ZelvoraAbi : public InTempDirWithModule {};

TEST_P(ZelvoraAbi, TheFactoryAnswersFollowTheAbi) { EXPECT_THAT(module->problems(), IsEmpty()); }

// Inactive, then active with each layout (with the stereo input and without one): the answers
// depend on the layout the host chose.
TEST_P(ZelvoraAbi, EveryInstanceAnswerFollowsTheAbi) {
    auto plugin = module->create();
    ASSERT_TRUE(plugin.has_value()) << plugin.error();
    EXPECT_THAT((*plugin)->abi_problems(), IsEmpty()) << "inactive";
    for (bool with_input : {false, true}) {
        ASSERT_TRUE((*plugin)->activate(48000.0, 256, with_input).has_value());
        EXPECT_THAT((*plugin)->abi_problems(), IsEmpty()) << "with input: " << with_input;
        (*plugin)->deactivate();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraAbi, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
