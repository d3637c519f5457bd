// Tests of the parser cursor: bookkeeping, white space and comments, operator peeking, integer
// reading and the text of parse errors.
#include "qorla/parser/state.h"

#include <gtest/gtest.h>

#include "qorla/parser/op_table.h"

namespace qorla::parser {
namespace {

using K = ParseErrorKind;
using NE = ParseNumberError;
using VE = ParseValueError;

// The peeked run only views characters owned by the local State, so its text is copied into a
// string before the State goes. "none" stands for no operator.
std::string op_at(std::string_view src) {
    State ps(src, "t");
    auto op = ps.peek_op();
    return op ? op->to_string() : "none";
}

TEST(State, FreshStateStandsOnTheFirstSignificantCharacter) {
    State ps("  # one\n#two\n\t x", "f.qo");
    EXPECT_EQ(ps.peek(), U'x');
    EXPECT_EQ(ps.line(), 3u);
    EXPECT_EQ(ps.col(), 3u);  // the tab counts as one column
    EXPECT_EQ(ps.indent(), 2u);
    EXPECT_TRUE(ps.at_line_start());
    EXPECT_EQ(ps.last_char(), U'o');  // comment text is consumed like any other text
}

TEST(State, OnlyWhiteSpaceAndCommentsLeavesTheCursorAtTheEnd) {
    // The four sources are an empty one, blanks alone, comments ended by a newline, and a last
    // comment that the end of the source closes instead.
    for (std::string_view src : {"", "   \n\t", "# a\n# b\n", "#a\n  #b without newline"}) {
        State ps(src, "t");
        EXPECT_TRUE(ps.at_end()) << src;
        EXPECT_EQ(ps.peek(), std::nullopt);
    }
}

TEST(State, ConsumingKeepsLinesColumnsAndIndentation) {
    // CR is white space that does not start a line; U+2003 is Unicode white space.
    State ps("a\tb\r\n \u2003c d", "t");
    struct Step {
        char32_t next;
        uint32_t line, col, indent;
        bool at_line_start;
        char32_t last;
    };
    const Step steps[] = {
        {U'a', 1, 1, 0, true, U' '},      {U'\t', 1, 2, 0, false, U'a'},
        {U'b', 1, 3, 0, false, U'a'},     {U'\r', 1, 4, 0, false, U'b'},
        {U'\n', 1, 5, 0, false, U'b'},    {U' ', 2, 1, 0, true, U'b'},
        {U'\u2003', 2, 2, 1, true, U'b'}, {U'c', 2, 3, 2, true, U'b'},
        {U' ', 2, 4, 2, false, U'c'},     {U'd', 2, 5, 2, false, U'c'},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ps.peek(), s.next);
        EXPECT_EQ(ps.line(), s.line) << static_cast<uint32_t>(s.next);
        EXPECT_EQ(ps.col(), s.col) << static_cast<uint32_t>(s.next);
        EXPECT_EQ(ps.indent(), s.indent) << static_cast<uint32_t>(s.next);
        EXPECT_EQ(ps.at_line_start(), s.at_line_start) << static_cast<uint32_t>(s.next);
        EXPECT_EQ(ps.last_char(), s.last) << static_cast<uint32_t>(s.next);
        ps.consume();
    }
    EXPECT_TRUE(ps.at_end());
    ps.consume();  // nothing happens at the end
    // Consuming d at column 5 gave column 6, and the extra call left it there.
    EXPECT_EQ(ps.col(), 6u);
}

TEST(State, CommentsAreSkippedOnlyWhereAsked) {
    State ps("a #x\n#y\n  b#c", "t");
    ps.consume_ws();
    EXPECT_EQ(ps.peek(), U'#');
    ps.skip_ws_and_comments();
    EXPECT_EQ(ps.peek(), U'b');
    EXPECT_EQ(ps.line(), 3u);
    ps.consume_wsc();
    EXPECT_TRUE(ps.at_end());  // a comment needs no white space before it
}

TEST(State, ConsumeLookaheadMovesOnlyTheCursor) {
    State ps("NULL>", "t");
    // A mismatch on the fifth character leaves the cursor where it was, so the shorter text still
    // matches from the start.
    EXPECT_FALSE(ps.consume_lookahead("NULLX"));
    EXPECT_TRUE(ps.consume_lookahead("NULL"));
    EXPECT_EQ(ps.peek(), U'>');
    // Four characters were passed, yet the column is still 1 and last_char still has its initial
    // blank. After this call the position and the column no longer agree.
    EXPECT_EQ(ps.col(), 1u);
    EXPECT_EQ(ps.last_char(), U' ');
}

TEST(State, ConsumeIfEqReportsAndSkipsEitherWay) {
    State ps("x  # c\n y", "t");
    // The cursor is on x, so a mismatch has nothing to skip and must leave x in place for the next
    // call.
    EXPECT_FALSE(ps.consume_if_eq_wsc(U'z'));
    EXPECT_TRUE(ps.consume_if_eq_ws(U'x'));
    EXPECT_EQ(ps.peek(), U'#');
    // The result is false because "#" is not z, but the comment and the line break are skipped all
    // the same. A caller can't take false to mean that the cursor stayed put.
    EXPECT_FALSE(ps.consume_if_eq_wsc(U'z'));
    EXPECT_EQ(ps.peek(), U'y');
}

TEST(State, PeekOpFindsTheLongestOperator) {
    // A plus or minus directly before a digit is no operator, so "-1" gives none while "- 1" and a
    // lone "-" give "-". When a longer operator fails to match, a shorter one is taken: "&an"
    // gives "&" and "/$x" gives "/". Word operators need no boundary after them, so "&andx" gives
    // "&and".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"-1", "none"}, {"+1", "none"}, {"- 1", "-"},   {"+ 1", "+"},      {"-", "-"},
        {"+>x", "+>"},  {"!", "none"},  {"!x", "none"}, {"=", "none"},     {"= 1", "none"},
        {"==", "=="},   {"!=", "!="},   {"=>", "=>"},   {"&andx", "&and"}, {"&an", "&"},
        {"&or", "&or"}, {"&", "&"},     {"&|", "&|"},   {"&^", "&^"},      {"&>", "&>"},
        {"&@>", "&@>"}, {"<@&", "<@&"}, {"<&", "<&"},   {"<+", "<+"},      {"<%", "<%"},
        {"<<", "<<"},   {"<=", "<="},   {"<", "<"},     {">>", ">>"},      {">=", ">="},
        {">", ">"},     {"/$e", "/$e"}, {"/$n", "/$n"}, {"/$o", "/$o"},    {"/$x", "/"},
        {"//", "//"},   {"/?", "/?"},   {"%>", "%>"},   {"%", "%"},        {"*", "*"},
        {"^", "^"},     {"|", "none"},  {"||", "none"}, {"~", "none"},     {"a", "none"},
        {"$", "none"},  {"(", "none"},  {"", "none"},
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(op_at(src), want) << src;
}

TEST(State, EveryTableOperatorIsReportedByPeekOp) {
    for (const BinOp& op : binop_table()) {
        // The blank after the operator keeps the following x from being read as part of it.
        EXPECT_EQ(op_at(std::string(op.text) + " x"), op.text);
    }
    // The loop alone would pass on an empty or shortened table, so the size is pinned too. Adding
    // an operator means changing this number.
    EXPECT_EQ(binop_table().size(), 33u);
}

TEST(State, PeekOpWithLookaheadNeedsTheTextAfterWhiteSpace) {
    // The operator is taken at its longest before the text is looked for. In "== 1" the operator
    // is "==" and no further "=" follows, so the answer is none, whereas "//= x" splits into "//"
    // and "=".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"+= 1", "+"},   {"+  = 1", "+"}, {"== 1", "none"},   {"= 1", "none"},
        {"+ 1", "none"}, {"//= x", "//"}, {"&and =", "&and"}, {"+", "none"},
    };
    for (const auto& [src, want] : cases) {
        State ps(src, "t");
        auto op = ps.peek_op_ws_la("=");
        EXPECT_EQ(op ? op->to_string() : "none", want) << src;
    }
}

