// The std table's registrations: every name with its argument limits and error-argument flag,
// as a default environment sees them under the prefix "std:".
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qorla/core/global_env.h"
#include "qorla/core/vval_fun.h"
#include "qorla/stdlib/std_table.h"
#include "qorla/testing/compiler_testing.h"
#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using testing::TableFamilies;
using Limits = testing::TableLimits;

// The whole table of the std module's own entries, by family.
const TableFamilies& families() {
    // Each row is {fewest arguments, most arguments, error-argument flag} followed by the names
    // that share it. An empty upper bound means no limit, so {2, {}, false} for accum accepts two
    // arguments or more. table() keys its map by views of these names, and the static object keeps
    // the storage behind them alive for the whole run.
    static const TableFamilies f = {
        // Meta functions.
        {{0, 0, false}, {"qorla:sizes", "qorla:version", "sys:os", "symbols:collect"}},
        {{1, 2, false}, {"qorla:parse"}},
        {{1, 1, false}, {"syn:type", "syn:pos", "copy"}},
        {{2, 2, false}, {"measure_time"}},
        // Numbers.
        {{1, 1, false},
         {"num:ceil",
          "num:sqrt",
          "num:cbrt",
          "num:floor",
          "num:round",
          "num:trunc",
          "num:to_degrees",
          "num:to_radians",
          "num:tan",
          "num:tanh",
          "num:sin",
          "num:sinh",
          "num:cos",
          "num:cosh",
          "num:asin",
          "num:asinh",
          "num:acos",
          "num:acosh",
          "num:recip",
          "num:log2",
          "num:log10",
          "num:ln",
          "num:exp_m1",
          "num:exp",
          "num:exp2",
          "num:atan",
          "num:atanh",
          "num:signum",
          "num:abs",
          "num:fract",
          "num:int_to_open01",
          "num:int_to_open_closed01",
          "num:int_to_closed_open01"}},
        {{2, 2, false}, {"num:log", "num:atan2", "num:hypot", "num:pow"}},
        {{3, 3, false}, {"num:lerp", "num:smoothstep"}},
        // Vectors and colours.
        {{1, 1, false},
         {"v:dims", "v:mag2", "v:mag", "v:norm", "v:vec2rad", "v:rad2vec", "v:hex2hsva_i",
          "v:hex2hsva_f", "v:hex2rgba_i", "v:hex2rgba_f", "v:rgba2hex", "v:hsv2rgb", "v:rgb2hsv"}},
        {{2, 2, false}, {"v:dot", "v:cross"}},
        {{3, 3, false}, {"v:lerp", "v:slerp"}},
        // Random numbers and hashing.
        {{0, 1, false}, {"srand", "rand"}},
        {{2, 2, false}, {"shuffle"}},
        {{1, {}, false}, {"hash:fnv1a"}},
        {{0, 0, false}, {"rand:split_mix64_new"}},
        {{1, 1, false}, {"rand:split_mix64_new_from"}},
        {{1, 2, false},
         {"rand:split_mix64_next", "rand:split_mix64_next_closed_open01",
          "rand:split_mix64_next_open_closed01", "rand:split_mix64_next_open01"}},
        // Files and directories.
        {{2, 2, false}, {"fs:read_dir", "fs:copy", "fs:rename"}},
        {{1, 1, false}, {"fs:remove_file", "fs:remove_dir", "fs:remove_dir_all"}},
        // Input and output.
        {{0, 0, false}, {"io:line", "io:stdout:flush", "io:stdout:newline"}},
        {{0, 1, false}, {"io:lines"}},
        {{1, 1, false},
         {"io:stdout:write", "io:stdout:print", "io:file:read_text", "io:file:read", "write_str",
          "dump_upvals"}},
        {{2, 2, false}, {"io:file:write_safe", "io:file:append"}},
        {{{}, {}, false}, {"writeln", "displayln"}},
        // Serialisation.
        {{1, 2, false}, {"ser:json", "ser:toml", "bytes:to_base64", "bytes:from_base64"}},
        {{1, 1, false}, {"deser:json", "deser:toml", "ser:msgpack", "deser:msgpack"}},
        // Assertions and references.
        {{2, 3, true}, {"assert_eq", "assert_str_eq"}},
        {{3, 4, true}, {"assert_rel_eq"}},
        {{1, 2, true}, {"assert"}},
        {{1, 1, true}, {"to_ref", "ref_id"}},
        {{2, 2, false}, {"ref:set"}},
        {{1, 1, false}, {"ref:strengthen", "ref:hide", "ref:weaken"}},
        // Constructors.
        {{1, 2, false}, {"pattern"}},
        {{1, 1, false}, {"selector", "formatter"}},
        // Regular expressions.
        {{3, 3, false}, {"re:replace_all", "re:match", "re:map"}},
        {{1, 1, false}, {"re:match_compile"}},
        // Sorting and comparison.
        {{2, 2, false}, {"cmp:num:asc", "cmp:num:desc", "cmp:str:asc", "cmp:str:desc"}},
        {{1, 2, false}, {"sort"}},
        // Time and dates.
        {{0, 1, false}, {"time:now", "chrono:timestamp"}},
        {{1, 2, false}, {"chrono:format_utc", "chrono:format_local"}},
        // Threads and shared values.
        {{1, 1, false}, {"thread:sleep"}},
        {{1, 2, false}, {"thread:spawn"}},
        {{1, 1, false}, {"sync:atom:new"}},
        {{0, 0, false}, {"sync:mpsc:new", "sync:slot:new"}},
        // Pack and CSV.
        {{2, 2, false}, {"bytes:pack", "bytes:unpack"}},
        {{4, 4, false}, {"ser:csv"}},
        {{3, 3, false}, {"deser:csv"}},
        // Integer bits.
        {{1, 1, false}, {"not_i64", "neg_i64", "not_u32", "neg_u32"}},
        // Lists and maps.
        {{1, 1, false}, {"reverse", "keys", "values", "pop"}},
        {{2, 2, false}, {"unshift", "push", "delete", "take", "drop"}},
        {{2, {}, false}, {"accum"}},
        {{1, {}, false}, {"prepend", "append"}},
        // Errors and literal text.
        {{1, 1, true}, {"error_to_str", "ser:qorla"}},
        // Strings.
        {{1, 1, false},
         {"str:len", "str:to_lowercase", "str:to_uppercase", "str:trim", "str:trim_start",
          "str:trim_end", "str:from_utf8_lossy", "str:from_utf8", "str:from_latin1",
          "str:to_char_vec", "str:from_char_vec", "str:to_bytes", "char:to_lowercase",
          "char:to_uppercase", "str:to_bytes_latin1"}},
        {{2, 2, false}, {"str:join", "str:edit_distance"}},
        {{2, 3, false}, {"str:find"}},
        {{3, 3, false}, {"str:pad_start", "str:pad_end", "str:replace"}},
        {{4, 4, false}, {"str:replace_n"}},
        {{{}, {}, false}, {"str:cat"}},
        // Bytes.
        {{1, 1, false}, {"bytes:to_vec", "bytes:from_vec", "bytes:from_hex"}},
        {{2, 3, false}, {"bytes:find"}},
        {{3, 3, false}, {"bytes:replace"}},
        {{1, 3, false}, {"bytes:to_hex"}},
        // Function wrappers and iteration.
        {{1, 1, false}, {"to_no_arity", "to_drop"}},
        {{3, 3, false}, {"fold"}},
        {{1, 1, false}, {"enumerate"}},
        {{2, 2, false}, {"zip"}},
    };
    return f;
}

