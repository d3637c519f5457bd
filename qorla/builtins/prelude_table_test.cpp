// The core table's registrations: every name once, with its argument limits and error-argument
// flag, and the call machinery's panics that those produce before a body runs.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::outcome;

using testing::TableFamilies;
using Limits = testing::TableLimits;

// The core table by family: limits, flag, names.
const TableFamilies& families() {
    // Built on the first call and then shared by reference. The limits read minimum, maximum, and
    // whether error values are accepted as arguments; an empty {} means no bound on that side. So
    // {1, {}, false} lets + and - take one argument or more, but no error value.
    static const TableFamilies f = {
        {{1, {}, false}, {"+", "-"}},
        {{2, {}, false}, {"*", "/", "%"}},
        {{2, 2, false}, {"^", "<", ">", "<=", ">=", "&|", "&", "&^", "<<", ">>"}},
        {{2, 2, true}, {"==", "!=", "//", "/?", "/$n", "/$o", "/$e", "on_error", "cons"}},
        {{{}, {}, false}, {"+>", "<+"}},
        {{1, 1, false}, {"not",   "ivec",  "ivec2",   "ivec3",   "ivec4",   "fvec",     "fvec2",
                         "fvec3", "fvec4", "is_nvec", "is_ivec", "is_fvec", "nvec_len", "float",
                         "int",   "char",  "byte",    "str",     "sym",     "len"}},
        {{1, 1, true}, {"panic",       "unwrap_err", "unwrap",   "bool",    "is_some",  "is_none",
                        "is_err",      "is_map",     "is_vec",   "is_fun",  "is_str",   "is_wref",
                        "is_ref",      "is_bool",    "is_bytes", "is_sym",  "is_float", "is_pair",
                        "is_optional", "is_iter",    "is_int",   "is_char", "is_byte",  "type"}},
        {{1, 2, false}, {"block"}},
        {{1, 2, true}, {"_?", "return"}},
        {{0, 1, true}, {"break"}},
        {{0, 0, false}, {"next"}},
        {{3, 3, false}, {"pick"}},
        {{2, 2, false}, {"filter", "map", "for"}},
        {{4, 4, false}, {"range"}},
    };
    return f;
}

TEST(CoreTable, HoldsEveryCoreNameOnceWithItsLimitsAndFlag) {
    std::set<std::string_view> expected;
    for (const auto& [lim, names] : families()) {
        for (std::string_view n : names) {
            // Guards the list above against naming a builtin twice, perhaps in two families with
            // different limits.
            EXPECT_TRUE(expected.insert(n).second) << n;
            const auto defs = core_builtins();
            auto it = std::find_if(defs.begin(), defs.end(),
                                   [&](const BuiltinDef& d) { return d.name == n; });
            // Has to stop the test on a missing name, because the checks below dereference the
            // iterator.
            ASSERT_NE(it, defs.end()) << n;
            EXPECT_EQ(it->min_args, lim.min) << n;
            EXPECT_EQ(it->max_args, lim.max) << n;
            EXPECT_EQ(it->err_arg_ok, lim.err_ok) << n;
        }
    }
    // A fixed total notices a name that was dropped from the list above and from the core table
    // together, which the comparison of the two sets would let through.
    EXPECT_EQ(expected.size(), 80u);
    std::set<std::string_view> registered;
    for (const BuiltinDef& d : core_builtins()) {
        EXPECT_TRUE(registered.insert(d.name).second) << "registered twice: " << d.name;
    }
    // The loop over the families finds names that the table lacks; this equality also finds names
    // in the table that no family lists.
    EXPECT_EQ(registered, expected);
}

TEST(CoreTable, EachEntryIsAPlainFunctionValueWithTheRecordsLimits) {
    const VValMap m = core_builtin_map();
    // Two records whose names gave the same symbol would share one map entry and make the map
    // smaller than the table.
    EXPECT_EQ(m.size(), core_builtins().size());
    for (const BuiltinDef& d : core_builtins()) {
        auto it = m.find(s2sym(d.name));
        ASSERT_NE(it, m.end()) << d.name;
        ASSERT_TRUE(it->second.is_fun()) << d.name;
        const VValFun& f = it->second.fun();
        EXPECT_TRUE(f.is_native());
        EXPECT_EQ(f.min_args, d.min_args) << d.name;
        EXPECT_EQ(f.max_args, d.max_args) << d.name;
        EXPECT_EQ(f.err_arg_ok, d.err_arg_ok) << d.name;
        EXPECT_TRUE(f.upvalues.empty());
        EXPECT_EQ(f.local_size, 0u);
        EXPECT_FALSE(f.syn_pos);
        EXPECT_EQ(f.label.tag(), VTag::None);
    }
    // Each map is a fresh set of function objects.
    const VValMap again = core_builtin_map();
    // Both maps are still alive here, so their objects cannot have the same address by reuse of
    // freed memory; different pointers do mean different functions.
    EXPECT_NE(again.at(s2sym("len")).payload_ptr(), m.at(s2sym("len")).payload_ptr());
}

