/*
 * Pins down the exact output and failure texts of the JSON, MessagePack and TOML writers and
 * readers of VVal. Tables of inputs are run against literal texts or hex bytes; small builders
 * make the inputs, and one helper folds a read's value or error into a single string to compare.
 * The writers are also driven past their nesting, cycle and size limits, with the deepest values
 * built, written and released on a small stack. For JSON and MessagePack the same nesting limit is
 * checked in both directions, so moving it on one side breaks the pairing. The tests share no
 * changing state and can run in any order.
 */
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "qorla/core/iter.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"
#include "qorla/formats/msgpack.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }
VVal F(double f) { return VVal::new_flt(f); }

// The return value is made before `strong` is destroyed, so the caller gets a weak reference whose
// cell has already gone. The writers treat it as none, which is `null` in JSON and `c0` in
// MessagePack.
VVal dead_weak() {
    VVal strong = VVal::new_ref(I(1));
    return VVal(strong).downgrade();
}

// n vectors, each holding the next.
VVal nested_vectors(size_t n) {
    // The empty vector is already the first level, so the loop starts at 1: n = 3 wraps twice and
    // gives [[[]]]. Both 0 and 1 give a single empty vector.
    VVal v = VVal::vec();
    for (size_t i = 1; i < n; ++i) v = VVal::vec1(v);
    return v;
}

std::string hex(const Bytes& b) {
    std::string s;
    for (uint8_t x : b) s += fmt::format("{:02x}", x);
    return s;
}

// Takes two digits per byte, so "a161" gives the bytes a1 and 61. A last digit without a partner
// is dropped, and text that does not start as a hex number makes std::stoi throw.
Bytes unhex(std::string_view h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    }
    return b;
}

// The "ok " in front keeps a value apart from an error text, so one comparison catches an
// unexpected success as well as a wrong message.
std::string failure(const std::expected<VVal, std::string>& r) {
    return r ? "ok " + r->s() : r.error();
}

TEST(ToJson, EachKind) {
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    struct Case {
        VVal v;
        std::string json;
    };
    // Kinds without a JSON form still write something: iterators, dead weak references and
    // non-finite floats become null, while errors, syntax nodes and functions become strings of
    // their literal text. The function's expected text is taken from `f.s()` rather than spelled
    // out. In the last row the second "x" replaces the first, so the optional never reaches the
    // output.
    const Case cases[] = {
        {VVal(), "null"},
        {VVal::new_iter(VVal::vec1(I(1)).iter()), "null"},
        {VVal::new_bol(true), "true"},
        {I(INT64_MIN), "-9223372036854775808"},
        {F(1.0), "1.0"},
        {F(0.1), "0.1"},
        {F(1e21), "1e21"},
        {F(NAN), "null"},
        {F(-INFINITY), "null"},
        {VVal::new_pair(I(1), I(2)), "[1,2]"},
        {VVal::opt_none(), "[]"},
        {VVal::new_opt(I(3)), "[3]"},
        {VVal::new_byt({0, 255}), "[0,255]"},
        {VVal::new_byte(65), "65"},
        {VVal::new_char('A'), "\"A\""},
        {VVal::new_char(0xE9), "\"\xc3\xa9\""},
        {VVal::new_sym("sym"), "\"sym\""},
        {S("q\"\\\n\x01\xc3\xa9"), "\"q\\\"\\\\\\n\\u0001\xc3\xa9\""},
        {VVal::err_msg("bad"), "\"$e \\\"bad\\\"\""},
        {VVal::new_syn(SynPos(Syntax::Call, 1, 2, FileRef("f"))), "\"$%:Call\""},
        {f, "\"" + f.s() + "\""},
        {VVal::new_ivec(IVecData::vec3(1, 2, 3)), "[1,2,3]"},
        {VVal::fvec2(0.5, 2), "[0.5,2.0]"},
        {VVal::new_ref(I(5)), "5"},
        {VVal::new_href(VVal::vec1(I(5))), "[5]"},
        {dead_weak(), "null"},
        {VVal::vec3(I(1), VVal::vec(), VVal::map()), "[1,[],{}]"},
        {VVal::map2("x", VVal::new_opt(VVal()), "x", I(0)), "{\"x\":0}"},
    };
    for (const Case& c : cases) {
        auto j = c.v.to_json(true);
        // Stops the test before `*j` is read, since dereferencing a failed result is undefined.
        ASSERT_TRUE(j) << j.error();
        EXPECT_EQ(*j, c.json) << c.v.s();
    }
}