// The groups whose builtins exist so far; the other names of the table are still to come.
const std::set<std::string_view>& built_prefixes() {
    // An entry that ends in a colon stands for a whole prefix, and any other entry must equal the
    // full name. "assert" therefore does not cover "assert_eq", which needs its own entry, while
    // "str:" covers "str:len" and "str:cat". Dropping the colon from a prefix would silently stop
    // the test from demanding that group.
    static const std::set<std::string_view> s = {
        "formatter", "str:", "num:", "char:", "unshift", "push", "reverse", "keys", "values",
        "accum", "delete", "prepend", "append", "pop", "take", "drop",
        // Files, input and output, time and dates.
        "fs:", "io:", "displayln", "writeln", "write_str", "dump_upvals", "time:", "chrono:",
        // Serialisation, assertions and references, regular expressions, sorting.
        "ser:", "deser:", "bytes:to_base64", "bytes:from_base64", "assert", "assert_eq",
        "assert_str_eq", "assert_rel_eq", "to_ref", "ref_id", "ref:", "re:", "cmp:", "sort"};
    return s;
}

// Script threads, shared values, and binary pack and unpack.
const std::set<std::string_view>& built_thread_and_pack() {
    // The same colon convention applies here. The two bytes names are spelled out because a bare
    // "bytes:" would also demand bytes:find, bytes:to_hex and the others in that group.
    static const std::set<std::string_view> s = {"thread:", "sync:", "bytes:pack", "bytes:unpack"};
    return s;
}