TEST(State, TakeWhileReadsDigitsOfTheRadix) {
    // Letters count as digits in either case, up to the radix: "fFg" stops at g in radix 16, while
    // "zZ!" reads both letters in radix 36. A first character that is no digit gives an empty run
    // and leaves the cursor in place.
    const struct {
        std::string_view src;
        unsigned radix;
        std::string_view run;
    } cases[] = {
        {"1012", 2, "101"}, {"789", 8, "7"},   {"0199a", 10, "0199"},
        {"fFg", 16, "fF"},  {"zZ!", 36, "zZ"}, {"x1", 10, ""},
    };
    for (const auto& c : cases) {
        State ps(c.src, "t");
        EXPECT_EQ(ps.take_while(c.radix).to_string(), c.run) << c.src;
        // The cursor starts at 0 because no source begins with a blank or a comment, and each
        // digit is one byte, so the byte length of the run equals the position.
        EXPECT_EQ(ps.pos(), c.run.size());
    }
}

TEST(State, TakeWhileWscStopsAtWhiteSpaceAndDelimiters) {
    // Inside a run "#" is an ordinary character and starts no comment, so "x#y" stays whole. The
    // no-break space U+00A0 does end a run, being Unicode white space, and a delimiter in front
    // gives an empty run.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ab+c.d", "ab+c"},
        {"x#y z", "x#y"},
        {"std:len[", "std:len"},
        {"\u03b1\u03b2 y", "\u03b1\u03b2"},
        {"a\u00a0b", "a"},
        {"(x", ""},
        {"a=b", "a"},
        {"q~r", "q"},
        {"a;b", "a"},
        {"a|b", "a"},
        {"a,b", "a"},
    };
    for (const auto& [src, run] : cases) {
        State ps(src, "t");
        EXPECT_EQ(ps.take_while_wsc().to_string(), run) << src;
    }
    State ps("name  # c\n next", "t");
    // The comparison is made on the returned run, which leaves out the blanks and the comment. The
    // cursor has passed those and stands on the next line.
    EXPECT_TRUE(ps.take_while_wsc() == "name");
    EXPECT_EQ(ps.peek(), U'n');
    EXPECT_EQ(ps.line(), 2u);
}

