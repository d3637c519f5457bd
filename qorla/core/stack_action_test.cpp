/*
 * Pins down the printed text of script exits and the decisions a builtin loop takes after each
 * call. Values are built with the VVal factories and compared as text, so a change of spacing,
 * quoting or cut position in to_string, fmt_argv or s_prefix shows up here. Limits are tested on
 * both sides, with one input that just fits and one that is a byte too long. Each test builds its
 * own values, so their order does not matter.
 */
#include "qorla/core/stack_action.h"

#include <gtest/gtest.h>

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }

TEST(StackAction, PrintedForms) {
    EXPECT_EQ(StackAction::panic_msg("x").to_string(), "Panic: \"x\"");
    EXPECT_EQ(StackAction::panic(I(5), std::nullopt, VVal()).to_string(), "Panic: 5\n        $n\n");
    // An empty SynPos is still a position: it prints nothing but its trailing space, which gives
    // five spaces, where a missing position gives eight.
    EXPECT_EQ(StackAction::panic(I(5), SynPos::empty(), VVal::vec1(I(1))).to_string(),
              "Panic: 5\n     [1]\n");
    EXPECT_EQ(StackAction::ret(VVal::new_sym("l"), I(1)).to_string(), "Return[lbl=:l] 1");
    EXPECT_EQ(StackAction::brk(VVal::new_str("b")).to_string(), "Break: \"b\"");
    EXPECT_EQ(StackAction::next().to_string(), "Next");
    // The message is itself a string value, so printing it as a literal adds the quotes and
    // escapes the apostrophe.
    EXPECT_EQ(StackAction::panic_borrow(VVal::vec1(I(1))).to_string(),
              "Panic: \"Can\\'t mutate borrowed value: $[1]\"");
}

TEST(StackAction, WrapPanicAppendsOnlyToPanics) {
    StackAction p = StackAction::wrap_panic(StackAction::panic_msg("p"), std::nullopt, I(1));
    // Entries print in the order they were added, so the frame wrapped first stays on top.
    p = StackAction::wrap_panic(std::move(p), SynPos(Syntax::Call, 1, 2, FileRef("f")), I(2));
    EXPECT_EQ(p.to_string(), "Panic: \"p\"\n        1\n    f:1:2 Call 2\n");
    std::vector<StackAction> others;
    others.push_back(StackAction::brk(I(1)));
    others.push_back(StackAction::next());
    others.push_back(StackAction::ret(VVal(), I(2)));
    for (StackAction& a : others) {
        // The text must be taken before the wrap, which moves the action out of the vector.
        const std::string before = a.to_string();
        StackAction w = StackAction::wrap_panic(std::move(a), std::nullopt, I(9));
        EXPECT_EQ(w.to_string(), before);
        EXPECT_TRUE(w.backtrace().empty());
    }
}

TEST(FmtArgv, CutsLongArgumentsAt35Bytes) {
    const std::string s33(33, 'a');  // 35 bytes of literal text with the quotes
    const std::string s34(34, 'a');
    EXPECT_EQ(fmt_argv(VVal::vec1(VVal::new_str(s33))), "[\"" + s33 + "\"]");
    // With its quotes this literal has 36 bytes, so the cut at 35 drops just the closing quote.
    EXPECT_EQ(fmt_argv(VVal::vec1(VVal::new_str(s34))), "[\"" + s34 + "...]");
    // A cut inside a character falls back to its start.
    std::string wide = "\"" + std::string(33, 'a') + "\xc3\xa4\"";  // byte 35 is inside
    // The quotes are stripped because printing adds them again. The two-byte character fills bytes
    // 34 and 35, so the cut moves back from 35 to 34.
    EXPECT_EQ(fmt_argv(VVal::vec1(VVal::new_str(wide.substr(1, wide.size() - 2)))),
              "[" + wide.substr(0, 34) + "...]");
}

TEST(FmtArgv, StopsAfter250CountedCharacters) {
    std::vector<VVal> many;
    // The items 0 to 9 with their separators count 28, and each later item adds 4. After 64 the
    // count is 248; the separator makes it 250, which is not yet past the limit, so 65 is written
    // and the count ends at 252.
    for (int i = 0; i < 100; ++i) many.push_back(I(i));
    const std::string t = fmt_argv(VVal::new_lst(many));
    EXPECT_EQ(t.substr(0, 10), "[0, 1, 2, ");
    // The element that passes 250 is still written, then the list stops.
    EXPECT_EQ(t.substr(t.size() - 14), "63, 64, 65...]");
}

TEST(FmtArgv, MapsAndScalarsPrintWithoutBrackets) {
    EXPECT_EQ(fmt_argv(VVal::map2("a", I(1), "b", I(2))), "${a=1,b=2}");
    EXPECT_EQ(fmt_argv(I(5)), "5");
    EXPECT_EQ(fmt_argv(VVal()), "$n");
    // An optional is iterated as one item, the whole vector, while the reference below is looked
    // through to the vector's elements.
    EXPECT_EQ(fmt_argv(VVal::new_opt(VVal::vec2(I(1), I(2)))), "[$[1,2]]");
    EXPECT_EQ(fmt_argv(VVal::new_ref(VVal::vec2(I(1), I(2)))), "[1, 2]");
}

TEST(FmtArgv, AnIteratorArgumentListIsUsedUp) {
    VVal it = VVal::new_iter(VVal::vec2(I(1), I(2)).iter());
    // No brackets appear, so the reference is printed as a single value and the iterator's items
    // do not show.
    EXPECT_EQ(fmt_argv(VVal::new_ref(it)), "$&&$iter(&)");
}