// Names of other groups that happen to share a prefix with a built group.
const std::set<std::string_view>& not_yet_built() {
    // These are looked up as exact names, so a trailing colon would have no special meaning in
    // this set. Without the two entries, the prefixes "ser:" and "deser:" above would make the
    // test demand them.
    static const std::set<std::string_view> s = {"ser:csv", "deser:csv"};
    return s;
}

// Tells whether a missing registration counts as a failure. "ser:json" gives true through the
// prefix "ser:", "ser:csv" gives false as an exception, and "v:dot" gives false because no entry
// matches it. False only lifts the demand: such a name may still be registered, and its limits are
// then checked like the rest.
bool expected_built(std::string_view name) {
    // The exceptions have to be tested first, since the loop below returns true at the first
    // matching prefix.
    if (not_yet_built().contains(name)) return false;
    for (const auto* built : {&built_prefixes(), &built_thread_and_pack()}) {
        for (std::string_view p : *built) {
            if (p.ends_with(':') ? name.starts_with(p) : name == p) return true;
        }
    }
    return false;
}

// Flattens the families into one lookup by name. EXPECT is used because the function returns a
// value, and a fatal ASSERT can only be used where a plain return compiles.
std::map<std::string_view, Limits> table() {
    std::map<std::string_view, Limits> t;
    for (const auto& [lim, names] : families()) {
        // emplace keeps the first entry when a name occurs twice, so a duplicate is reported here
        // by name and does not overwrite the earlier limits.
        for (std::string_view n : names) EXPECT_TRUE(t.emplace(n, lim).second) << n;
    }
    return t;
}

// A repeated name fails inside table(), and the total catches one that was dropped. Adding a name
// to families() means raising this number too.
TEST(StdTable, TheTableListsTheOwnEntriesOnce) { EXPECT_EQ(table().size(), 190u); }

// Compares in both directions: what is registered must be in the table with the same limits, and
// what the table expects to be built must be registered. The limits are read from the function
// found in a default environment, so the path from definition to script-visible variable is
// covered as well.
TEST(StdTable, EveryRegisteredNameHasItsLimitsAndFlagInADefaultEnvironment) {
    const auto t = table();
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    std::set<std::string_view> registered;
    for (const BuiltinDef& d : std_builtins()) {
        EXPECT_TRUE(registered.insert(d.name).second) << "registered twice: " << d.name;
        auto it = t.find(d.name);
        // This must be fatal, because the expectations below read through the iterator.
        ASSERT_NE(it, t.end()) << "not in the table: " << d.name;
        auto v = g->get_var_ref("std:" + std::string(d.name));
        // Also fatal, since fun() is called on the value right after it.
        ASSERT_TRUE(v && v->is_fun()) << d.name;
        const VValFun& f = v->fun();
        EXPECT_EQ(f.min_args, it->second.min) << d.name;
        EXPECT_EQ(f.max_args, it->second.max) << d.name;
        EXPECT_EQ(f.err_arg_ok, it->second.err_ok) << d.name;
        // The bare name must stay undefined, so a std builtin may not share its name with anything
        // the default environment defines without a prefix.
        EXPECT_FALSE(g->get_var_ref(d.name)) << "defined without the prefix: " << d.name;
    }
    // The reverse pass finds builtins that were never registered, which the loop over
    // std_builtins() cannot notice.
    for (const auto& [name, lim] : t) {
        if (expected_built(name)) EXPECT_TRUE(registered.contains(name)) << "missing: " << name;
    }
}

// Covers the open upper bounds with calls that succeed, then each way a call can be refused: too
// many arguments, too few, and an error value where the flag does not allow one.
TEST(StdTable, TheLimitsTakeEffectBeforeTheBody) {
    // str:cat has no lower limit that bites, so an empty call yields the empty string. accum and
    // append go well past their minimum of two and one.
    testing::expect_scripts({
        {"std:str:cat[]", "\"\""},
        {"std:accum \"a\" 1 2 3", "\"a123\""},
        {"std:append 1 2 3 4 5", "$[1,2,3,4,5]"},
    });
    testing::ScriptContext sc;
    // str:len takes exactly one argument, so two break the upper limit and none breaks the lower
    // one. Only part of the output is matched, which leaves the text around the message free to
    // change.
    EXPECT_NE(sc.run("std:str:len 1 2").find("function expects at most 1 arguments, got 2"),
              std::string::npos);
    EXPECT_NE(sc.run("std:str:len[]").find("function expects at least 1 arguments, got 0"),
              std::string::npos);
    // The argument count is right here, so it is the false error-argument flag that refuses the
    // call.
    EXPECT_NE(sc.run("std:str:len $e 1").find("Error value in parameter list: 1"),
              std::string::npos);
}

}  // namespace
}  // namespace qorla
