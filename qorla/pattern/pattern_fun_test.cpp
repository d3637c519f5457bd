// Pattern and selector functions made without a match-result cell (an environment without `\`)
// still give their results; with a cell, each call leaves its result there.
#include "qorla/pattern/pattern_fun.h"

#include <gtest/gtest.h>

#include "qorla/core/global_env.h"
#include "qorla/core/vval_fun.h"
#include "qorla/pattern/selector.h"
#include "qorla/runtime/env.h"

namespace qorla {
namespace {

TEST(PatternFunctions, WorkWithoutAResultCell) {
    Env env(Rc<GlobalEnv>::make());
    auto find = create_regex_find_function("(^a)n", VVal(), RegexMode::Find);
    ASSERT_TRUE(find);
    auto r = find->call(env, {VVal::new_str("banana")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->s(), "$[\"an\",\"a\"]");
    auto sel = create_selector_function("*/x", VVal());
    ASSERT_TRUE(sel);
    auto s = sel->call(env, {VVal::vec1(VVal::map2("x", VVal::new_int(1), "y", VVal()))});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->s(), "$[1]");
}

TEST(PatternFunctions, EveryCallLeavesItsResultInTheCell) {
    Env env(Rc<GlobalEnv>::make());
    const VVal cell = VVal::new_ref(VVal::new_int(7));
    auto each = create_regex_find_function("a", cell, RegexMode::ForEach);
    ASSERT_TRUE(each);
    const VVal none_back = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); },
                                            std::nullopt, std::nullopt, false);
    ASSERT_TRUE(each->call(env, {VVal::new_str("xyz"), none_back}));
    EXPECT_EQ(cell.deref().s(), "7");  // no match: the earlier value stays
    ASSERT_TRUE(each->call(env, {VVal::new_str("ab"), none_back}));
    EXPECT_EQ(cell.deref().s(), "$[\"a\"]");
    auto find = create_regex_find_function("q", cell, RegexMode::Find);
    ASSERT_TRUE(find->call(env, {VVal::new_str("ab")}));
    EXPECT_EQ(cell.deref().s(), "$n");
    // Called without arguments once the arity check is off, find stores and gives none.
    (void)cell.set_ref(VVal::new_int(1));
    auto bare = find->disable_function_arity().call(env, std::span<const VVal>());
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->is_none());
    EXPECT_EQ(cell.deref().s(), "$n");
}

}  // namespace
}  // namespace qorla
