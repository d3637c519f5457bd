// The standard node types, checked through compiled code as the Code node runs them.
#include "sorvix_dsp_jit/standard_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sorvix_dsp_jit/testing/jit_test_support.h"

namespace sorvix::jit {
namespace {

using namespace testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The table fixes the order of registration as well as the ports, so inserting or moving a type in
// the library means changing it here too.
TEST(StandardLibrary, TypesInOrderWithTheirPorts) {
    const struct {
        const char* name;
        const char* doc_start;
        std::vector<std::string> in;
        std::vector<std::string> out;
        bool stateful;
    } expected[] = {
        {"sin", "This is a sine function. Input is in radians.", {""}, {""}, false},
        {"accum", "This is a simple accumulator.", {"input", "reset"}, {"sum"}, true},
        {"/%",
         "Computes the float division and remainder of a / b",
         {"a", "b"},
         {"div", "rem"},
         false},
        {"phase", "A very simple oscillator", {"freq", "reset"}, {"phase"}, true},
        {"atomw", "This node writes 'vlue'", {"index", "value"}, {"value"}, false},
        {"atomr", "This node reads from", {"index"}, {"value"}, false},
        {"atomr~", "This node reads linearily", {"index"}, {"value"}, false},
        {"s&h",
         "This is a sample & hold node that samples it's 'input' on a rising edge",
         {"input", "set"},
         {"value"},
         true},
        {"s&h~",
         "This is a sample & hold node that samples it's 'input' as long",
         {"input", "set"},
         {"value"},
         true},
    };
    auto lib = get_standard_library();
    const auto l = lib.borrow();
    // This must be an ASSERT: the loop below indexes nine entries and would run past the end of a
    // shorter list.
    ASSERT_EQ(l->types.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        const auto& t = *l->types[i];
        const auto& e = expected[i];
        EXPECT_EQ(t.name(), e.name);
        // Only the start of each text is compared here; the longer ones are checked in full by the
        // next test.
        EXPECT_TRUE(t.documentation().starts_with(e.doc_start)) << e.name;
        EXPECT_EQ(t.input_count(), e.in.size()) << e.name;
        EXPECT_EQ(t.output_count(), e.out.size()) << e.name;
        for (size_t k = 0; k < e.in.size(); ++k) {
            EXPECT_EQ(t.input_names(k), e.in[k]);
            // Looking the name up again must lead back to the same index, which ties the two
            // directions of the input lookup together.
            EXPECT_EQ(t.input_index_by_name(e.in[k]), k);
        }
        for (size_t k = 0; k < e.out.size(); ++k) EXPECT_EQ(t.output_names(k), e.out[k]);
        EXPECT_EQ(t.is_stateful(), e.stateful) << e.name;
        EXPECT_TRUE(t.has_return_value());
        EXPECT_NE(t.function_ptr(), nullptr);
    }
    // Nine entries in the map as well show that no two types share a name, since a duplicate key
    // would make it smaller.
    EXPECT_EQ(l->by_name.size(), 9u);
}

// The texts are compared character by character, spelling included, so any edit to a documentation
// string has to be repeated here.
TEST(StandardLibrary, ExactDocumentationTexts) {
    auto lib = get_standard_library();
    const auto l = lib.borrow();
    EXPECT_EQ(l->by_name.at("atomw")->documentation(),
              "This node writes 'vlue' to the specified 'index' in the 512 long array of shared "
              "atomic floats. If index >= 512, it will wrap around. It passes 'value' through, so "
              "that you can easily plug this node in some signal path.");
    EXPECT_EQ(l->by_name.at("accum")->documentation(),
              "This is a simple accumulator. It sums up it's input and returns it. You can reset "
              "it's state if you pass a value >= 0.5 into 'reset'.");
    EXPECT_EQ(l->by_name.at("phase")->documentation(),
              "A very simple oscillator that outputs a rising sawtooth wave to 'phase' (range 0.0 "
              "to 1.0) with the frequency 'freq' (range 0.0 to 22050.0). The phase will be reset "
              "to 0.0 when a rising edge is detected on 'reset'.");
    EXPECT_EQ(l->by_name.at("atomr~")->documentation(),
              "This node reads linearily interpolated from the specified 'index' in the 512 long "
              "array of shared atomic floats. If index >= 512, it will wrap around.");
    EXPECT_EQ(l->by_name.at("s&h")->documentation(),
              "This is a sample & hold node that samples it's 'input' on a rising edge on the "
              "'set' input using a Schmitt trigger with high/low thresholds at 0.5/0.25.");
    EXPECT_EQ(l->by_name.at("s&h~")->documentation(),
              "This is a sample & hold node that samples it's 'input' as long as 'set' is above "
              "0.5");
    EXPECT_EQ(l->by_name.at("atomr")->documentation(),
              "This node reads from the specified 'index' in the 512 long array of shared atomic "
              "floats. If index >= 512, it will wrap around.");
}

// The check compares the identity of the handles, not their contents: adding a type to one library
// must not change another.
TEST(StandardLibrary, EachCallBuildsANewLibrary) {
    auto a = get_standard_library();
    auto b = get_standard_library();
    EXPECT_FALSE(a.same(b));
}

// Feeds (in1, in2) pairs to a compiled tree and collects the results.
std::vector<double> run_pairs(JitRunner& r, const std::vector<std::pair<double, double>>& in) {
    // The pairs run in order on one runner, so the state left by one pair is what the next one
    // starts from.
    std::vector<double> out;
    for (auto [a, b] : in) out.push_back(r.run({a, b}));
    return out;
}

TEST(StandardLibrary, AccumResetsOnlyAboveOneHalf) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("accum", 1, var("in1"), var("in2"))));
    // The sum goes 1, then 1 + 2 = 3 because 0.5 does not reset, then 0 because 0.6 does and drops
    // its input of 1, then 0 + 5 = 5.
    EXPECT_EQ(run_pairs(r, {{1, 0}, {2, 0.5}, {1, 0.6}, {5, 0}}),
              (std::vector<double>{1, 3, 0, 5}));
}