TEST(ToJson, CompactAndPrettyLayout) {
    VVal m = VVal::map2("a", I(1), "b", VVal::vec2(I(1), F(2.5)));
    // The map promises no order of its keys, so the expected text is built from whichever key
    // comes first in this map.
    const bool a_first = m.map_box().m.begin()->first.deref() == "a";
    EXPECT_EQ(*m.to_json(true), a_first ? "{\"a\":1,\"b\":[1,2.5]}" : "{\"b\":[1,2.5],\"a\":1}");
    const std::string a = "  \"a\": 1";
    const std::string b = "  \"b\": [\n    1,\n    2.5\n  ]";
    EXPECT_EQ(*m.to_json(false), "{\n" + (a_first ? a + ",\n" + b : b + ",\n" + a) + "\n}");
    // Empty containers stay on one line in the pretty layout too; a line break inside them would
    // have nothing to indent.
    EXPECT_EQ(*VVal::vec2(VVal::vec(), VVal::map()).to_json(false), "[\n  [],\n  {}\n]");
}

TEST(ToJson, ValuesThatContainThemselvesOrNestTooDeepFail) {
    VVal v = VVal::vec1(I(1));
    // The vector now holds a handle to its own payload, so the guard finds that payload on the
    // path at the second entry, long before any depth limit.
    v.push(v);
    EXPECT_EQ(v.to_json(true).error(), "to_json failed: value contains itself");
    EXPECT_EQ(v.to_msgpack().error(), "to_msgpack failed: value contains itself");
    // Breaks the cycle by hand. Handles that hold each other would otherwise keep the payload
    // alive after the test.
    v.lst_box().v.clear();

    VVal m = VVal::map();
    VVal r = VVal::new_ref(m);
    // The cycle runs map, pair, reference cell, map. Starting at `r` the cell is met again first,
    // starting at `m` the map is, so both kinds of payload are checked as the point of return.
    ASSERT_TRUE(m.set_key_str("me", VVal::new_pair(I(0), r)));
    EXPECT_EQ(r.to_json(false).error(), "to_json failed: value contains itself");
    EXPECT_EQ(m.to_toml(true).error(), "to_toml failed: value contains itself");
    m.map_box().m.clear();

    // A payload reached twice without a cycle is written twice.
    VVal shared = VVal::vec1(I(7));
    // The guard remembers just the current path: the first [7] has been left when the second is
    // entered, so the shared payload is no cycle.
    EXPECT_EQ(*VVal::vec2(shared, shared).to_json(true), "[[7],[7]]");

    // The last depth that passes and the first that fails. FromJson checks the same 127 and 128
    // for reading, so what is written at the limit can be read back.
    EXPECT_TRUE(nested_vectors(127).to_json(true));
    EXPECT_EQ(nested_vectors(128).to_json(true).error(),
              "to_json failed: recursion limit exceeded");
    EXPECT_EQ(nested_vectors(100000).to_json(true).error(),
              "to_json failed: recursion limit exceeded");
    // MessagePack has its own limit of 1024 levels, and FromMsgpack reads up to the same depth.
    EXPECT_TRUE(nested_vectors(1024).to_msgpack());
    EXPECT_EQ(nested_vectors(1025).to_msgpack().error(), "to_msgpack failed: depth limit exceeded");
    EXPECT_EQ(nested_vectors(100000).to_msgpack().error(),
              "to_msgpack failed: depth limit exceeded");
}

// A million levels of one kind of nesting: each writer stops at its limit with a failure, on a
// stack far too small for a frame per level.
constexpr size_t kDeep = 1000000;

// One way of nesting. `wrap` is a plain function pointer, so the lambdas given for it cannot
// capture anything, and `name` becomes the suffix of the test's name.
struct DeepNesting {
    const char* name;
    VVal (*wrap)(VVal);
    // The failure of TOML, whose document must be a map, for the kinds that get that far.
    bool toml_too_deep;
};

// Puts kDeep layers around the integer 1. Moving the value into the next layer leaves each layer
// with a single owner, and the loop needs no stack however deep the result is.
VVal deep(VVal (*wrap)(VVal)) {
    VVal v = I(1);
    for (size_t i = 0; i < kDeep; ++i) v = wrap(std::move(v));
    return v;
}

class DeepSerialisation : public ::testing::TestWithParam<DeepNesting> {};

// The value lives inside the lambda, so building and releasing a million levels happens on the
// small stack as well as writing them. Code that recurses once per level in any of these steps
// would overflow it.
TEST_P(DeepSerialisation, StopsAtTheLimitWithoutCrashing) {
    const DeepNesting& c = GetParam();
    testkit::run_on_stack(testkit::kSmallStack, [&] {
        const VVal v = deep(c.wrap);
        EXPECT_EQ(v.to_json(true).error(), "to_json failed: recursion limit exceeded");
        EXPECT_EQ(v.to_msgpack().error(), "to_msgpack failed: depth limit exceeded");
        // TOML refuses a document that is not a map before it looks at depth, so vectors, pairs
        // and optionals are put under a key to reach the nesting check. Maps and reference chains
        // are given as the document itself.
        const VVal doc = c.toml_too_deep ? v : VVal::map2("k", v, "j", I(1));
        EXPECT_EQ(doc.to_toml(true).error(), "to_toml failed: nesting deeper than 256 levels");
    });
}

