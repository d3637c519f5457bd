// Numeric-vector builders, conversions, kind tests, len, type and cons.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::native_fn;
using testing::outcome;

VVal iv3(int64_t x, int64_t y, int64_t z) { return VVal::new_ivec(IVecData::vec3(x, y, z)); }

// Without a forced dimension the result has two to four components: a single number fills x and
// leaves y zero, and a fifth element is dropped. Elements are converted one by one, so 1.9, "3"
// and $true become 1, 3 and 1, and -2.5 is cut towards zero to -2.
TEST(CoreConvert, NumericVectorsTakeTheirDimensionFromTheSourceOrForceIt) {
    CoreEnv t;
    t.run({
        {"ivec $[1,2]", "ivec", {Vec({I(1), I(2)})}, "integer_vector $i(1,2)"},
        {"ivec $[1,2,3,4,5]",
         "ivec",
         {Vec({I(1), I(2), I(3), I(4), I(5)})},
         "integer_vector $i(1,2,3,4)"},
        {"ivec $[]", "ivec", {Vec({})}, "integer_vector $i(0,0)"},
        {"ivec 7", "ivec", {I(7)}, "integer_vector $i(7,0)"},
        {"ivec $[1.9,\"3\",$true]",
         "ivec",
         {Vec({F(1.9), S("3"), B(true)})},
         "integer_vector $i(1,3,1)"},
        {"ivec $f(1.5,-2.5)", "ivec", {VVal::fvec2(1.5, -2.5)}, "integer_vector $i(1,-2)"},
        {"ivec (1 => 2)", "ivec", {Pair(I(1), I(2))}, "integer_vector $i(1,2)"},
        {"ivec ${x=1,y=2,z=3}",
         "ivec",
         {VVal::map3("x", I(1), "y", I(2), "z", I(3))},
         "integer_vector $i(1,2,3)"},
        {"fvec $[1,2,3]", "fvec", {Vec({I(1), I(2), I(3)})}, "float_vector $f(1,2,3)"},
        {"fvec 2.5", "fvec", {F(2.5)}, "float_vector $f(2.5,0)"},
        {"fvec3 $[1,2]", "fvec3", {Vec({I(1), I(2)})}, "float_vector $f(1,2,0)"},
        {"fvec2 $[1,2,3,4]", "fvec2", {Vec({I(1), I(2), I(3), I(4)})}, "float_vector $f(1,2)"},
        {"fvec4 $i(1,2)", "fvec4", {VVal::ivec2(1, 2)}, "float_vector $f(1,2,0,0)"},
        {"ivec2 $i(1,2,3)", "ivec2", {iv3(1, 2, 3)}, "integer_vector $i(1,2)"},
        {"ivec3 $i(1,2,3)", "ivec3", {iv3(1, 2, 3)}, "integer_vector $i(1,2,3)"},
        {"ivec3 $[1,2,3,4]", "ivec3", {Vec({I(1), I(2), I(3), I(4)})}, "integer_vector $i(1,2,3)"},
        {"ivec4 $i(1,2,3)", "ivec4", {iv3(1, 2, 3)}, "integer_vector $i(1,2,3,0)"},
        {"ivec4 $[1,2,3,4]",
         "ivec4",
         {Vec({I(1), I(2), I(3), I(4)})},
         "integer_vector $i(1,2,3,4)"},
        {"nvec_len $f(1,2,3)", "nvec_len", {VVal::new_fvec(FVecData::vec3(1, 2, 3))}, "integer 3"},
        {"nvec_len $i(1,2)", "nvec_len", {VVal::ivec2(1, 2)}, "integer 2"},
        {"nvec_len $[1,2,3]", "nvec_len", {Vec({I(1), I(2), I(3)})}, "integer 0"},
        {"is_nvec $i(1,2)", "is_nvec", {VVal::ivec2(1, 2)}, "bool $true"},
        {"is_nvec $f(1,2)", "is_nvec", {VVal::fvec2(1, 2)}, "bool $true"},
        {"is_nvec $[1,2]", "is_nvec", {Vec({I(1), I(2)})}, "bool $false"},
        {"is_ivec $f(1,2)", "is_ivec", {VVal::fvec2(1, 2)}, "bool $false"},
        {"is_fvec $f(1,2)", "is_fvec", {VVal::fvec2(1, 2)}, "bool $true"},
    });
    // An iterator gives the vector of its next value, and is advanced.
    const VVal it = It(Vec({Vec({I(5), I(6)}), I(9)}));
    // The three calls share one iterator, so their order matters: the first takes $[5,6], the
    // second takes 9 and fills y with zero, and the third finds nothing left and gives zeros.
    EXPECT_EQ(outcome(t.call("ivec", {it})), "integer_vector $i(5,6)");
    EXPECT_EQ(outcome(t.call("ivec", {it})), "integer_vector $i(9,0)");
    EXPECT_EQ(outcome(t.call("ivec", {it})), "integer_vector $i(0,0)");
}