TEST(State, SyntaxHeadsCarryTheCursorPosition) {
    State ps("\n  x", "file.qo");
    const VVal node = ps.syn(Syntax::Call);
    ASSERT_TRUE(node.is_vec());
    ASSERT_EQ(node.len(), 1u);
    const SynPos p = node.v_(0).get_syn_pos();
    EXPECT_EQ(p.syn(), Syntax::Call);
    EXPECT_EQ(p.line(), 2u);
    EXPECT_EQ(p.col(), 3u);
    EXPECT_EQ(p.file().text(), "file.qo");
    EXPECT_FALSE(p.info().name.has_value());
    EXPECT_EQ(ps.syn_raw(Syntax::Var).syn_kind(), Syntax::Var);
}

TEST(ParseError, AtTheEndOfTheSourceShowsAnEmptySnippet) {
    State ps("abc", "f.qo");
    // Asking for more characters than remain stops at the end, at column 4 just after c. The
    // diagnostic still prints one numbered line for the empty snippet.
    ps.consume_wsc_n(10);
    EXPECT_EQ(ps.err(K::Eof{"statement"}).diagnostic(),
              "f.qo:1:4 EOF while parsing: statement\nat code:\n1   | \n");
}

TEST(ParseError, NumbersEverySnippetLineFromTheErrorLine) {
    State ps("a\nb\nxy\nzw", "f.qo");
    ps.consume_wsc_n(4);
    EXPECT_EQ(ps.err(K::BadLiteral{"bad"}).diagnostic(),
              "f.qo:3:1 bad\nat code:\n3   | xy\n4   | zw\n");
    // A newline at the end of the snippet opens a further numbered line with nothing on it.
    State nl("x\n", "g");
    EXPECT_EQ(nl.err(K::BadLiteral{"m"}).diagnostic(), "g:1:1 m\nat code:\n1   | x\n2   | \n");
}

TEST(ParseError, SnippetHoldsAtMostFiftyCharacters) {
    // The source has 71 characters, and the snippet keeps 30 + 1 + 19 = 50 of them. The accented
    // letter takes two bytes in UTF-8, so a limit counted in bytes would keep one b fewer.
    const std::string src = std::string(30, 'a') + "\u00e9" + std::string(40, 'b');
    State ps(src, "t");
    const ParseError e = ps.err(K::BadLiteral{"m"});
    EXPECT_EQ(e.snippet(), std::string(30, 'a') + "\u00e9" + std::string(19, 'b'));
    EXPECT_EQ(e.line(), 1u);
    EXPECT_EQ(e.col(), 1u);
    EXPECT_EQ(e.file().text(), "t");
    // Copying duplicates the boxed fields, so the copy must render the same text from its own box.
    const ParseError copy = e;
    EXPECT_EQ(copy.diagnostic(), e.diagnostic());
}