// Reference cells add no nesting level. Their chain is stopped by the guard's second bound, a path
// longer than four times the level limit, which returns the same text as too many levels.
const DeepNesting kDeepNestings[] = {
    {"Vector", [](VVal v) { return VVal::vec1(std::move(v)); }, false},
    {"Map", [](VVal v) { return VVal::map2("a", std::move(v), "b", I(2)); }, true},
    {"Pair", [](VVal v) { return VVal::new_pair(std::move(v), I(0)); }, false},
    {"Optional", [](VVal v) { return VVal::new_opt(std::move(v)); }, false},
    {"ReferenceCell", [](VVal v) { return VVal::new_ref(std::move(v)); }, true},
};

// GoogleTest needs names that are unique and made of letters and digits, so a new row's `name`
// must keep to that.
INSTANTIATE_TEST_SUITE_P(EveryKind, DeepSerialisation, ::testing::ValuesIn(kDeepNestings),
                         [](const auto& info) { return std::string(info.param.name); });

// A value written as its literal text (an error here) is printed whole however deep it is.
TEST(Serialisation, ADeepErrorValueIsWrittenAsItsWholeText) {
    // The error's text goes through a different path from nested containers: no nesting limit
    // applies to it, so the printer itself must cope with a million levels on this stack.
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const VVal err = VVal::err_msg("x");
        // The handle is const but its payload is not, so the error's value can be replaced in
        // place. The "x" is just a placeholder.
        err.err_box().v = deep([](VVal v) { return VVal::vec1(std::move(v)); });
        // The opening quote with `$e ` takes 4 characters, each level adds the three of `$[` and
        // `]`, then come the digit and the closing quote: 4 + 3000000 + 1 + 1 = 3000006.
        const size_t text = std::string("\"$e ").size() + 3 * kDeep + 1 + 1;
        EXPECT_EQ(err.to_json(true)->size(), text);
        // Without the two quotes 3000004 bytes of text remain, and the header is one marker byte
        // and four length bytes, 3000009 in total.
        EXPECT_EQ(err.to_msgpack()->size(), text - 2 + 5);  // a str32 header, no quotes
    });
}

