// Random expression trees run as native code and by a small tree interpreter written for this
// test; results, signal outputs, persistent values and buffers must agree for every sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "sorvix_dsp_jit/testing/tree_interpreter.h"

namespace sorvix::jit {
namespace {

using namespace testing;
using K = ASTBufOp::Kind;
using Op = ASTBinOp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr size_t kBuffers = 3;
constexpr double kSrate = 44100.0;

// Lengths 5 and 1. With a single entry a linear read has no distinct neighbour to blend with, and
// the -0.0f entry shows whether the sign of zero survives widening to double.
const std::vector<std::vector<float>> kTables = {{0.5f, -1.25f, 3.0f, 0.1f, -0.0f}, {7.0f}};

// ---- random trees

class TreeGen {
public:
    // A fixed seed repeats the same trees and inputs in the same build, so the seed and tree
    // number in a failure message are enough to find the case again.
    explicit TreeGen(uint64_t seed) : rng_(seed) {}

    // One draw in three is an ordinary number from -40 to 40. The rest come from a pool of edge
    // cases: both zeros, 0.5 and 0.4999 around the threshold of an If, 2^63 just past the signed
    // 64-bit range, a subnormal, infinities and NaN.
    double value() {
        static const double pool[] = {0.0,   -0.0,  1.0,    -1.0, 0.5,  0.4999, 2.5,    16.0, 17.5,
                                      -3.25, 1e308, 5e-324, kNaN, kInf, -kInf,  0x1p63, 1e20};
        if (pick(3) == 0) return std::uniform_real_distribution<double>(-40, 40)(rng_);
        return pool[pick(std::size(pool))];
    }

    // Yields one to four statements, after a buffer declaration in about a third of the trees. The
    // uid counter restarts because each tree is compiled in a runner of its own.
    ASTNodePtr tree() {
        uid_ = 0;
        std::vector<ASTNodePtr> st;
        // Declarations only up front: where they take effect is then the same for both sides.
        if (pick(3) == 0) st.push_back(buf_decl(pick(kBuffers), 1 + pick(40)));
        const size_t n = 1 + pick(4);
        for (size_t i = 0; i < n; ++i) st.push_back(expr(4));
        return make_node(ASTNode::Stmts{std::move(st)});
    }

private:
    // Both bounds are inclusive, so the result lies in 0 to n - 1. n must not be 0, since n - 1
    // would wrap to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::string read_name() {
        static const char* names[] = {"in1",     "in2",    "alpha", "gamma", "a",    "b",
                                      "c",       "*p",     "*q",    "PI",    "TAU",  "$srate",
                                      "$israte", "$reset", "%1",    "&sig1", "&sig2"};
        return names[pick(std::size(names))];
    }
    // Each name here is also in the read list, so a later read in the tree can see what was
    // stored.
    std::string write_name() {
        static const char* names[] = {"a", "b", "c", "in1", "*p", "*q", "&sig1", "&sig2"};
        return names[pick(std::size(names))];
    }

    ASTNodePtr leaf() {
        switch (pick(3)) {
            case 0: return lit(value());
            // Indices 0 and 1 exist on both sides: there are two tables and three buffers.
            case 1: return len(pick(2) ? ASTLenOp::Kind::Table : ASTLenOp::Kind::Buffer, pick(2));
            default: return var(read_name());
        }
    }

    // Each level passes on depth - 1 and depth 0 gives only leaves, which bounds the tree. Every
    // choice must compile, because the caller treats a compile error as a test failure.
    ASTNodePtr expr(int depth) {
        if (depth <= 0) return leaf();
        switch (pick(10)) {
            case 0: return leaf();
            case 1: return set(write_name(), expr(depth - 1));
            case 2:
            case 3: return bin(static_cast<Op>(pick(10)), expr(depth - 1), expr(depth - 1));
            case 4: {
                // Half of the conditions use only operator values 4 to 9; the other half are
                // arbitrary expressions whose value is tested.
                auto c = pick(2)
                             ? bin(static_cast<Op>(4 + pick(6)), expr(depth - 1), expr(depth - 1))
                             : expr(depth - 1);
                // A null else branch is legal; such an If yields 0.0 when its condition is false.
                auto e = pick(2) ? expr(depth - 1) : nullptr;
                return if_(std::move(c), expr(depth - 1), std::move(e));
            }
            case 5: {
                const size_t which = pick(3);
                if (which == 0) return call("sin", 0, expr(depth - 1));
                if (which == 1) return call("/%", 0, expr(depth - 1), expr(depth - 1));
                // accum keeps state, so each call needs a uid of its own within the tree, or
                // compiling fails with NodeStateError. The two calls above keep none and can share
                // uid 0.
                return call("accum", ++uid_, expr(depth - 1), expr(depth - 1));
            }
            case 6: {
                // Values 1 to 4 select the reads. Write has a separate case below because it needs
                // a second operand.
                const K kind = static_cast<K>(1 + pick(4));
                const bool table = kind == K::TableRead || kind == K::TableReadLin;
                return buf(kind, pick(table ? 2 : kBuffers), expr(depth - 1));
            }
            case 7: return buf(K::Write, pick(kBuffers), expr(depth - 1), expr(depth - 1));
            default: {
                std::vector<ASTNodePtr> st;
                // n is drawn once, before the recursive calls draw more numbers. It may be 0,
                // which gives an empty block.
                for (size_t i = 0, n = pick(3); i < n; ++i) st.push_back(expr(depth - 1));
                return make_node(ASTNode::Stmts{std::move(st)});
            }
        }
    }