TEST(ParseError, KindsRenderTheirExactTexts) {
    // The VE and NE rows rely on the implicit conversions that wrap a value or number error in
    // BadValue or BadNumber. The texts come from the stored fields without parsing anything again,
    // so "99" in radix 2 reports an overflow simply because the row says so. The 256 in the
    // TooDeep row has to follow State::kMaxNesting.
    const std::pair<ParseErrorKind, std::string_view> cases[] = {
        {K::UnexpectedToken{U')', "x"}, "Unexpected token ')'. At x"},
        {K::ExpectedToken{U'\u00e9', "list end"}, "Expected token '\u00e9'. At list end"},
        {K::BadLiteral{"Bad hex escape in string"}, "Bad hex escape in string"},
        {K::BadCallArgIndent{"indent"}, "indent"},
        {K::BadPack{"pack"}, "pack"},
        {K::BadFormat{"format"}, "format"},
        {K::BadKeyword{"foo", "import or export"}, "Got 'foo', expected import or export"},
        {K::Eof{"number"}, "EOF while parsing: number"},
        {K::TooDeep{}, "Nested too deeply: more than 256 levels"},
        {VE::Expected{"literal string"}, "Expected literal string"},
        {VE::UnknownSpecialIdentifier{U'w'},
         "Expected special value, unknown special value identifier 'w'"},
        {VE::VectorLength{}, "Numerical Vectors must have 2 to 4 values, inclusive!"},
        {VE::ExpectedAccumulator{}, "Expected accumulator value"},
        {VE::ExpectedMinArity{}, "Expected integer value for min arity"},
        {VE::ExpectedMaxArity{}, "Expected integer value for max arity"},
        {NE::InvalidRadix{"99"}, "Invalid radix: 99"},
        {NE::InvalidFractionalDigits{""}, "Invalid fractional digits: "},
        {NE::UnsupportedRadix{37}, "Unsupported radix: 37"},
        {NE::UnsupportedRadixPrefix{U'x', "12"},
         "Unsupported radix prefix. Must be '0x'. Found '12x'"},
        {NE::InvalidDigits{"", 16, IntParseError::Empty},
         "'' can't be parsed with radix '16': cannot parse integer from empty string"},
        {NE::InvalidDigits{"9z", 10, IntParseError::InvalidDigit},
         "'9z' can't be parsed with radix '10': invalid digit found in string"},
        {NE::InvalidDigits{"99", 2, IntParseError::PosOverflow},
         "'99' can't be parsed with radix '2': number too large to fit in target type"},
        {NE::InvalidDigits{"-9", 10, IntParseError::NegOverflow},
         "'-9' can't be parsed with radix '10': number too small to fit in target type"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(kind.text(), text);
}

TEST(ParseInt, ReadsEveryRadixAndReportsEachError) {
    using E = IntParseError;
    // The limits are tested on both sides: sixteen f digits are the largest 64-bit number, and a 1
    // with sixteen zeros in radix 16 is one more. "zZ" is 35 * 36 + 35 = 1295. The unsigned reader
    // accepts no sign, so "+1" is an invalid digit.
    const struct {
        std::u32string_view digits;
        unsigned radix;
        std::expected<uint64_t, E> want;
    } cases[] = {
        {U"0", 10, 0},
        {U"18446744073709551615", 10, UINT64_MAX},
        {U"18446744073709551616", 10, std::unexpected(E::PosOverflow)},
        {U"ffffffffffffffff", 16, UINT64_MAX},
        {U"10000000000000000", 16, std::unexpected(E::PosOverflow)},
        {U"zZ", 36, 1295},
        {U"102", 2, std::unexpected(E::InvalidDigit)},
        {U"", 10, std::unexpected(E::Empty)},
        {U"+1", 10, std::unexpected(E::InvalidDigit)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_u64(c.digits, c.radix), c.want);

    // The lowest value has no positive counterpart in int64_t, so it must be read without first
    // forming its magnitude as a signed number.
    EXPECT_EQ(parse_i64(U"-9223372036854775808", 10), INT64_MIN);
    EXPECT_EQ(parse_i64(U"9223372036854775807", 10), INT64_MAX);
    EXPECT_EQ(parse_i64(U"9223372036854775808", 10), std::unexpected(E::PosOverflow));
    EXPECT_EQ(parse_i64(U"-9223372036854775809", 10), std::unexpected(E::NegOverflow));
    // A sign with no digits after it counts as an invalid digit, not as empty input.
    EXPECT_EQ(parse_i64(U"-", 10), std::unexpected(E::InvalidDigit));
}

TEST(State, NestingIsRefusedPastTheLimitAndReleasedByTheGuard) {
    State ps("x", "t");
    {
        // The guards must stay alive for the levels to add up. Moving one into the vector, or
        // within it as it grows, clears the source's pointer, so each level is given back once.
        std::vector<State::Nesting> held;
        for (uint32_t i = 0; i < State::kMaxNesting; ++i) {
            auto g = ps.nest();
            ASSERT_TRUE(g.has_value());
            held.push_back(std::move(*g));
        }
        // 256 levels are held here, so this is the 257th and is refused.
        auto over = ps.nest();
        ASSERT_FALSE(over.has_value());
        EXPECT_TRUE(std::holds_alternative<K::TooDeep>(over.error().kind().v));
    }
    // Zero shows that the guards gave back their levels and that the refused attempt left none
    // behind.
    EXPECT_EQ(ps.depth(), 0u);
    EXPECT_TRUE(ps.nest().has_value());
}

}  // namespace
}  // namespace qorla::parser