TEST(StandardLibrary, PhaseRisesAndWraps) {
    JitRunner r;
    // The step is 11025 / 44100 = 0.25, so the fifth output is back at 0. Quarters are exact in
    // binary, which permits the comparison with EXPECT_EQ.
    ASSERT_TRUE(r.compile(call("phase", 1, lit(11025), lit(0))));
    std::vector<double> out;
    for (int i = 0; i < 6; ++i) out.push_back(r.run());
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 0.0, 0.25}));
}

TEST(StandardLibrary, PhaseResetsOnARisingEdgeOnly) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("phase", 1, lit(4410), var("in1"))));
    // A steady high resets once; 0.4 does not re-arm, 0.25 does.
    const double reset[] = {0, 0, 1, 1, 1, 0.4, 1, 0.25, 1, 0};
    // The step is 4410 / 44100 = 0.1. The first 1 restarts the ramp at 0, which then climbs to 0.5
    // through the repeated highs; the 1 after 0.25 restarts it again.
    const double expected[] = {0, 0.1, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0, 0.1};
    // A step of 0.1 is not exact in binary and the error adds up, hence the tolerance.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(r.run({reset[i]}), expected[i], 1e-12) << i;
}

TEST(StandardLibrary, PhaseTakesTheSampleRateOfItsContextOnReset) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("phase", 1, lit(12000), lit(0)), 48000.0));
    // The first output is 0 at any rate. Only the second shows the step: 12000 / 48000 = 0.25,
    // where the default of 44100 would give about 0.272.
    r.run();
    EXPECT_EQ(r.run(), 0.25);
}

TEST(StandardLibrary, AtomSlotsWrapAndSaturate) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("atomr", 1, var("in1"))));
    auto& atoms = r.state().atoms;
    // Each slot holds its own number plus 100, so a result names the slot that was read: 131 is
    // slot 31. The offset also tells slot 0 from the 0.0 returned when there are no atoms.
    for (size_t i = 0; i < atoms.size(); ++i) atoms[i]->set(static_cast<float>(i) + 100.0f);
    const struct {
        double index;
        double value;
    } cases[] = {
        {33.7, 101},
        {-3, 100},
        {0.99, 100},
        {31, 131},
        {kNaN, 100},
        // floor(1e30) saturates to 2^64 - 1, which is slot 31 of 32.
        {1e30, 131},
        {-std::numeric_limits<double>::infinity(), 100},
    };
    for (const auto& c : cases) EXPECT_EQ(r.run({c.index}), c.value) << c.index;
}