TEST(CoreTable, TooFewOrTooManyArgumentsPanicBeforeTheBodyRuns) {
    CoreEnv t;
    for (const BuiltinDef& d : core_builtins()) {
        // Builtins with no minimum, or a minimum of 0, cannot be called with too few arguments,
        // and for 0 the unsigned subtraction below would wrap. For range, with a minimum of 4, the
        // call gets three arguments and the message says at least 4, got 3.
        if (d.min_args && *d.min_args > 0) {
            const size_t n = *d.min_args - 1;
            std::vector<VVal> args(n, I(1));
            VResult r = t.call(d.name, args);
            EXPECT_EQ(outcome(r), "panic \"function expects at least " +
                                      std::to_string(*d.min_args) + " arguments, got " +
                                      std::to_string(n) + "\"")
                << d.name;
            // Reading error() from a result that holds a value is undefined, so the test must stop
            // here if the call succeeded.
            ASSERT_FALSE(r);
            // A single entry means that the panic came from the builtin's own call, with no
            // further call made from its body. The entry must show the arguments exactly as they
            // were passed.
            ASSERT_EQ(r.error().backtrace().size(), 1u) << d.name;
            EXPECT_EQ(r.error().backtrace()[0].args.s(), VVal::new_lst(args).s()) << d.name;
        }
        if (d.max_args) {
            const size_t n = *d.max_args + 1;
            std::vector<VVal> args(n, I(2));
            VResult r = t.call(d.name, args);
            EXPECT_EQ(outcome(r), "panic \"function expects at most " +
                                      std::to_string(*d.max_args) + " arguments, got " +
                                      std::to_string(n) + "\"")
                << d.name;
            ASSERT_FALSE(r);
            ASSERT_EQ(r.error().backtrace().size(), 1u) << d.name;
            EXPECT_EQ(r.error().backtrace()[0].args.s(), VVal::new_lst(args).s()) << d.name;
        }
    }
    // `+` with no argument at all.
    EXPECT_EQ(outcome(t.call("+", {})), "panic \"function expects at least 1 arguments, got 0\"");
}

TEST(CoreTable, ErrorArgumentsAreRefusedUnlessTheFlagAllowsThem) {
    CoreEnv t;
    // The two errors differ in text and in line, 7 and 8, so the message and the position both
    // tell which one was reported.
    const VVal first = VVal::new_err(S("first"), SynPos(Syntax::Err, 7, 3, FileRef("e.qo")));
    const VVal second = VVal::new_err(S("second"), SynPos(Syntax::Err, 8, 1, FileRef("e.qo")));
    for (const BuiltinDef& d : core_builtins()) {
        // As many arguments as the builtin takes (at least two where it can), errors last.
        size_t n = d.min_args.value_or(0);
        // Two slots let both errors be passed, which tests their order. A builtin without any
        // limits, such as +>, goes from 0 to 2, while len, with a maximum of 1, stays at one.
        if (n < 2 && (!d.max_args || *d.max_args >= 2)) n = 2;
        if (d.max_args && n > *d.max_args) n = *d.max_args;
        if (n == 0) continue;
        std::vector<VVal> args(n, I(1));
        // The errors fill the last slots: range gets 1, 1, first, second, a two-argument builtin
        // gets first, second, and a one-argument builtin gets second alone. The leftmost error is
        // the one that must be reported.
        args[n - 1] = second;
        if (n >= 2) args[n - 2] = first;
        VResult r = t.call(d.name, args);
        const std::string got = outcome(r);
        // The error's payload is a string, so it stands in quotes inside the message, and outcome
        // quotes the message once more. That is the reason for the escaped quotes.
        const std::string refused = "panic \"Error value in parameter list: \\\"" +
                                    std::string(n >= 2 ? "first" : "second") + "\\\"\"";
        // A builtin that accepts error values may still fail in its own way, as panic does, so the
        // check is merely that the outcome is not this refusal.
        if (d.err_arg_ok) {
            EXPECT_NE(got, refused) << d.name;
            continue;
        }
        EXPECT_EQ(got, refused) << d.name;
        ASSERT_FALSE(r);
        ASSERT_EQ(r.error().backtrace().size(), 1u) << d.name;
        const BacktraceEntry& e = r.error().backtrace()[0];
        ASSERT_TRUE(e.pos) << d.name;
        EXPECT_EQ(e.pos->line(), n >= 2 ? 7u : 8u) << d.name;
        EXPECT_EQ(e.args.s(), VVal::new_lst(args).s()) << d.name;
    }
    // The examples: is_err accepts an error value, len refuses it.
    EXPECT_EQ(outcome(t.call("is_err", {first})), "bool $true");
    EXPECT_EQ(outcome(t.call("len", {first})),
              "panic \"Error value in parameter list: \\\"first\\\"\"");
}

TEST(CoreTable, RegistrationHandsEachNameInternedToTheSink) {
    std::vector<std::string> names;
    register_builtins(core_builtins(), [&](Symbol name, VVal fun) {
        EXPECT_TRUE(fun.is_fun());
        // Interning the same text again must give an equal symbol, so that a later lookup by name
        // finds the entry.
        EXPECT_EQ(name, s2sym(name.view()));
        names.emplace_back(name.view());
    });
    ASSERT_EQ(names.size(), core_builtins().size());
    // The sink receives the names in table order. The size check before this loop keeps the index
    // within the table.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], core_builtins()[i].name);
}

}  // namespace
}  // namespace qorla
