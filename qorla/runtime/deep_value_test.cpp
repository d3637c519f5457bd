// Values nested a million levels deep: printing, equality, conversions and dropping them take
// constant native stack, so each test runs on a small stack where one frame per level would
// crash at once.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qorla/core/io.h"
#include "qorla/core/vval_fun.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

constexpr size_t kDeep = 1000000;

VVal I(int64_t i) { return VVal::new_int(i); }

VVal nest(VVal v, const std::function<VVal(VVal)>& wrap, size_t n = kDeep) {
    for (size_t i = 0; i < n; ++i) v = wrap(std::move(v));
    return v;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

VVal fun_with_upvalue(VVal up) {
    std::vector<VVal> ups;
    ups.push_back(std::move(up));
    return VValFun::new_val(NativeFun::from([](Env&, size_t) -> VResult { return VVal(); }),
                            std::move(ups), 0, std::nullopt, std::nullopt, false, std::nullopt,
                            Rc<UpvalueList>::make());
}

void on_small_stack(std::function<void()> fn) {
    testkit::run_on_stack(testkit::kSmallStack, std::move(fn));
}

// One kind of nesting: what each level wraps around the one inside, and its text.
struct Nesting {
    const char* name;
    VVal (*wrap)(VVal);
    const char* open;
    const char* close;
    // Every drop function runs when its value goes, each in an environment of its own: fewer
    // of them keep the test quick, and still far more than a small stack holds.
    size_t depth = kDeep;
};

class NestedValue : public ::testing::TestWithParam<Nesting> {};

TEST_P(NestedValue, PrintsAndDrops) {
    const Nesting& c = GetParam();
    on_small_stack([&] {
        VVal v = nest(I(7), c.wrap, c.depth);
        const std::string expected = repeat(c.open, c.depth) + "7" + repeat(c.close, c.depth);
        EXPECT_TRUE(v.s() == expected) << v.s().substr(0, 100);
    });
}

const Nesting kNestings[] = {
    {"Vector", [](VVal v) { return VVal::vec1(std::move(v)); }, "$[", "]"},
    {"VectorSecondElement", [](VVal v) { return VVal::vec2(I(0), std::move(v)); }, "$[0,", "]"},
    {"Map", [](VVal v) { return VVal::map2("a", std::move(v), "b", I(2)); }, "${a=", ",b=2}"},
    {"PairFirstPart", [](VVal v) { return VVal::new_pair(std::move(v), I(0)); }, "$p(", ",0)"},
    {"PairSecondPart", [](VVal v) { return VVal::new_pair(I(0), std::move(v)); }, "$p(0,", ")"},
    {"Optional", [](VVal v) { return VVal::new_opt(std::move(v)); }, "$o(", ")"},
    {"Error", [](VVal v) { return VVal::new_err(std::move(v), SynPos::empty()); }, "$e ", ""},
    {"StrongReference", [](VVal v) { return VVal::new_ref(std::move(v)); }, "$&&", ""},
    {"HiddenReference", [](VVal v) { return VVal::new_href(std::move(v)); }, "$&", ""},
    {"FunctionUpvalue", [](VVal v) { return fun_with_upvalue(std::move(v)); },
     "&F{@[0,0:?()],amin=any,amax=any,locals=0,upvalues=$[", "]}"},
    {"DropFunction", [](VVal v) { return VVal::new_drop_fun(std::move(v)); }, "std:to_drop[", "]",
     10000},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, NestedValue, ::testing::ValuesIn(kNestings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeepValues, SharedPayloadsAreLabelledAtAnyDepth) {
    on_small_stack([] {
        VVal inner = VVal::vec1(I(1));
        VVal v = nest(VVal::vec2(inner, inner), [](VVal x) { return VVal::vec1(std::move(x)); });
        EXPECT_EQ(v.s(), repeat("$[", kDeep) + "$[$<1=>$[1],$<1>]" + repeat("]", kDeep));

        // A cycle at the bottom of a deep chain: the vector holds the outermost one.
        VVal bottom = VVal::vec();
        VVal top = nest(bottom, [](VVal x) { return VVal::vec1(std::move(x)); }, 1000);
        bottom.push(top);
        EXPECT_EQ(top.s(), "$<1=>" + repeat("$[", 1001) + "$<1>" + repeat("]", 1001));
        bottom.lst_box().v.clear();
    });
}

// A drop function's function is not entered by the walk, only its upvalues: a vector that only
// the function holds is then reached twice and labelled, as a walk entering everything finds.
TEST(DeepValues, APayloadReachedAgainThroughADropFunctionIsLabelled) {
    VVal f = fun_with_upvalue(VVal::vec1(I(1)));
    const VVal v = VVal::vec2(f, VVal::new_drop_fun(f));
    f = VVal();
    const std::string fun = "&F{@[0,0:?()],amin=any,amax=any,locals=0,upvalues=$[";
    EXPECT_EQ(v.s(), "$[" + fun + "$<1=>$[1]]},std:to_drop[" + fun + "$<1>]}]]");
}

// A drop function runs while the drop of its container is under way; what it drops itself goes
// at once, so a drop function it releases has run before it goes on.
TEST(DeepValues, ADropFunctionsOwnDropsHappenWhileItRuns) {
    std::vector<int> order;
    VVal inner = VVal::new_drop_fun(VValFun::new_fun(
        [&order](Env&, size_t) -> VResult {
            order.push_back(1);
            return VVal();
        },
        std::nullopt, std::nullopt, false));
    VVal outer = VVal::new_drop_fun(VValFun::new_fun(
        [&order, held = std::move(inner)](Env&, size_t) mutable -> VResult {
            held = VVal();
            order.push_back(2);
            return VVal();
        },
        std::nullopt, std::nullopt, false));
    VVal container = VVal::vec1(std::move(outer));
    container = VVal();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DeepValues, TheDebugFormIsBuiltWithoutRecursion) {
    on_small_stack([] {
        VVal v = nest(I(3), [](VVal x) { return VVal::new_pair(std::move(x), VVal()); });
        EXPECT_EQ(v.debug(), repeat("Pair((", kDeep) + "Int(3)" + repeat(", None))", kDeep));
        VVal l = nest(I(3), [](VVal x) { return VVal::vec2(VVal::new_opt(std::move(x)), I(1)); });
        EXPECT_EQ(l.debug(),
                  repeat("Lst([Opt(Some(", kDeep) + "Int(3)" + repeat(")), Int(1)])", kDeep));
    });
}

TEST(DeepValues, EqualityFollowsPairFirstPartsWithoutRecursion) {
    on_small_stack([] {
        auto first = [](VVal x) { return VVal::new_pair(std::move(x), I(1)); };
        const VVal a = nest(I(5), first);
        EXPECT_TRUE(a.eqv(nest(I(5), first)));
        EXPECT_FALSE(a.eqv(nest(I(6), first)));
        // The same at the bottom, different at the second parts on the way up.
        EXPECT_FALSE(a.eqv(VVal::new_pair(nest(I(5), first, kDeep - 1), I(2))));
        // Both parts nested, alternating with optionals.
        auto both = [](VVal x) { return VVal::new_pair(VVal::new_opt(x), x); };
        EXPECT_TRUE(nest(I(1), both, 20).eqv(nest(I(1), both, 20)));
        EXPECT_FALSE(nest(I(1), both, 20).eqv(nest(I(2), both, 20)));
    });
}

TEST(DeepValues, ConversionsFollowLongChains) {
    on_small_stack([] {
        const VVal pairs = nest(I(42), [](VVal x) { return VVal::new_pair(std::move(x), I(0)); });
        EXPECT_EQ(pairs.i(), 42);
        EXPECT_EQ(pairs.f(), 42.0);
        EXPECT_EQ(pairs.byte(), 42);
        EXPECT_EQ(pairs.c(), U'*');
        EXPECT_TRUE(pairs.b());
        const VVal falsy = nest(I(0), [](VVal x) { return VVal::new_pair(std::move(x), I(0)); });
        EXPECT_FALSE(falsy.b());

        const VVal refs = nest(VVal::new_str("abc"),
                               [](VVal x) { return VVal::new_opt(VVal::new_ref(std::move(x))); });
        EXPECT_EQ(refs.s_raw(), "abc");
        EXPECT_EQ(refs.len(), 3u);
        EXPECT_EQ(refs.as_bytes().size(), 3u);
        EXPECT_EQ(nest(I(9), [](VVal x) { return VVal::new_ref(std::move(x)); }).i(), 9);

        // The one-level copy of what the chain holds: a new vector sharing the elements.
        const VVal inner = VVal::vec1(I(1));
        const VVal copy =
            nest(inner, [](VVal x) { return VVal::new_opt(std::move(x)); }).shallow_clone();
        EXPECT_EQ(copy.s(), "$[1]");
        EXPECT_NE(copy.ref_id(), inner.ref_id());
    });
}

TEST(DeepValues, ACellThatHoldsItselfStandsForNone) {
    // Reached through a long chain, so that the chain's cycle check is the one that ends it.
    VVal cell = VVal::new_ref(VVal());
    VVal chain = nest(cell, [](VVal x) { return VVal::new_ref(std::move(x)); }, 40);
    VVal old = cell.set_ref(chain);
    EXPECT_EQ(chain.i(), 0);
    EXPECT_FALSE(chain.b());
    EXPECT_EQ(chain.s_raw(), "");
    EXPECT_EQ(chain.len(), 0u);
    EXPECT_TRUE(chain.looked_through().is_none());
    VVal pair = VVal::new_pair(chain, I(0));
    EXPECT_FALSE(pair.b());
    old = cell.set_ref(VVal());
}

}  // namespace
}  // namespace qorla