TEST(StackAction, LoopOutcomeOfOneCall) {
    // What the loop does with each kind of outcome: the result it holds afterwards, and what
    // ends the loop ("" when it goes on).
    const struct {
        // A function rather than a stored outcome, because a StackAction can only be moved and
        // each case needs a fresh one for both forms of the rule.
        VResult (*outcome)();
        const char* result;
        const char* end;
    } cases[] = {
        {[]() -> VResult { return I(5); }, "5", ""},
        {[]() -> VResult { return std::unexpected(StackAction::next()); }, "1", ""},
        {[]() -> VResult { return VVal::err_msg("e"); }, "1", "value $e \"e\""},
        {[]() -> VResult { return std::unexpected(StackAction::brk(I(7))); }, "1", "value 7"},
        {[]() -> VResult { return std::unexpected(StackAction::panic_msg("p")); }, "1",
         "Panic: \"p\""},
        {[]() -> VResult { return std::unexpected(StackAction::ret(VVal(), I(2))); }, "1",
         "Return[lbl=$n] 2"},
    };
    for (const auto& c : cases) {
        // Starts at 1, a value no outcome carries, so an untouched result can be told from a
        // replaced one.
        VVal result = I(1);
        const auto end = loop_outcome(c.outcome(), result);
        const std::string got = !end   ? ""
                                : *end ? "value " + (*end)->s()
                                       : end->error().to_string();
        EXPECT_EQ(got, c.end) << c.result;
        EXPECT_EQ(result.s(), c.result) << c.end;

        // The form for a loop that cannot return from where it calls gives the same.
        VVal r2 = I(1);
        std::optional<StackAction> exit;
        const bool on = loop_goes_on(c.outcome(), r2, exit);
        EXPECT_EQ(on, !end.has_value()) << c.end;
        // exit is looked at first, since r2 holds the ending value only when exit is empty. For
        // the break, r2 becomes 7 while result above stays 1.
        const std::string stopped = on ? "" : exit ? exit->to_string() : "value " + r2.s();
        EXPECT_EQ(stopped, c.end);
    }
}

// A message shows a bounded prefix of a value, however large the value, and the whole of a small
// one; cuts fall where a character starts.
TEST(StackAction, MessagesShowABoundedPrefixOfAValue) {
    std::vector<VVal> many;
    for (int64_t i = 0; i < 200'000; ++i) many.push_back(I(i));
    const VVal big = VVal::new_lst(std::move(many));
    const std::string borrow = StackAction::panic_borrow(big).to_string();
    EXPECT_LT(borrow.size(), VVal::kShownValueBytes + 100);
    EXPECT_EQ(borrow.rfind("Panic: \"Can\\'t mutate borrowed value: $[0,1,2,3,", 0), 0u) << borrow;
    // There is no closing quote: the lead text plus the value's prefix is longer than the bound,
    // so to_string cuts the message a second time. The raw message below shows the first cut.
    EXPECT_EQ(borrow.substr(borrow.size() - 3), "...");
    const std::string message = StackAction::panic_borrow(big).value().s_raw();
    EXPECT_EQ(message.substr(message.size() - 3), "...");
    const std::string args = fmt_argv(VVal::vec2(big, VVal::new_str(std::string(5'000'000, 'y'))));
    EXPECT_EQ(args,
              "[$[0,1,2,3,4,5,6,7,8,9,10,11,12,13,1..., \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...]");
    // Panic, return and break texts show the same prefix, and a value of exactly the bound whole.
    const std::string head = big.s_prefix(VVal::kShownValueBytes);
    EXPECT_EQ(head.size(), VVal::kShownValueBytes + 3);
    EXPECT_EQ(StackAction::panic(big, std::nullopt, VVal()).to_string(),
              "Panic: " + head + "\n        $n\n");
    EXPECT_EQ(StackAction::ret(big, big).to_string(), "Return[lbl=" + head + "] " + head);
    EXPECT_EQ(StackAction::brk(big).to_string(), "Break: " + head);
    // Two bytes are left for the quotes, so the literal has exactly the bound's length and is not
    // cut.
    const VVal full = VVal::new_str(std::string(VVal::kShownValueBytes - 2, 'w'));
    EXPECT_EQ(StackAction::brk(full).to_string(), "Break: " + full.s());
    // An error value of a structure sharing its parts.
    VVal shared = VVal::vec1(I(1));
    // Each round refers to the previous value twice, so the full text would repeat the innermost
    // vector 2^300 times; printing can finish only if it stops at the bound.
    for (int i = 0; i < 300; ++i) shared = VVal::vec2(shared, shared);
    EXPECT_EQ(StackAction::brk(VVal::new_err(shared, SynPos::empty())).to_string().size(),
              std::string("Break: ").size() + VVal::kShownValueBytes + 3);

    struct Case {
        VVal v;
        size_t max;
        std::string want;
    };
    // The literal $[1,"ab"] has 9 bytes, so a bound of 9 shows it whole and 8 cuts it. With a
    // bound of 4 the second "ä" would straddle the cut, so only the quote and one "ä" remain.
    const Case cases[] = {
        {VVal::vec2(I(1), VVal::new_str("ab")), 20, "$[1,\"ab\"]"},
        {VVal::vec2(I(1), VVal::new_str("ab")), 9, "$[1,\"ab\"]"},
        {VVal::vec2(I(1), VVal::new_str("ab")), 8, "$[1,\"ab\"..."},
        {VVal::new_str("ääää"), 4, "\"ä..."},
        {VVal::new_str(std::string(1'000'000, 'z')), 5, "\"zzzz..."},
        {VVal::new_byt(Bytes(1'000'000, 0x41)), 6, "$b\"AAA..."},
        {VVal::map2("k", big, "j", I(1)), 12, "${j=1,k=$[0,..."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.s_prefix(c.max), c.want) << c.want;
}

}  // namespace
}  // namespace qorla