// The edge rows fix what happens when a value does not fit. A number with trailing text, "12abc",
// gives 0; 1e300 stops at the largest 64-bit integer and NaN gives 0. For bytes, 300 becomes '?'
// but -1 becomes 0xFF. 1114112 is 0x110000, one past the last Unicode code point, and gives the
// zero character. bool 0.9 is false, while an optional holding $false is true.
TEST(CoreConvert, ConversionsUseTheValuesOwnConversions) {
    CoreEnv t;
    t.run({
        {"bool \"0\"", "bool", {S("0")}, "bool $false"},
        {"bool \"12\"", "bool", {S("12")}, "bool $true"},
        {"bool 0.9", "bool", {F(0.9)}, "bool $false"},
        {"bool $o($false)", "bool", {Opt(B(false))}, "bool $true"},
        {"bool ($e 1)", "bool", {Err(I(1))}, "bool $false"},
        {"int \"12abc\"", "int", {S("12abc")}, "integer 0"},
        {"int \"-12\"", "int", {S("-12")}, "integer -12"},
        {"int 3.99", "int", {F(3.99)}, "integer 3"},
        {"int -3.99", "int", {F(-3.99)}, "integer -3"},
        {"int 1e300", "int", {F(1e300)}, "integer 9223372036854775807"},
        {"int (0.0 / 0.0)", "int", {F(std::nan(""))}, "integer 0"},
        {"int 'a'", "int", {VVal::new_char(U'a')}, "integer 97"},
        {"float \"1e3\"", "float", {S("1e3")}, "float 1000"},
        {"float \"x\"", "float", {S("x")}, "float 0"},
        {"float 7", "float", {I(7)}, "float 7"},
        {"byte 65", "byte", {I(65)}, "byte $b'A'"},
        {"byte 300", "byte", {I(300)}, "byte $b'?'"},
        {"byte -1", "byte", {I(-1)}, "byte $b'\\xFF'"},
        {"byte \"\"", "byte", {S("")}, "byte $b'\\0'"},
        {"char 1114112", "char", {I(1114112)}, "char '\\0'"},
        {"char \"xyz\"", "char", {S("xyz")}, "char 'x'"},
        {"char 955", "char", {I(955)}, "char 'λ'"},
        {"char $b'A'", "char", {VVal::new_byte(65)}, "char 'A'"},
        {"str $n", "str", {N()}, "string \"\""},
        {"str \"a\"", "str", {S("a")}, "string \"a\""},
        {"str $[1,\"a\"]", "str", {Vec({I(1), S("a")})}, "string \"$[1,\\\"a\\\"]\""},
        {"str :abc", "str", {Sym("abc")}, "string \"abc\""},
        {"str $o(5)", "str", {Opt(I(5))}, "string \"5\""},
        {"sym $n", "sym", {N()}, "symbol :"},
        {"sym 12", "sym", {I(12)}, "symbol :12"},
        {"sym \"ab\"", "sym", {S("ab")}, "symbol :ab"},
        {"sym 'x'", "sym", {VVal::new_char(U'x')}, "symbol :x"},
    });
    VResult s = t.call("sym", {S("ab")});
    // Both the success of the call and the kind are checked before sym() is read, since
    // dereferencing a failed result is undefined behaviour.
    ASSERT_TRUE(s && s->is_sym());
    // Compares the symbol itself with the one s2sym gives for the same text, besides the printed
    // form checked in the table.
    EXPECT_EQ(s->sym(), s2sym("ab"));
}