    std::mt19937_64 rng_;
    uint64_t uid_ = 0;
};

// Equal bit for bit, except that any NaN equals any NaN (payloads are not specified).
bool same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

DSPContextConfig differential_config() {
    DSPContextConfig config = DSPContextConfig::make_default();
    for (size_t i = 0; i < kTables.size(); ++i) {
        config.tables[i] = std::make_shared<std::vector<float>>(kTables[i]);
    }
    return config;
}

void run_differential(uint64_t seed, int trees) {
    TreeGen gen(seed);
    for (int t = 0; t < trees; ++t) {
        ASTNodePtr tree = gen.tree();
        const std::string dump = tree->dump(0);
        TreeInterpreter ref;
        ref.tables = kTables;
        ref.srate = kSrate;
        // Applies the declared buffer lengths to the interpreter before its first sample.
        walk_ast(*tree, [&](const ASTNode& n) {
            if (const auto* d = n.as<ASTNode::BufDecl>()) ref.declare(d->buffer, d->length);
        });

        JitRunner jit(get_standard_library(), differential_config());
        // Compiling takes ownership of its tree, so it gets a clone; the interpreter still walks
        // the original for each sample.
        auto compiled = jit.compile(tree->clone(), kSrate);
        ASSERT_TRUE(compiled) << compiled.error().diagnostic() << "\n" << dump;

        // Six samples run on the same pair, so persistent variables, node state and buffers carry
        // over and a difference can build up. Only the first sample counts as a reset.
        for (int s = 0; s < 6; ++s) {
            std::array<double, 6> in;
            for (auto& v : in) v = gen.value();
            const double expected = ref.run(*tree, in, s == 0);
            const double got = jit.run(in);
            ASSERT_TRUE(same(got, expected)) << "seed " << seed << " tree " << t << " sample " << s
                                             << ": " << got << " != " << expected << "\n"
                                             << dump;
            ASSERT_TRUE(same(jit.sig1, ref.sig1)) << jit.sig1 << " != " << ref.sig1 << "\n" << dump;
            ASSERT_TRUE(same(jit.sig2, ref.sig2)) << jit.sig2 << " != " << ref.sig2 << "\n" << dump;
            // Compares whole buffers, not just the slots written, so a store to a wrong slot shows
            // up too.
            for (size_t b = 0; b < kBuffers; ++b) {
                const auto& jb = jit.state().buffers.data[b];
                ASSERT_EQ(jb.size(), ref.buffers[b].size()) << dump;
                for (size_t i = 0; i < jb.size(); ++i) {
                    ASSERT_TRUE(same(jb[i], ref.buffers[b][i]))
                        << "buffer " << b << "[" << i << "]\n"
                        << dump;
                }
            }
            const auto ctx = jit.ctx().borrow();
            // The context maps a name to an index and the function holds the value at that index.
            // at() throws if the interpreter knows a name the compiled side never registered.
            for (const auto& [name, v] : ref.persistent) {
                const size_t idx = ctx->persistent_variables.at(name);
                ASSERT_TRUE(same(jit.fun().persistent_vars[idx], v)) << name << "\n" << dump;
            }
        }
    }
}

TEST(JITDifferential, RandomTreesMatchTheInterpreter) { run_differential(0x5eed0001, 1500); }

TEST(JITDifferential, RandomTreesMatchWithFloorCalled) {
    // The setting outlives this test, so it is switched back below. A failed assertion inside
    // run_differential returns only from that helper, so the switch back still happens.
    jit_force_floor_call(true);
    run_differential(0x5eed0002, 500);
    jit_force_floor_call(false);
}

}  // namespace
}  // namespace sorvix::jit