TEST(FromJson, NumbersStringsAndObjects) {
    // 18446744073709551615 still fits 64 unsigned bits and keeps them as a signed integer, which
    // reads as -1. One below the smallest signed integer, and anything above the unsigned range,
    // becomes a float and loses digits.
    auto v = VVal::from_json(
        "[1, 2.0, 1e2, 18446744073709551615, -9223372036854775809, 99999999999999999999]");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->s(), "$[1,2,100,-1,-9223372036854776000,100000000000000000000]");
    const auto& e = v->lst_box().v;
    const VTag tags[] = {VTag::Int, VTag::Flt, VTag::Flt, VTag::Int, VTag::Flt, VTag::Flt};
    // The text cannot tell the float 2.0 from the integer 2, since both print as 2, so the tags
    // are compared as well.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(e[i].tag(), tags[i]) << i;

    auto m = VVal::from_json("{\"x\": 1, \"y\": {\"z\": [null, true, \"s\\u00e9\"]}, \"x\": 2}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->s(), "${x=2,y=${z=$[$n,$true,\"s\xc3\xa9\"]}}");
    // Keys are stored as symbols, so the lookup must go through s2sym. The repeated "x" above
    // leaves one entry with the later value.
    EXPECT_TRUE(m->map_box().m.count(s2sym("x")));
}

TEST(FromJson, FailuresGiveTheReadersTextAndPosition) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // Columns count from 1 and name the offending character, such as the `x` at column 5 of `[1]
    // x`. When the input ends too early the position is that of the last character read, hence
    // column 0 for empty input.
    const Case cases[] = {
        {"[1] x", "from_json failed: trailing characters at line 1 column 5"},
        {"", "from_json failed: EOF while parsing a value at line 1 column 0"},
        {"[1,\n2", "from_json failed: EOF while parsing a list at line 2 column 1"},
        {"{\"a\" 1}", "from_json failed: expected `:` at line 1 column 6"},
        {"[1,]", "from_json failed: trailing comma at line 1 column 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(VVal::from_json(c.text)), c.failure) << c.text;
    EXPECT_TRUE(VVal::from_json(std::string(127, '[') + std::string(127, ']')));
    // Column 128 is the bracket that would open the 128th level; the brackets after it are not
    // reached.
    EXPECT_EQ(failure(VVal::from_json(std::string(128, '[') + std::string(128, ']'))),
              "from_json failed: recursion limit exceeded at line 1 column 128");
}

// The script values are built by the same reader as the document the patch loader and the
// plug-in state read: every failure has the document reader's text and position.
TEST(FromJson, FailsWhereTheDocumentReaderFails) {
    // Among the cases are surrogates without their partner (a low one alone, a high one before a
    // plain character or before an escape that is no low surrogate), a raw control character, a
    // byte that is not UTF-8 and a number too large for a double.
    const char* const texts[] = {
        "   ",
        "[1",
        "[1 2]",
        "{\"a\":1,}",
        "{\"a\"",
        "{\"a\":1 \"b\"}",
        "{1:2}",
        "{",
        "nulx",
        "tru",
        "x",
        "\"abc",
        "\"a\\x\"",
        "\"a\x01\"",
        "\"\\udc00\"",
        "\"\\ud800x\"",
        "\"\\ud800\\u0041\"",
        "\"\\u12\"",
        "\"\\u12x4\"",
        "01",
        "-",
        "-x",
        "1.",
        "1.x",
        "1e",
        "1e+x",
        "1e400",
        "[\n  1,\n  x]",
        "\"\xff\"",
        "{\"a\\n\":\"b\\t\" x",
    };
    for (const char* text : texts) {
        auto doc = zv::json::parse(text);
        ASSERT_FALSE(doc) << text;
        // This compares the two readers with each other, so a wording changed in both still passes
        // here. The literal texts in the test before this one catch that.
        EXPECT_EQ(failure(VVal::from_json(text)), "from_json failed: " + doc.error().diagnostic())
            << text;
    }
}

// Strings are taken from the input where they have no escapes and rebuilt where they have; a key
// rebuilt must survive the value rebuilt after it.
TEST(FromJson, StringsWithAndWithoutEscapes) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"\"plain\"", "\"plain\""},
        {"\"\"", "\"\""},
        {"\"a\\\"b\\\\c\\/d\"", "\"a\\\"b\\\\c/d\""},
        {"\"\\u00e9\xc3\xa9\\ud83d\\ude00\"", "\"\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80\""},
        {"{\"k\\n1\": \"v\\t1\", \"k2\": [\"x\\ry\", \"plain\"]}",
         "${\"k\n1\"=\"v\\t1\",k2=$[\"x\\ry\",\"plain\"]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(VVal::from_json(c.text)), std::string("ok ") + c.value) << c.text;
}

TEST(ToMsgpack, ShortestForms) {
    struct Case {
        VVal v;
        const char* bytes;
    };
    // The integer rows sit on both sides of each change of width: 127 fits in the marker, 128
    // takes one more byte, 256 two, 65536 four and 2^32 eight. Negative ones change after -32 and
    // -128 in the same way. Floats take eight bytes even for 1.0. An empty optional is an empty
    // array, which keeps it apart from none.
    const Case cases[] = {
        {I(1), "01"},
        {I(-1), "ff"},
        {I(0), "00"},
        {I(127), "7f"},
        {I(128), "cc80"},
        {I(255), "ccff"},
        {I(256), "cd0100"},
        {I(65536), "ce00010000"},
        {I(int64_t{1} << 32), "cf0000000100000000"},
        {I(-32), "e0"},
        {I(-33), "d0df"},
        {I(-128), "d080"},
        {I(-129), "d1ff7f"},
        {I(-32769), "d2ffff7fff"},
        {I(INT64_MIN), "d38000000000000000"},
        {F(1.0), "cb3ff0000000000000"},
        {VVal(), "c0"},
        {VVal::new_iter(ValueIter()), "c0"},
        {dead_weak(), "c0"},
        {VVal::opt_none(), "90"},
        {VVal::new_opt(I(2)), "9102"},
        {VVal::new_bol(true), "c3"},
        {VVal::new_bol(false), "c2"},
        {S("a"), "a161"},
        {VVal::new_sym("ab"), "a26162"},
        {VVal::new_char(0xE9), "a2c3a9"},
        {VVal::new_byte(200), "ccc8"},
        {VVal::new_byt({1, 2}), "c4020102"},
        {VVal::new_pair(I(1), VVal::new_ref(I(2))), "920102"},
        {VVal::fvec2(0, 0), "92cb0000000000000000cb0000000000000000"},
        {VVal::new_ivec(IVecData::vec3(1, -1, 300)), "9301ffcd012c"},
        {VVal::map2("k", I(1), "k", I(2)), "81a16b02"},
    };
    for (const Case& c : cases) {
        auto b = c.v.to_msgpack();
        ASSERT_TRUE(b) << b.error();
        EXPECT_EQ(hex(*b), c.bytes) << c.v.s();
    }
    // Length 31 is the last that fits in the marker (a0 + 1f = bf); 32 needs a length byte and 256
    // two. Just the header is compared, as the rest is the text itself.
    EXPECT_EQ(hex(*S(std::string(31, 'x').c_str()).to_msgpack()).substr(0, 2), "bf");
    EXPECT_EQ(hex(*S(std::string(32, 'x').c_str()).to_msgpack()).substr(0, 4), "d920");
    EXPECT_EQ(hex(*S(std::string(256, 'x').c_str()).to_msgpack()).substr(0, 6), "da0100");
    // An array marker holds counts up to 15, so sixteen elements are the fewest that need the
    // two-byte count.
    std::vector<VVal> sixteen(16, I(0));
    EXPECT_EQ(hex(*VVal::new_lst(sixteen).to_msgpack()).substr(0, 6), "dc0010");
    EXPECT_EQ(hex(*VVal::new_byt(Bytes(256, 0)).to_msgpack()).substr(0, 6), "c50100");
}

TEST(FromMsgpack, ValuesAndFailures) {
    struct Case {
        const char* bytes;
        const char* result;
    };
    // A string that is not UTF-8 reads as a byte vector instead of failing, and keys of other
    // kinds become text, with nil as the empty key. Extension values are refused by kind: `c70501`
    // fails before its five absent bytes are missed, while `c8` ends before its length and fails
    // as short input. `ddffffffff` announces 4294967295 elements and fails at the first one's
    // marker.
    const Case cases[] = {
        {"", "from_msgpack failed: IO error while reading marker: failed to fill whole buffer"},
        {"c1", "from_msgpack failed: wrong msgpack marker Reserved"},
        {"cd01", "from_msgpack failed: IO error while reading data: failed to fill whole buffer"},
        {"a3616263", "ok \"abc\""},
        {"a26162", "ok \"ab\""},
        {"a2616263", "ok \"ab\""},  // bytes after the value are not read
        {"a161ffff", "ok \"a\""},
        {"a1ff", "ok $b\"\\xFF\""},
        {"c40141", "ok $b\"A\""},
        {"cfffffffffffffffff", "ok -1"},
        {"cf8000000000000000", "ok -9223372036854775808"},
        {"d3fffffffffffffffe", "ok -2"},
        {"d0ff", "ok -1"},
        {"ca3fc00000", "ok 1.5"},
        {"cb4004000000000000", "ok 2.5"},
        {"8101a178", "ok ${1=\"x\"}"},
        {"81c001", "ok ${=1}"},
        {"81c4026869c3", "ok ${hi=$true}"},
        {"8201010102", "ok ${1=2}"},
        {"9301c0c2", "ok $[1,$n,$false]"},
        {"dc0002c3c2", "ok $[$true,$false]"},
        {"d40102", "from_msgpack failed: invalid type: newtype struct, expected a VVal"},
        {"c70501", "from_msgpack failed: invalid type: newtype struct, expected a VVal"},
        {"c8", "from_msgpack failed: IO error while reading data: failed to fill whole buffer"},
        {"9201", "from_msgpack failed: IO error while reading marker: failed to fill whole buffer"},
        {"a5616263",
         "from_msgpack failed: IO error while reading data: failed to fill whole buffer"},
        {"ddffffffff",
         "from_msgpack failed: IO error while reading marker: failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(VVal::from_msgpack(unhex(c.bytes))), c.result) << c.bytes;
    }
    // A byte string key reads as the text of its bytes, one character per byte.
    auto m = VVal::from_msgpack(unhex("81c401e901"));
    ASSERT_TRUE(m);
    // The single byte e9 becomes the character U+00E9, which the symbol holds as the two UTF-8
    // bytes c3 a9.
    EXPECT_TRUE(m->map_box().m.count(s2sym("\xc3\xa9")));

    // 0x91 opens an array of one element, so this is 1024 arrays around a nil. One more in front
    // makes 1025, the first depth refused.
    Bytes deep(1024, 0x91);
    deep.push_back(0xc0);
    EXPECT_TRUE(VVal::from_msgpack(deep));
    deep.insert(deep.begin(), 0x91);
    EXPECT_EQ(failure(VVal::from_msgpack(deep)), "from_msgpack failed: depth limit exceeded");
}

TEST(Serialisation, RoundTripsThroughEveryFormat) {
    VVal inner =
        VVal::map2("n", I(-5), "list", VVal::vec3(F(0.25), S("x\"y"), VVal::new_bol(false)));
    // Made of kinds that the three formats give back unchanged. Symbols, bytes or pairs would
    // return as strings or vectors, and TOML leaves out none.
    VVal v = VVal::map3("i", I(INT64_MAX), "s", S("t\xc3\xa9xt\n"), "m", inner);
    const std::string text = v.s();
    auto j = v.to_json(false);
    ASSERT_TRUE(j);
    EXPECT_EQ(failure(VVal::from_json(*j)), "ok " + text);
    auto b = v.to_msgpack();
    ASSERT_TRUE(b);
    EXPECT_EQ(failure(VVal::from_msgpack(*b)), "ok " + text);
    for (bool not_pretty : {true, false}) {
        auto t = v.to_toml(not_pretty);
        ASSERT_TRUE(t) << t.error();
        EXPECT_EQ(failure(VVal::from_toml(*t)), "ok " + text) << *t;
    }
}

TEST(FromToml, EveryElementKind) {
    const char* doc = R"(title = "T\u00e9"
n = 42
f = 1.5
inf = -inf
yes = true
arr = [1, "two", [3.0]]
inline = { a = 1, b.c = 2 }
odt = 1979-05-27T07:32:00.999-07:00
utc = 1979-05-27T07:32:00Z
ldt = 1979-05-27T07:32:00
ld = 1979-05-27
lt = 07:32:01.5

[tab.sub]
k = 'lit'

[[items]]
x = 1
[[items]]
x = 2
)";
    auto v = VVal::from_toml(doc);
    ASSERT_TRUE(v) << v.error();
    // A key that is absent yields the text "missing", so the comparison fails with a readable
    // message instead of reading an empty result.
    auto key = [&](const char* k) { return v->get_key(k).value_or(S("missing")).s(); };
    EXPECT_EQ(key("title"), "\"T\xc3\xa9\"");
    EXPECT_EQ(key("n"), "42");
    EXPECT_EQ(key("f"), "1.5");
    EXPECT_EQ(key("inf"), "-inf");
    EXPECT_EQ(key("yes"), "$true");
    EXPECT_EQ(key("arr"), "$[1,\"two\",$[3]]");
    EXPECT_EQ(key("inline"), "${a=1,b=${c=2}}");
    // Dates and times have no kind of their own: they become a map with one special key that holds
    // their text. The parts given are kept, such as the fraction and offset here, and absent ones
    // are not filled in.
    EXPECT_EQ(key("odt"), "${$__toml_private_datetime=\"1979-05-27T07:32:00.999-07:00\"}");
    EXPECT_EQ(key("utc"), "${$__toml_private_datetime=\"1979-05-27T07:32:00Z\"}");
    EXPECT_EQ(key("ldt"), "${$__toml_private_datetime=\"1979-05-27T07:32:00\"}");
    EXPECT_EQ(key("ld"), "${$__toml_private_datetime=\"1979-05-27\"}");
    EXPECT_EQ(key("lt"), "${$__toml_private_datetime=\"07:32:01.5\"}");
    EXPECT_EQ(key("tab"), "${sub=${k=\"lit\"}}");
    EXPECT_EQ(key("items"), "$[${x=1},${x=2}]");
    // A float's text does not always show its kind, so the tag is checked too.
    EXPECT_EQ(v->get_key("f")->tag(), VTag::Flt);
}

TEST(Serialize, OutputPastTheSizeLimitIsRefused) {
    // 41 vectors, each holding the one before twice: a few KB that write as 2^40 leaves.
    VVal v = VVal::vec1(I(7));
    // Both elements are handles to the same payload, so a step adds one vector in memory but
    // doubles what is written. The nesting stays at 42 levels, below each format's depth limit, so
    // size is what gets refused.
    for (int i = 0; i < 41; ++i) v = VVal::vec2(v, v);
    // 268435456 is 256 * 1024 * 1024, the value of kMaxWriteBytes; changing that constant changes
    // this text.
    const std::string want = "output larger than 268435456 bytes";
    EXPECT_EQ(v.to_json(true).error(), "to_json failed: " + want);
    EXPECT_EQ(v.to_msgpack().error(), "to_msgpack failed: " + want);
    EXPECT_EQ(VVal::map2("k", v, "j", I(1)).to_toml(true).error(), "to_toml failed: " + want);
    // Below the limit nothing changes.
    VVal small = VVal::vec1(I(7));
    // Ten doublings of one leaf write 1024 leaves, which shows that sharing alone is no reason to
    // refuse.
    for (int i = 0; i < 10; ++i) small = VVal::vec2(small, small);
    EXPECT_TRUE(small.to_json(true));
    EXPECT_TRUE(small.to_msgpack());
    EXPECT_TRUE(VVal::map2("k", small, "j", I(1)).to_toml(true));
}

TEST(FromToml, TimeFieldsOutOfRangeNameTheirRange) {
    const std::pair<const char*, const char*> cases[] = {
        {"t = 24:00:00", "expected hour between 0 and 23 (inclusive), saw 24"},
        {"t = 1979-05-27T24:00:00", "expected hour between 0 and 23 (inclusive), saw 24"},
        {"t = 23:60:00", "expected minute between 0 and 59 (inclusive), saw 60"},
        {"t = 1979-13-01", "expected month between 1 and 12 (inclusive), saw 13"},
    };
    for (const auto& [doc, want] : cases) {
        auto v = VVal::from_toml(doc);
        ASSERT_FALSE(v) << doc;
        // The reader puts more text around the range, so the message is searched for rather than
        // compared whole.
        EXPECT_NE(v.error().find(want), std::string::npos) << v.error();
    }
}

TEST(FromToml, TableHeadersThatDoNotStartWithAKeyAreErrors) {
    // toml++ asserted on the first three before its own check (an abort in a debug build).
    struct Case {
        const char* text;
        const char* at;  // what was seen, where
    };
    // A key must start after `[`, after `[[` and after each dot of a header. In `[a.,]` the comma
    // at column 4 stands where the key after the dot should begin.
    const Case cases[] = {
        {"[,", "',' at line 1 column 2"},
        {"[[,]]", "',' at line 1 column 3"},
        {"[.", "'.' at line 1 column 2"},
        {"[a.,]", "',' at line 1 column 4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(VVal::from_toml(c.text)),
                  std::string("from_toml failed: Error while parsing key: expected bare key "
                              "starting character or string delimiter, saw ") +
                      c.at)
            << c.text;
    }
}

// The 'e' after the first sequence is written \x65 because a plain e is a hex digit and would be
// taken into the \xBF escape.
TEST(FromToml, CodePointsTheTablesMissAreNeitherSpaceNorKey) {
    // toml++'s character tables ran into an unreachable mark for these (undefined behaviour).
    for (const char* text : {"\xEF\xB3\xBF\x65", "a = 1 \xEF\xB7\x80", "\xEF\xB9\xB0 = 1"}) {
        EXPECT_EQ(failure(VVal::from_toml(text)).substr(0, 18), "from_toml failed: ") << text;
    }
    // Within a string the same character is ordinary content and comes back unchanged.
    EXPECT_EQ(failure(VVal::from_toml("a = \"\xEF\xB3\xBF\"")), "ok ${a=\"\xEF\xB3\xBF\"}");
}

TEST(FromToml, FailuresAndDeepNesting) {
    EXPECT_EQ(failure(VVal::from_toml("a = 1\na = 2\n")),
              "from_toml failed: Error while parsing key-value pair: cannot redefine existing "
              "integer 'a' at line 2 column 5");
    EXPECT_EQ(failure(VVal::from_toml("x = ")).substr(0, 18), "from_toml failed: ");

    // Builds a dotted key of n parts, so 3 gives a.a.a; every part is one nesting level.
    auto parts = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += i ? ".a" : "a";
        return s;
    };
    // Deep nesting fails with a message instead of exhausting the stack.
    EXPECT_EQ(failure(VVal::from_toml("[" + parts(200000) + "]\nx = 1\n")),
              "from_toml failed: nesting deeper than 256 levels at line 1 column 1");
    // The first 48 characters are the message up to "levels"; the position after them is left out
    // of the comparison.
    EXPECT_EQ(failure(VVal::from_toml(parts(200000) + " = 1\n")).substr(0, 48),
              "from_toml failed: nesting deeper than 256 levels");
    // The brackets are never closed, yet the depth failure is reported, so the limit is applied
    // before the end of input is reached.
    EXPECT_EQ(failure(VVal::from_toml("x = " + std::string(100000, '['))).substr(0, 48),
              "from_toml failed: nesting deeper than 256 levels");
    EXPECT_EQ(failure(VVal::from_toml("x = " + std::string(100000, '{'))).substr(0, 48),
              "from_toml failed: nesting deeper than 256 levels");
    // The key's levels add to those of its header: 200 + 50 = 250, still within 256.
    EXPECT_TRUE(VVal::from_toml("[" + parts(200) + "]\n" + parts(50) + " = 1\n"));
    // Dots inside strings, comments and values do not count as levels.
    std::string many = "k = [";
    for (int i = 0; i < 2000; ++i) many += "1.5, ";
    many += "\"a.b.c.d.e.f\"] # a.b.c.d\n";
    EXPECT_TRUE(VVal::from_toml(many));
}

TEST(ToToml, PlainValuesComeBeforeTables) {
    // Whatever the map's order, the table's plain values are written before its sub-tables.
    VVal v = VVal::map2("a", VVal::map2("x", I(1), "skip", VVal()), "b", I(2));
    // A plain value written after the [a] header would belong to that table, so `b` has to come
    // first. The none under "skip" is left out, as TOML has no null.
    EXPECT_EQ(*v.to_toml(true), "b = 2\n\n[a]\nx = 1\n");
    VVal deep =
        VVal::map2("top", VVal::map2("mid", VVal::map2("k", S("v"), "n", VVal()), "n", VVal()), "z",
                   VVal::new_iter(ValueIter()));
    // With its none left out, `top` holds nothing but a table, so it gets no header of its own and
    // [top.mid] implies it. The iterator under "z" counts as none.
    EXPECT_EQ(*deep.to_toml(true), "[top.mid]\nk = \"v\"\n");
    VVal empty_table = VVal::map2("e", VVal::map(), "n", VVal());
    // An empty table keeps its header, since nothing else would show that the key exists.
    EXPECT_EQ(*empty_table.to_toml(true), "[e]\n");
    EXPECT_EQ(*VVal::map().to_toml(true), "");
}

TEST(ToToml, ValuesArraysAndKeys) {
    struct Case {
        VVal v;
        const char* plain;
        const char* pretty;
    };
    // The pretty form breaks up just the outermost array, with a comma after the last element;
    // inner arrays stay on one line. A vector made of maps becomes [[k]] sections, but one other
    // element in it, as in the rows with 1, turns the maps into inline tables. None fields are
    // dropped from maps in both forms.
    const Case cases[] = {
        {VVal::vec2(I(1), I(2)), "k = [1, 2]\n", "k = [\n    1,\n    2,\n]\n"},
        {VVal::vec(), "k = []\n", "k = []\n"},
        {VVal::vec1(VVal::vec2(I(1), VVal::vec())), "k = [[1, []]]\n", "k = [\n    [1, []],\n]\n"},
        {F(0.5), "k = 0.5\n", "k = 0.5\n"},
        {F(2), "k = 2.0\n", "k = 2.0\n"},
        {F(NAN), "k = nan\n", "k = nan\n"},
        {F(-INFINITY), "k = -inf\n", "k = -inf\n"},
        {S("a\"b\\\n\x7f"), "k = \"a\\\"b\\\\\\n\\u007F\"\n", "k = \"a\\\"b\\\\\\n\\u007F\"\n"},
        {VVal::new_byt({1, 2}), "k = [1, 2]\n", "k = [\n    1,\n    2,\n]\n"},
        {VVal::new_byte(7), "k = 7\n", "k = 7\n"},
        {VVal::new_char('c'), "k = \"c\"\n", "k = \"c\"\n"},
        {VVal::new_pair(I(1), S("x")), "k = [1, \"x\"]\n", "k = [\n    1,\n    \"x\",\n]\n"},
        {VVal::opt_none(), "k = []\n", "k = []\n"},
        {VVal::new_ivec(IVecData::vec3(1, 2, 3)), "k = [1, 2, 3]\n",
         "k = [\n    1,\n    2,\n    3,\n]\n"},
        {VVal::vec1(VVal::map2("a", I(1), "n", VVal())), "[[k]]\na = 1\n", "[[k]]\na = 1\n"},
        {VVal::vec2(VVal::map(), I(1)), "k = [{}, 1]\n", "k = [\n    {},\n    1,\n]\n"},
        {VVal::vec2(I(1), VVal::map2("a", I(1), "n", VVal())), "k = [1, { a = 1 }]\n",
         "k = [\n    1,\n    { a = 1 },\n]\n"},
        {VVal::err_msg("e"), "k = \"$e \\\"e\\\"\"\n", "k = \"$e \\\"e\\\"\"\n"},
        {VVal::new_ref(I(3)), "k = 3\n", "k = 3\n"},
    };
    for (const Case& c : cases) {
        VVal m = VVal::map();
        ASSERT_TRUE(m.set_key_str("k", c.v));
        EXPECT_EQ(*m.to_toml(true), c.plain) << c.v.s();
        EXPECT_EQ(*m.to_toml(false), c.pretty) << c.v.s();
    }
    // Keys of letters, digits, `-` and `_` stand bare; a space or a dot forces quotes. Without
    // them "sub.t" would read back as table `t` inside `sub`.
    VVal keys = VVal::map2("a b", I(1), "", VVal());
    ASSERT_TRUE(keys.set_key_str("sub.t", VVal::map2("x-y_Z9", I(2), "n", VVal())));
    auto t = keys.to_toml(true);
    EXPECT_EQ(*t, "\"a b\" = 1\n\n[\"sub.t\"]\nx-y_Z9 = 2\n");
    EXPECT_EQ(failure(VVal::from_toml(*t)), "ok ${\"a b\"=1,sub.t=${x-y_Z9=2}}");
}

TEST(ToToml, Failures) {
    struct Case {
        VVal v;
        const char* failure;
    };
    // None can be left out of a map but not of an array, where the later elements would move up,
    // so there it fails. An optional holding none is such an array. The 300 nested vectors fail
    // for not being a map, which shows that the document's kind is checked before its depth.
    const Case cases[] = {
        {VVal::map2("k", VVal::vec1(VVal()), "j", I(1)), "to_toml failed: unsupported None value"},
        {VVal::map2("k", VVal::new_opt(VVal()), "j", I(1)),
         "to_toml failed: unsupported None value"},
        {VVal(), "to_toml failed: unsupported None value"},
        {VVal::new_iter(ValueIter()), "to_toml failed: unsupported None value"},
        {I(1), "to_toml failed: a TOML document must be a map, got integer"},
        {VVal::vec(), "to_toml failed: a TOML document must be a map, got vector"},
        {nested_vectors(300), "to_toml failed: a TOML document must be a map, got vector"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.to_toml(true).error(), c.failure) << c.v.s();
    VVal deep = VVal::map();
    for (int i = 0; i < 300; ++i) deep = VVal::map2("a", deep, "n", VVal());
    EXPECT_EQ(deep.to_toml(true).error(), "to_toml failed: nesting deeper than 256 levels");
    // The document may sit behind a reference: the cell is followed first and the map in it is
    // what counts.
    EXPECT_TRUE(VVal::new_ref(VVal::map2("a", I(1), "n", VVal())).to_toml(true));
}

}  // namespace
}  // namespace qorla