// Values of every kind, for the kind tests.
struct Kinds {
    Kinds() {
        // The same cell goes into the list as the strong reference, and the weak one is made from
        // a copy of it. The list therefore keeps the weak reference's target alive after the
        // constructor ends.
        const VVal cell = VVal::new_ref(I(1));
        // The order counts: the type test pairs these entries with its names by index, while the
        // kind tests find them by label. A new entry needs a name at the same place there, and its
        // label in each kind test that holds for it.
        all = {
            {"none", N()},
            {"empty optional", Opt0()},
            {"optional of none", Opt(N())},
            {"error", Err(I(1))},
            {"bool", B(true)},
            {"symbol", Sym("a")},
            {"char", VVal::new_char(U'a')},
            {"byte", VVal::new_byte(97)},
            {"string", S("s")},
            {"bytes", VVal::new_byt({1, 2})},
            {"integer", I(1)},
            {"float", F(1.5)},
            {"syntax", VVal::new_syn(SynPos::empty())},
            {"pair", Pair(I(1), I(2))},
            {"iter", It(Vec({}))},
            {"vector", Vec({})},
            {"map", VVal::map()},
            {"function", native_fn([](Env&, size_t) -> VResult { return VVal(); })},
            {"drop function", VVal::new_drop_fun(VVal())},
            {"float_vector", VVal::fvec2(1, 2)},
            {"integer_vector", VVal::ivec2(1, 2)},
            {"strong reference", cell},
            {"hidden reference", VVal::new_href(I(1))},
            {"weak reference", VVal(cell).downgrade()},
            {"reference to an integer", VVal::new_ref(I(5))},
        };
    }
    std::vector<std::pair<std::string, VVal>> all;
};

// Optionals and references are not looked through: an optional of none is an optional but not
// none, and a reference to an integer passes is_ref but not is_int. The drop function is no
// is_fun, and it and the syntax value pass none of the listed tests.
TEST(CoreConvert, KindTestsLookAtTheArgumentsOwnKind) {
    CoreEnv t;
    Kinds k;
    // Each test with the kinds it holds for; false for every other kind. is_some is the
    // opposite of is_none.
    const std::vector<std::pair<const char*, std::vector<std::string>>> tests = {
        {"is_none", {"none", "empty optional"}},
        {"is_err", {"error"}},
        {"is_map", {"map"}},
        {"is_vec", {"vector"}},
        {"is_fun", {"function"}},
        {"is_str", {"string"}},
        {"is_wref", {"weak reference"}},
        {"is_ref",
         {"strong reference", "hidden reference", "weak reference", "reference to an integer"}},
        {"is_bool", {"bool"}},
        {"is_bytes", {"bytes"}},
        {"is_sym", {"symbol"}},
        {"is_float", {"float"}},
        {"is_pair", {"pair"}},
        {"is_optional", {"empty optional", "optional of none"}},
        {"is_iter", {"iter"}},
        {"is_int", {"integer"}},
        {"is_char", {"char"}},
        {"is_byte", {"byte"}},
    };
    // Runs every test against every kind, so a test that also accepts a neighbouring kind, such as
    // is_char for a byte, fails here.
    for (const auto& [name, holds] : tests) {
        for (const auto& [kind, v] : k.all) {
            // A label missing from holds means false is expected. A misspelled one matches no
            // kind, so the test then fails on the kind that was meant.
            const bool want = std::find(holds.begin(), holds.end(), kind) != holds.end();
            EXPECT_EQ(outcome(t.call(name, {v})), want ? "bool $true" : "bool $false")
                << name << " of " << kind;
            // name is a const char*, so a plain == with a literal would compare addresses; the
            // string_view makes it compare the text.
            if (std::string_view(name) == "is_none") {
                // Reuses want with the answers swapped: the empty optional has want true, so
                // is_some must give false, while the optional of none has want false and must give
                // true.
                EXPECT_EQ(outcome(t.call("is_some", {v})), want ? "bool $false" : "bool $true")
                    << "is_some of " << kind;
            }
        }
    }
}

