/*
 * Pins down the literal text of values, the labels for cycles and sharing, the debug form and the
 * two print routines. Most tests build a value and compare its text exactly, so a changed blank or
 * escape shows up as a failure. The print tests wrap the routine in a native function and call it
 * in a test environment whose output is captured, so arguments arrive as they would in a real
 * call. Tests that build a cycle must empty the container at the end, because its strong handles
 * would otherwise keep each other alive.
 */
#include "qorla/core/io.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"
#include "qorla/runtime/print.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }

// Breaks a cycle through a vector so the test leaves nothing behind.
void clear_vec(const VVal& v) { v.lst_box().v.clear(); }

TEST(LiteralText, ScalarsAndContainers) {
    struct Case {
        VVal v;
        const char* text;
    };
    // Floats drop a trailing .0 but keep the sign of negative zero. Symbols take quotes once they
    // hold a character outside the bare set, and the text inside is not escaped. An error shows
    // its position only when it was given one.
    const Case cases[] = {
        {VVal(), "$n"},
        {VVal::new_bol(true), "$true"},
        {VVal::new_bol(false), "$false"},
        {I(-42), "-42"},
        {VVal::new_flt(1.0), "1"},
        {VVal::new_flt(0.5), "0.5"},
        {VVal::new_flt(-0.0), "-0"},
        {VVal::new_flt(1e21), "1000000000000000000000"},
        {VVal::new_flt(1e-7), "0.0000001"},
        {VVal::new_flt(INFINITY), "inf"},
        {VVal::new_flt(-INFINITY), "-inf"},
        {VVal::new_flt(NAN), "NaN"},
        {VVal::new_sym("abc"), ":abc"},
        {VVal::new_sym("a-b_c@d&e+f"), ":a-b_c@d&e+f"},
        {VVal::new_sym("a b"), ":\"a b\""},
        {VVal::new_sym("q\"x"), ":\"q\"x\""},
        {VVal::new_sym(""), ":"},
        {VVal::new_sym("\xc3\xa4\xd9\xa3"), ":\xc3\xa4\xd9\xa3"},  // a-umlaut, Arabic-Indic 3
        {VVal::vec(), "$[]"},
        {VVal::map(), "${}"},
        {VVal::opt_none(), "$o()"},
        {VVal::new_opt(VVal()), "$o($n)"},
        {VVal::new_pair(I(1), S("x")), "$p(1,\"x\")"},
        {VVal::vec3(I(1), VVal::new_flt(2.5), VVal::vec1(I(3))), "$[1,2.5,$[3]]"},
        {VVal::new_syn(SynPos(Syntax::Call, 3, 4, FileRef("f"))), "$%:Call"},
        {VVal::new_iter(ValueIter()), "$iter(&)"},
        {VVal::new_fvec(FVecData::vec3(1.0, 0.5, -2.0)), "$f(1,0.5,-2)"},
        {VVal::new_ivec(IVecData::vec4(1, -2, 3, 4)), "$i(1,-2,3,4)"},
        {VVal::new_ref(I(5)), "$&&5"},
        {VVal::new_href(I(5)), "$&5"},
        {VVal::err_msg("boom"), "$e \"boom\""},
        {VVal::new_err(I(1), SynPos(Syntax::Call, 2, 3, FileRef("t.qo"))),
         "$e 1 [@ t.qo:2:3 Call]"},
        {VVal::new_drop_fun(I(1)), "std:to_drop[1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.s(), c.text);
}

TEST(LiteralText, MapsSortKeysAndQuoteOnlyWhiteSpace) {
    VVal m = VVal::map3("b", I(2), "a", I(1), "c d", I(3));
    // Comma and equals sign do not force quotes, so this key runs straight into its own =4 in the
    // expected text.
    m.set_key_str("e,f=g", I(4));
    m.set_key_str("nb\xc2\xa0sp", I(5));  // no-break space is white space
    EXPECT_EQ(m.s(), "${a=1,b=2,\"c d\"=3,e,f=g=4,\"nb\xc2\xa0sp\"=5}");
}

TEST(LiteralText, WeakReferencesPrintTheirContentOrNone) {
    VVal strong = VVal::new_ref(I(5));
    VVal weak = VVal(strong).downgrade();
    EXPECT_EQ(weak.s(), "$w&5");
    // This was the only strong handle, so the same weak value now prints as none.
    strong = VVal();
    EXPECT_EQ(weak.s(), "$n");
}

TEST(LiteralText, Escapes) {
    struct Case {
        VVal v;
        const char* text;
    };
    // The code decides the form: 7 and 0x7F take two hex digits, 0x85 takes braces as a character,
    // and 0xE9 prints as itself. As single bytes, codes above 127 always take hex digits.
    const Case cases[] = {
        {VVal::new_char('\n'), "'\\n'"},
        {VVal::new_char(0), "'\\0'"},
        {VVal::new_char('\''), "'\\''"},
        {VVal::new_char(7), "'\\x07'"},
        {VVal::new_char(0x7F), "'\\x7F'"},
        {VVal::new_char(0x85), "'\\u{85}'"},
        {VVal::new_char(0xE9), "'\xc3\xa9'"},
        {VVal::new_byte(255), "$b'\\xFF'"},
        {VVal::new_byte('a'), "$b'a'"},
        {S("\tit's \"q\" \\"), "\"\\tit\\'s \\\"q\\\" \\\\\""},
        {S("\x1b\r"), "\"\\x1B\\r\""},
        {VVal::new_byt({0x80, 'A', 0, 0x7F}), "$b\"\\x80A\\0\\x7F\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.s(), c.text);
    // Two input bytes decode to one code point and give one escape, while the byte string below
    // gives one for each byte.
    EXPECT_EQ(format_vval_str("\xc2\x85", true), "\"\\x85\"");
    EXPECT_EQ(format_vval_byt({0xC3, 0xA9}), "\"\\xC3\\xA9\"");
}

TEST(LiteralText, CyclesAndSharedPayloadsGetLabels) {
    VVal self = VVal::vec1(I(1));
    // Stores a handle to the list inside itself. The walk meets it twice and numbers it 1, the
    // outer occurrence prints the definition and the inner one the back reference.
    self.push(self);
    EXPECT_EQ(self.s(), "$<1=>$[1,$<1>]");
    // Emptying the list drops the handle it holds to itself, which would otherwise keep it alive
    // after the test.
    clear_vec(self);

    VVal inner = VVal::vec1(I(1));
    EXPECT_EQ(VVal::vec2(inner, inner).s(), "$[$<1=>$[1],$<1>]");
    VVal str = S("a");
    EXPECT_EQ(VVal::vec2(str, str).s(), "$[$<1=>\"a\",$<1>]");
    // Empty optionals all report the id 0 and so are labelled as if they were one shared payload.
    EXPECT_EQ(VVal::vec2(VVal::opt_none(), VVal::opt_none()).s(), "$[$<1=>$o(),$<1>]");
    VVal sym = VVal::new_sym("a");
    // The repeated symbol uses up number 1 without showing it, so the list gets 2.
    EXPECT_EQ(VVal::vec4(sym, sym, inner, inner).s(), "$[:a,:a,$<2=>$[1],$<2>]");
}

TEST(LiteralText, LabelsFollowMapKeyOrderInTheText) {
    VVal x = VVal::vec1(I(1)), y = VVal::vec1(I(2));
    // Walk order depends on the hash table; the definition is always the first printed.
    VVal m = VVal::map2("a", x, "b", y);
    // Both lists are first met inside the map and numbered when met again after it. The
    // definitions still appear inside the map, since that part is printed first.
    const std::string t = VVal::vec3(m, x, y).s();
    EXPECT_TRUE(t == "$[${a=$<1=>$[1],b=$<2=>$[2]},$<1>,$<2>]" ||
                t == "$[${a=$<2=>$[1],b=$<1=>$[2]},$<2>,$<1>]")
        << t;
}

TEST(LiteralText, CyclesThroughReferencesAndMaps) {
    VVal m = VVal::map();
    VVal r = VVal::new_ref(m);
    m.set_key_str("me", r);
    // The repeated payload is the cell, not the map: the walk goes from the cell to the map and
    // back to the cell through the key me.
    EXPECT_EQ(r.s(), "$<1=>$&&${me=$<1>}");
    // The map holds r and the cell of r holds the map, so clearing the entries is what lets both
    // go.
    m.map_box().m.clear();
}

TEST(LiteralText, FunctionsShowPositionLimitsLocalsAndUpvalues) {
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, 1, 2, false);
    EXPECT_EQ(f.s(), "&F{@[0,0:?()],amin=1,amax=2,locals=0,upvalues=$[]}");
    // Absent limits print as the word any, where the function above shows its numbers.
    VVal any = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    EXPECT_EQ(any.s(), "&F{@[0,0:?()],amin=any,amax=any,locals=0,upvalues=$[]}");
    SynPos pos(Syntax::Func, 4, 2, FileRef("m.qo"));
    pos.set_name("f");
    // With a source position given, the text shows file, line, column and name in place of the
    // placeholder. The upvalues print like list elements, the hidden reference keeping its $&
    // prefix.
    VVal g = VValFun::new_prog(Rc<Prog>::make(), {I(7), VVal::new_href(I(8))}, 3, 0, {}, false, pos,
                               Rc<UpvalueList>::make(), VVal());
    EXPECT_EQ(g.s(), "&F{@m.qo:4:2 Func[f],amin=0,amax=any,locals=3,upvalues=$[7,$&8]}");
}

struct DefaultUsr : UserDataOf<DefaultUsr> {};

TEST(LiteralText, HostObjectsPrintThroughTheirOwnText) {
    VVal u = VVal::new_usr(DefaultUsr{});
    char buf[64];
    // The default text contains the object's address, which differs between runs, so the expected
    // text is built from the live object.
    std::snprintf(buf, sizeof buf, "$<userdata:%p>", static_cast<void*>(&u.usr()));
    EXPECT_EQ(u.s(), buf);
}

TEST(DebugForm, FixedPieces) {
    EXPECT_EQ(VVal().debug(), "None");
    EXPECT_EQ(I(5).debug(), "Int(5)");
    EXPECT_EQ(VVal::new_bol(true).debug(), "Bol(true)");
    // The debug form keeps the .0 that the literal form drops.
    EXPECT_EQ(VVal::new_flt(1.0).debug(), "Flt(1.0)");
    EXPECT_EQ(VVal::new_char('a').debug(), "Chr(Char(a))");
    EXPECT_EQ(VVal::new_byte(97).debug(), "Chr(Byte(97))");
    EXPECT_EQ(VVal::ivec2(1, 2).debug(), "IVec(Vec2(1, 2))");
    EXPECT_EQ(VVal::new_fvec(FVecData::vec3(1, 0.5, 2)).debug(), "FVec(Vec3(1.0, 0.5, 2.0))");
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    EXPECT_EQ(f.debug(), "Fun(&VValFun)");
    // The reference is already dead, as its one strong handle was consumed, yet the text is the
    // one a live weak reference gives.
    VVal w = VVal::new_ref(I(1)).downgrade();
    EXPECT_EQ(w.debug(), "WWRef((Weak))");
    Symbol s = s2sym("dbg");
    // The expectation uses the symbol's own debug text, so only the wrapper around it is fixed
    // here.
    EXPECT_EQ(VVal::new_sym(s).debug(), "Sym(" + s.debug() + ")");
    EXPECT_EQ(VarPos::local(0).to_string(), "Local(0)");
    EXPECT_EQ(VarPos::up_value(3).to_string(), "UpValue(3)");
    EXPECT_EQ(VarPos::no_pos().to_string(), "NoPos");
    EXPECT_EQ(VarPos::constant(I(2)).to_string(), "Const(Int(2))");
}

// Runs a print builtin over the given arguments as a native call would see them.
std::string printed(std::initializer_list<VVal> args, std::function<VVal(Env&, size_t)> f,
                    VVal* result = nullptr) {
    testing::TestEnv t;
    // The lambda refers to f without copying it, which holds because the function is called before
    // this helper returns.
    VVal fun = VValFun::new_fun([&](Env& e, size_t n) -> VResult { return f(e, n); }, {}, {}, true);
    VResult r = fun.call(t.env, args);
    // Reads the result without checking for an error, so the routine under test has to succeed.
    if (result) *result = *r;
    return t.out->text;
}

TEST(PrintValue, WritesLiteralOrRawTextsSeparatedByBlanks) {
    VVal last;
    auto lit = [](Env& e, size_t n) { return print_value(e, n, false); };
    auto raw = [](Env& e, size_t n) { return print_value(e, n, true); };
    EXPECT_EQ(printed({I(1), S("a b"), VVal::new_sym("s")}, lit, &last), "1 \"a b\" :s\n");
    EXPECT_EQ(last.s(), ":s");
    // None has empty raw text, so the line begins with the separating blank. The byte 0xE9 comes
    // out as two UTF-8 bytes.
    EXPECT_EQ(printed({VVal(), S("a b"), VVal::new_char('c'), VVal::new_byte(0xE9)}, raw),
              " a b c \xc3\xa9\n");
    EXPECT_EQ(printed({}, lit, &last), "\n");
    // last still held :s from the first call, so this shows that a call without arguments returns
    // none.
    EXPECT_TRUE(last.is_none());
}

TEST(DebugPrintValue, WritesTypeNamesAndHonoursTheRawMarker) {
    auto dbg = [](Env& e, size_t n) { return debug_print_value(e, n, "[t.qo:1:1]"); };
    EXPECT_EQ(printed({I(5), S("x")}, dbg), "[t.qo:1:1] DEBUG: 5(integer) \"x\"(string)\n");
    // Nothing was written before x, so no second blank follows the colon.
    EXPECT_EQ(printed({VVal::new_sym("\\"), S("x")}, dbg), "[t.qo:1:1] DEBUG: x\n");
    EXPECT_EQ(printed({I(1), VVal::new_sym("\\"), S("x")}, dbg),
              "[t.qo:1:1] DEBUG: 1(integer) x\n");
    // With the marker in the last place the line carries no newline and no trailing blank.
    EXPECT_EQ(printed({I(1), VVal::new_sym("\\")}, dbg), "[t.qo:1:1] DEBUG: 1(integer)");
    // The blank belongs to the fixed prefix and stays even when no arguments follow.
    EXPECT_EQ(printed({}, dbg), "[t.qo:1:1] DEBUG: \n");
}

}  // namespace
}  // namespace qorla