TEST(StandardLibrary, AtomReadInterpolatesAcrossTheWrap) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("atomr~", 1, var("in1"))));
    auto& atoms = r.state().atoms;
    atoms[31]->set(1.0f);
    atoms[0]->set(3.0f);
    atoms[1]->set(5.0f);
    // Halfway between slot 31 and slot 0 the result is 0.5 * 1 + 0.5 * 3 = 2.
    EXPECT_EQ(r.run({31.5}), 2.0);
    // Index 32.25 wraps to slot 0 with a fraction of 0.25, so the result is 0.75 * 3 + 0.25 * 5 =
    // 3.5.
    EXPECT_EQ(r.run({32.25}), 3.5);
    EXPECT_EQ(r.run({0.0}), 3.0);
}

TEST(StandardLibrary, AtomWriteStoresFloatButPassesTheValueThrough) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("atomw", 1, var("in1"), var("in2"))));
    // The double 0.1 comes back unchanged, while slot 2 holds the nearest float, a slightly
    // different number.
    EXPECT_EQ(r.run({2.9, 0.1}), 0.1);
    EXPECT_EQ(r.state().atoms[2]->get(), 0.1f);
    // A negative index saturates to 0, so the write lands in slot 0 and does not count back from
    // the end.
    r.run({-7, 4.0});
    EXPECT_EQ(r.state().atoms[0]->get(), 4.0f);
}

TEST(StandardLibrary, DivisionWithRemainder) {
    JitRunner r;
    // The quotient is the value of the call itself, so "%1" is the first extra output, the
    // remainder, and "%2" stays 0. The quotient is kept in "d" so that it can be returned after
    // both have been read.
    ASSERT_TRUE(r.compile(seq(set("d", call("/%", 1, var("in1"), var("in2"))),
                              set("&sig1", var("%1")), set("&sig2", var("%2")), var("d"))));
    EXPECT_EQ(r.run({7, 2}), 3.5);
    EXPECT_EQ(r.sig1, 1.0);
    EXPECT_EQ(r.sig2, 0.0);
    EXPECT_EQ(r.run({-7, 2}), -3.5);
    // The remainder follows the sign of the dividend, so it is -1 and not 1.
    EXPECT_EQ(r.sig1, -1.0);
    EXPECT_EQ(r.run({1, 0}), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(r.sig1));
}

TEST(StandardLibrary, SampleAndHoldVariants) {
    JitRunner edge;
    ASSERT_TRUE(edge.compile(call("s&h", 1, var("in1"), var("in2"))));
    // The first high stores 2. At 0.3 the trigger is not yet re-armed, so the 5 is ignored; 0.2
    // re-arms it and the next high stores 7.
    EXPECT_EQ(run_pairs(edge, {{1, 0}, {2, 1}, {3, 1}, {4, 0.3}, {5, 0.9}, {6, 0.2}, {7, 0.9}}),
              (std::vector<double>{0, 2, 2, 2, 2, 2, 7}));

    JitRunner level;
    ASSERT_TRUE(level.compile(call("s&h~", 1, var("in1"), var("in2"))));
    // The output follows at 0.51, holds 1 at exactly 0.5, follows again to 3 at 0.9 and holds that
    // at 0.
    EXPECT_EQ(run_pairs(level, {{1, 0.51}, {2, 0.5}, {3, 0.9}, {4, 0}}),
              (std::vector<double>{1, 1, 3, 3}));
}

TEST(StandardLibrary, SineOfRadians) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("sin", 1, var("in1"))));
    // Exact equality is justified because the native calls the same std::sin.
    EXPECT_EQ(r.run({1.25}), std::sin(1.25));
    EXPECT_EQ(r.run({0.0}), 0.0);
}

}  // namespace
}  // namespace sorvix::jit
