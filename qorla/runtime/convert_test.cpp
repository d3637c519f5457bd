/*
 * Pins how a value of one kind reads as another: integer, float, truth value, byte, character,
 * text, symbol, numeric vector or duration. The first tests walk tables that pair a value with its
 * expected result, and the later ones check conversions one by one. Fallbacks matter as much as
 * successes: text that does not parse and error values read as zero, while a duration that makes
 * no sense comes back as an error. Converting an iterator takes an element from it, so the order
 * of calls matters wherever one is used.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal F(double f) { return VVal::new_flt(f); }
VVal S(const char* s) { return VVal::new_str(s); }

VVal iter_over(std::vector<VVal> e) { return VVal::new_iter(VVal::new_lst(std::move(e)).iter()); }

TEST(Conversions, IntegersFromEveryKind) {
    struct Case {
        VVal v;
        int64_t i;
    };
    // Text counts only if all of it is a decimal integer that fits: " 42", "4.2" and twenty nines
    // give 0, not a partial or clamped number. Floats drop their fraction towards zero (-2.7 gives
    // -2) and saturate at the int64_t limits. Lists and maps give their element count, pairs and
    // numeric vectors their first part.
    const Case cases[] = {
        {S("42"), 42},
        {S("+42"), 42},
        {S("-42"), -42},
        {S(" 42"), 0},
        {S("4.2"), 0},
        {S("0x10"), 0},
        {S("99999999999999999999"), 0},
        {S(""), 0},
        {S("-"), 0},
        {S("1_0"), 0},
        {VVal::new_sym("17"), 17},
        {F(1e300), INT64_MAX},
        {F(-1e300), INT64_MIN},
        {F(NAN), 0},
        {F(-2.7), -2},
        {VVal::new_bol(true), 1},
        {VVal::new_char('A'), 65},
        {VVal::new_byt({7, 8}), 7},
        {VVal::new_byt({}), 0},
        {VVal::new_syn(SynPos(Syntax::BinOpAdd, 1, 1, FileRef("f"))), 12},
        {VVal::new_pair(I(3), I(4)), 3},
        {VVal::vec3(I(0), I(0), I(0)), 3},
        {VVal::map2("a", I(1), "b", I(2)), 2},
        {VVal::new_opt(I(5)), 5},
        {VVal::opt_none(), 0},
        {VVal::new_ref(I(6)), 6},
        {VVal::new_href(S("8")), 8},
        {VVal::fvec2(-3.9, 1), -3},
        {VVal::ivec2(9, 1), 9},
        {VVal::err_msg("x"), 0},
        {VVal(), 0},
        {VVal::new_drop_fun(I(5)), 0},
        {VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.i(), c.i) << c.v.s();
}

TEST(Conversions, FloatsFromText) {
    struct Case {
        const char* text;
        double f;
    };
    // A missing digit on one side of the point is fine, but "." alone and "1e" without exponent
    // digits give 0 instead of the part that would parse. Too large a magnitude becomes infinity
    // with its sign, too small a one becomes 0.
    const Case cases[] = {
        {"1e3", 1000.0},       {".5", 0.5},     {"5.", 5.0},  {"-2.5E-1", -0.25},
        {"+7", 7.0},           {"abc", 0.0},    {"", 0.0},    {".", 0.0},
        {" 1", 0.0},           {"0x1p3", 0.0},  {"1e", 0.0},  {"1e400", INFINITY},
        {"-1e400", -INFINITY}, {"1e-400", 0.0}, {"0.1", 0.1}, {"Infinity", INFINITY},
        {"-INF", -INFINITY},
    };
    for (const Case& c : cases) EXPECT_EQ(S(c.text).f(), c.f) << c.text;
    // NaN is unequal to itself, so it cannot be a row of the table, which compares with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(S("nan").f()));
    EXPECT_EQ(S("nan(1)").f(), 0.0);
    EXPECT_EQ(VVal::vec3(I(1), I(2), I(3)).f(), 3.0);
}

TEST(Conversions, TruthValues) {
    struct Case {
        VVal v;
        bool b;
    };
    // Numbers and text follow their integer reading: 0.5 truncates to 0 and is false, -1.5 to -1
    // and is true, and "true" is no number. An optional asks only whether it holds something, so
    // one holding false is true. A pair is true through its second part as well, whereas ivec2(0,
    // 1) is judged by its first component.
    const Case cases[] = {
        {S("0"), false},
        {S("2"), true},
        {S("true"), false},
        {S("1.5"), false},
        {F(0.5), false},
        {F(-1.5), true},
        {VVal::new_opt(VVal::new_bol(false)), true},
        {VVal::opt_none(), false},
        {VVal::new_pair(VVal::new_bol(false), I(1)), true},
        {VVal::new_byt({0}), false},
        {VVal::new_byt({}), false},
        {VVal::vec(), false},
        {VVal::new_char(0), false},
        {VVal::err_msg("e"), false},
        {VVal::ivec2(0, 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.b(), c.b) << c.v.s();
}

TEST(Conversions, BytesAndCharacters) {
    struct Case {
        VVal v;
        uint8_t byte;
        char32_t c;
    };
    // 63 is the code of '?', which stands in for plain numbers too large for a byte; 255.9 still
    // truncates to 255, but 256.0 is over. The numeric vectors differ: fvec2 clamps 300 to 255 and
    // -5 to 0, ivec2 keeps the low eight bits, so 258 gives 2. 55296 is a surrogate and no
    // character, hence 0. For text, byte() takes the first UTF-8 byte and c() the first decoded
    // character.
    const Case cases[] = {
        {I(300), 63, 300},
        {I(-1), 255, 0},
        {I(65), 65, 'A'},
        {I(55296), 63, 0},
        {F(255.9), 255, 255},
        {F(256.0), 63, 256},
        {F(-3.0), 0, 0},
        {F(NAN), 0, 0},
        {VVal::new_byt({}), 48, 0},
        {S(""), 0, 0},
        {VVal::new_byt({233}), 233, 233},
        {S("\xc3\xa9x"), 0xC3, 0xE9},
        {VVal::new_char(0x20AC), 63, 0x20AC},
        {VVal::new_byte(200), 200, 200},
        {VVal::fvec2(300.0, 0), 255, 300},
        {VVal::fvec2(-5.0, 0), 0, 0},
        {VVal::ivec2(258, 0), 2, 258},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.byte(), c.byte) << c.v.s();
        EXPECT_EQ(static_cast<uint32_t>(c.v.c()), static_cast<uint32_t>(c.c)) << c.v.s();
    }
}

TEST(Conversions, TextLengthsBytesAndSymbols) {
    // The middle letter takes two bytes in UTF-8, so len() counts 4 bytes and s_len() 3
    // characters.
    const VVal umlaut = S("a\xc3\xa4z");
    EXPECT_EQ(umlaut.len(), 4u);
    EXPECT_EQ(umlaut.s_len(), 3u);
    EXPECT_EQ(VVal::new_pair(I(1), I(2)).len(), 0u);
    EXPECT_EQ(I(1234).s_len(), 4u);
    EXPECT_EQ(VVal::new_opt(S("x")).s_raw(), "x");
    EXPECT_EQ(VVal::opt_none().s_raw(), "");
    EXPECT_EQ(VVal::new_opt(S("xy")).len(), 2u);
    EXPECT_EQ(VVal::new_opt(S("xy")).s_len(), 8u);  // $o("xy"): s_len does not follow
    // The strong reference is a temporary that dies at the end of this statement, so the weak one
    // reads as empty text.
    VVal weak = VVal::new_ref(S("gone")).downgrade();
    EXPECT_EQ(weak.s_raw(), "");
    EXPECT_EQ(weak.len(), 0u);
    // Each byte is taken as a code point, so 0xE9 grows to two bytes of UTF-8.
    EXPECT_EQ(VVal::new_byt({0x41, 0xE9}).s_raw(), "A\xc3\xa9");
    EXPECT_EQ(VVal::new_byte(0xE9).s_raw(), "\xc3\xa9");
    EXPECT_EQ(VVal::vec2(I(1), S("a")).s_raw(), "$[1,\"a\"]");
    EXPECT_EQ(VVal::new_char(8364).as_bytes(), Bytes{63});
    EXPECT_EQ(S("hi").as_bytes(), (Bytes{'h', 'i'}));
    EXPECT_EQ(I(10).as_bytes(), (Bytes{'1', '0'}));
    EXPECT_EQ(I(10).to_sym(), s2sym("10"));
    Symbol s = s2sym("same");
    EXPECT_EQ(VVal::new_sym(s).to_sym(), s);
    EXPECT_EQ(VVal().to_sym(), s2sym(""));
    EXPECT_EQ(VVal::vec2(I(1), I(2)).len(), 2u);
}

TEST(Conversions, NumericVectors) {
    using FV = FVecData;
    // Compares the components beyond the kind too, so a leftover value in an unused one fails the
    // test. NaN would never match here.
    auto same = [](const FV& a, const FV& b) {
        return a.kind == b.kind && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    // The highest key present decides the size: "w" makes four components, with the missing y and
    // z filled with 0.
    VVal m = VVal::map2("x", I(1), "w", I(4));
    EXPECT_TRUE(same(m.nvec<double>(), FV::vec4(1, 0, 0, 4)));
    EXPECT_TRUE(same(VVal::map2("x", I(1), "z", I(3)).nvec<double>(), FV::vec3(1, 0, 3)));
    // Elements past the fourth are dropped.
    VVal five = VVal::new_lst({I(1), I(2), I(3), I(4), I(5)});
    EXPECT_TRUE(same(five.nvec<double>(), FV::vec4(1, 2, 3, 4)));
    EXPECT_TRUE(same(VVal::vec3(I(1), I(2), I(3)).nvec<double>(), FV::vec3(1, 2, 3)));
    EXPECT_TRUE(same(I(7).nvec<double>(), FV::vec2(7, 0)));
    EXPECT_TRUE(same(VVal::vec().nvec<double>(), FV::vec2(0, 0)));
    EXPECT_TRUE(same(VVal::new_pair(S("2"), F(0.5)).nvec<double>(), FV::vec2(2, 0.5)));
    const IVecData iv = VVal::new_fvec(FV::vec3(1.9, -2.9, NAN)).nvec<int64_t>();
    EXPECT_EQ(iv.kind, IVecData::Vec3);
    EXPECT_EQ(iv.x, 1);
    EXPECT_EQ(iv.y, -2);
    EXPECT_EQ(iv.z, 0);
    // The first call takes the only element, so the second finds the iterator exhausted.
    VVal it = iter_over({VVal::ivec2(3, 4)});
    EXPECT_EQ(it.nvec<int64_t>().y, 4);
    EXPECT_EQ(it.nvec<int64_t>().kind, IVecData::Vec2);  // exhausted: (0, 0)
}

TEST(NVec, FromValueTuples) {
    const VVal x = S("1.5"), y = I(2), z = F(3.7), w = VVal::new_bol(true);
    const auto v2 = FVecData::from_vval_tpl(x, y);
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->kind, FVecData::Vec2);
    EXPECT_EQ(v2->x, 1.5);
    const auto v3 = IVecData::from_vval_tpl(x, y, &z);
    ASSERT_TRUE(v3.has_value());
    EXPECT_EQ(v3->kind, IVecData::Vec3);
    EXPECT_EQ(v3->z, 3);
    EXPECT_EQ(FVecData::from_vval_tpl(x, y, &z, &w)->w, 1.0);
    // w without z would leave a gap, so no vector is made.
    EXPECT_FALSE(FVecData::from_vval_tpl(x, y, nullptr, &w).has_value());
}

TEST(Conversions, IteratorsAreAdvancedOneStepPerConversion) {
    // i() and f() share one position: the calls take 1, 2 and 3, and the fourth finds nothing left
    // and gives 0.
    VVal it = iter_over({I(1), I(2), I(3)});
    EXPECT_EQ(it.i(), 1);
    EXPECT_EQ(it.i(), 2);
    EXPECT_EQ(it.f(), 3.0);
    EXPECT_EQ(it.i(), 0);
    EXPECT_EQ(it.s_raw(), "$iter(&)");
}

TEST(Conversions, Durations) {
    // A bare integer counts milliseconds: 1500 splits into 1 second and 500000000 nanoseconds.
    EXPECT_EQ(I(1500).to_duration(), (Duration{1, 500000000}));
    EXPECT_EQ(VVal::new_pair(S("us"), I(2500)).to_duration(), (Duration{0, 2500000}));
    EXPECT_EQ(VVal::new_pair(VVal::new_sym("s"), I(3)).to_duration(), (Duration{3, 0}));
    EXPECT_EQ(VVal::new_pair(S("ns"), I(1000000001)).to_duration(), (Duration{1, 1}));
    EXPECT_EQ(VVal::new_pair(S("ms"), S("2001")).to_duration(), (Duration{2, 1000000}));
    // Negative amounts clamp to zero instead of failing.
    EXPECT_EQ(I(-5).to_duration(), (Duration{0, 0}));
    // An unknown unit is an error. Its message quotes the printed pair, whose own quotes are
    // escaped once more when the error is printed.
    auto bad = VVal::new_pair(S("min"), I(1)).to_duration();
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().s(), "$e \"Bad duration: $p(\\\"min\\\",1)\"");
    EXPECT_FALSE(F(1.0).to_duration().has_value());
}

// Overrides i() alone, so the byte, character and float read from it must derive from that
// integer.
struct SixtyFive : UserDataOf<SixtyFive> {
    int64_t i() const override { return 65; }
};
struct ThreeHundred : UserDataOf<ThreeHundred> {
    int64_t i() const override { return 300; }
};
struct Surrogate : UserDataOf<Surrogate> {
    int64_t i() const override { return 55296; }
};
struct Defaults : UserDataOf<Defaults> {};

TEST(Conversions, HostObjectsDeriveByteCharAndFloatFromTheirInteger) {
    VVal a = VVal::new_usr(SixtyFive{});
    EXPECT_EQ(a.byte(), 65);
    EXPECT_EQ(a.c(), U'A');
    EXPECT_EQ(a.f(), 65.0);
    // Only the low eight bits remain, 300 - 256 = 44, where a plain integer of 300 reads as 63.
    EXPECT_EQ(VVal::new_usr(ThreeHundred{}).byte(), 44);
    // A surrogate becomes '?' here, while the plain integer 55296 gives character 0.
    EXPECT_EQ(VVal::new_usr(Surrogate{}).c(), U'?');
    VVal d = VVal::new_usr(Defaults{});
    // With nothing overridden the integer is -1, and the rest follows: low bits 255, no valid
    // character, and true because it is not 0.
    EXPECT_EQ(d.i(), -1);
    EXPECT_EQ(d.byte(), 255);
    EXPECT_EQ(d.c(), U'?');
    EXPECT_EQ(d.f(), -1.0);
    EXPECT_TRUE(d.b());
    EXPECT_EQ(d.s_raw(), d.s());
    EXPECT_EQ(d.len(), 0u);
}

}  // namespace
}  // namespace qorla