TEST(CoreConvert, TypeNamesTheArgumentsOwnKind) {
    CoreEnv t;
    Kinds k;
    // Stands in the order of Kinds::all. Both optionals share one name, and the last entry, a
    // reference to an integer, is named ref_strong and not integer.
    const std::vector<std::string> want = {
        "none",           "optional",   "optional",   "error",         "bool",
        "symbol",         "char",       "byte",       "string",        "bytes",
        "integer",        "float",      "syntax",     "pair",          "iter",
        "vector",         "map",        "function",   "drop_function", "float_vector",
        "integer_vector", "ref_strong", "ref_hidden", "ref_weak",      "ref_strong",
    };
    // The loop indexes k.all by the size of want without a bounds check, so unequal lists must
    // stop the test before it.
    ASSERT_EQ(k.all.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // outcome writes the kind of the result and then its value, so the name pair is expected
        // as string "pair", quotes included.
        EXPECT_EQ(outcome(t.call("type", {k.all[i].second})), "string \"" + want[i] + "\"")
            << k.all[i].first;
    }
    // A host type with its own text form still has the type name userdata; type does not use what
    // s() returns.
    struct Host : UserDataOf<Host> {
        std::string s() const override { return "$<Host>"; }
    };
    EXPECT_EQ(outcome(t.call("type", {VVal::new_usr(Host{})})), "string \"userdata\"");
}

// Strings are counted in bytes, not characters: ä takes two bytes in UTF-8, so häuser gives 1 + 2
// + 4 = 7 and hällo gives 1 + 2 + 3 = 6. Optionals and live references are measured by their
// content, while numbers, pairs and numeric vectors give 0.
TEST(CoreConvert, LenCountsBytesElementsAndContent) {
    CoreEnv t;
    const VVal cell = VVal::new_ref(S("abc"));
    // The only strong reference is a temporary that is gone at the end of this statement, so the
    // weak one has lost its target and len gives 0. cell above stays strong and gives the 3 of
    // "abc".
    VVal dead = VVal(VVal::new_ref(S("abc"))).downgrade();
    t.run({
        {"len \"häuser\"", "len", {S("h\xc3\xa4user")}, "integer 7"},
        {"len \"hällo\"", "len", {S("h\xc3\xa4llo")}, "integer 6"},
        {"len 12345", "len", {I(12345)}, "integer 0"},
        {"len ${a=1,b=2,c=3}", "len", {VVal::map3("a", I(1), "b", I(2), "c", I(3))}, "integer 3"},
        {"len $[1,2]", "len", {Vec({I(1), I(2)})}, "integer 2"},
        {"len :abc", "len", {Sym("abc")}, "integer 3"},
        {"len 'x'", "len", {VVal::new_char(U'x')}, "integer 1"},
        {"len $o($[1])", "len", {Opt(Vec({I(1)}))}, "integer 1"},
        {"len $o()", "len", {Opt0()}, "integer 0"},
        {"len $&&\"abc\"", "len", {cell}, "integer 3"},
        {"len (1 => 2)", "len", {Pair(I(1), I(2))}, "integer 0"},
        {"len $i(1,2)", "len", {VVal::ivec2(1, 2)}, "integer 0"},
        {"len <dead weak reference>", "len", {dead}, "integer 0"},
        {"cons 1 2", "cons", {I(1), I(2)}, "pair $p(1,2)"},
        {"cons ($e 1) $n", "cons", {Err(I(1)), N()}, "pair $p($e 1,$n)"},
    });
}

}  // namespace
}  // namespace qorla
