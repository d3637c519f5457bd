// The parser cursor: character bookkeeping, white space and comments, operator peeking, and the
// text of parse errors.
#include "qorla/parser/state.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace qorla::parser {

namespace {

// Joins several lambdas into one overload set for std::visit. A variant alternative that no lambda
// accepts is a compile error, so a new error kind cannot be left without a text.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// The value of a digit in the radices up to 36, or 36 for anything else.
unsigned digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return c - U'0';
    if (c >= U'a' && c <= U'z') return c - U'a' + 10;
    if (c >= U'A' && c <= U'Z') return c - U'A' + 10;
    // 36 is not below any radix up to 36, so callers reject a non-digit with the same comparison
    // that rejects a digit too large for the radix.
    return 36;
}

// The characters that end a take_while_wsc run. Operator characters such as "+" and the comment
// sign "#" are not among them, so "a+b" is read as one run.
bool is_ident_stop(char32_t c) {
    switch (c) {
        case U'(':
        case U')':
        case U',':
        case U'.':
        case U';':
        case U'=':
        case U'[':
        case U']':
        case U'{':
        case U'|':
        case U'}':
        case U'~': return true;
        default: return is_white(c);
    }
}

}  // namespace

bool is_white(char32_t c) { return zv::utf8::is_white_space(c); }

std::string char_text(char32_t c) {
    std::string s;
    zv::utf8::append(s, c);
    return s;
}

// --- Integer parsing --------------------------------------------------------------------------

std::string_view int_parse_error_text(IntParseError e) {
    switch (e) {
        case IntParseError::Empty: return "cannot parse integer from empty string";
        case IntParseError::InvalidDigit: return "invalid digit found in string";
        case IntParseError::PosOverflow: return "number too large to fit in target type";
        case IntParseError::NegOverflow: return "number too small to fit in target type";
    }
    return "";
}

// Takes digits only, without a sign. The text is read from the left and the first problem is the
// one reported, so an overflow hides a bad digit after it.
std::expected<uint64_t, IntParseError> parse_u64(std::u32string_view digits, unsigned radix) {
    if (digits.empty()) return std::unexpected(IntParseError::Empty);
    uint64_t acc = 0;
    for (char32_t c : digits) {
        const unsigned d = digit_value(c);
        if (d >= radix) return std::unexpected(IntParseError::InvalidDigit);
        // Tests before multiplying, because the product itself could wrap. In radix 10 an acc of
        // 1844674407370955161 may still take the digit 5, which gives UINT64_MAX, while for the
        // digit 6 the bound drops to 1844674407370955160 and the text is refused.
        if (acc > (UINT64_MAX - d) / radix) return std::unexpected(IntParseError::PosOverflow);
        acc = acc * radix + d;
    }
    return acc;
}

std::expected<int64_t, IntParseError> parse_i64(std::u32string_view digits, unsigned radix) {
    bool neg = false;
    if (!digits.empty() && (digits[0] == U'-' || digits[0] == U'+')) {
        neg = digits[0] == U'-';
        digits.remove_prefix(1);
        // A sign alone is an invalid digit, whereas an empty text passes on to parse_u64 and is
        // reported as Empty.
        if (digits.empty()) return std::unexpected(IntParseError::InvalidDigit);
    }
    auto u = parse_u64(digits, radix);
    if (!u) {
        // parse_u64 sees only the magnitude, so its overflow has to be turned into the negative
        // kind here.
        if (u.error() == IntParseError::PosOverflow && neg) {
            return std::unexpected(IntParseError::NegOverflow);
        }
        return std::unexpected(u.error());
    }
    // The negative range reaches one further: "-9223372036854775808" is accepted, and the same
    // digits without the sign give PosOverflow.
    const uint64_t limit = neg ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    if (*u > limit) {
        return std::unexpected(neg ? IntParseError::NegOverflow : IntParseError::PosOverflow);
    }
    // In unsigned arithmetic, so that the magnitude of INT64_MIN negates without overflow.
    return static_cast<int64_t>(neg ? uint64_t{0} - *u : *u);
}

// --- Error texts ------------------------------------------------------------------------------

std::string ParseValueError::text() const {
    // std::visit needs one return type from all branches, so fixed texts are wrapped in
    // std::string.
    return std::visit(
        Overload{
            [](const Expected& e) { return "Expected " + e.what; },
            [](const UnknownSpecialIdentifier& e) {
                return "Expected special value, unknown special value identifier '" +
                       char_text(e.c) + "'";
            },
            [](const VectorLength&) {
                return std::string("Numerical Vectors must have 2 to 4 values, inclusive!");
            },
            [](const ExpectedAccumulator&) { return std::string("Expected accumulator value"); },
            [](const ExpectedMinArity&) {
                return std::string("Expected integer value for min arity");
            },
            [](const ExpectedMaxArity&) {
                return std::string("Expected integer value for max arity");
            },
        },
        v);
}

std::string ParseNumberError::text() const {
    return std::visit(
        Overload{
            [](const InvalidRadix& e) { return "Invalid radix: " + e.text; },
            [](const InvalidFractionalDigits& e) { return "Invalid fractional digits: " + e.text; },
            [](const UnsupportedRadix& e) { return fmt::format("Unsupported radix: {}", e.radix); },
            [](const UnsupportedRadixPrefix& e) {
                // With a text of "1" and the character x this gives "Must be '0x'. Found '1x'".
                const std::string c = char_text(e.c);
                return "Unsupported radix prefix. Must be '0" + c + "'. Found '" + e.text + c + "'";
            },
            [](const InvalidDigits& e) {
                return fmt::format("'{}' can't be parsed with radix '{}': {}", e.digits, e.radix,
                                   int_parse_error_text(e.err));
            },
        },
        v);
}

std::string ParseErrorKind::text() const {
    return std::visit(
        Overload{
            [](const UnexpectedToken& e) {
                return "Unexpected token '" + char_text(e.c) + "'. At " + e.what;
            },
            [](const ExpectedToken& e) {
                return "Expected token '" + char_text(e.c) + "'. At " + e.what;
            },
            [](const BadLiteral& e) { return e.msg; },
            [](const BadCallArgIndent& e) { return e.msg; },
            [](const BadValue& e) { return e.err.text(); },
            [](const BadPack& e) { return e.msg; },
            [](const BadFormat& e) { return e.msg; },
            [](const BadKeyword& e) { return "Got '" + e.found + "', expected " + e.what; },
            [](const BadNumber& e) { return e.err.text(); },
            [](const Eof& e) { return "EOF while parsing: " + e.what; },
            [](const TooDeep&) {
                // The number is read from the constant, so the message follows a change of the
                // limit; the nesting test spells out 256 and has to be changed with it.
                return fmt::format("Nested too deeply: more than {} levels", State::kMaxNesting);
            },
        },
        v);
}

// The fields live on the heap behind f_, so moving an error hands over one pointer instead of
// several strings.
ParseError::ParseError(ParseErrorKind kind, std::string snippet, FileRef file, uint32_t line,
                       uint32_t col)
    : f_(std::make_unique<Fields>(
          Fields{std::move(kind), std::move(snippet), std::move(file), line, col})) {}

// Prints file, line, column and message, then the snippet with a number before each line. The
// snippet starts at the error position, so its first row holds only the rest of that source line.
std::string ParseError::diagnostic() const {
    const std::string& snippet = f_->snippet;
    std::string out =
        fmt::format("{}:{}:{} {}\nat code:\n", f_->file.text(), f_->line, f_->col, f_->kind.text());
    uint64_t n = f_->line;
    size_t start = 0;
    while (true) {
        const size_t nl = snippet.find('\n', start);
        // On the last line nl is npos, and substr then takes all that is left.
        const std::string_view piece =
            std::string_view(snippet).substr(start, nl == std::string::npos ? nl : nl - start);
        fmt::format_to(std::back_inserter(out), "{:<4}| {}\n", n, piece);
        // Leaving only after printing means that an empty snippet, as at the end of the text,
        // still gives one numbered row.
        if (nl == std::string::npos) break;
        start = nl + 1;
        ++n;
    }
    return out;
}

// --- StrPart ----------------------------------------------------------------------------------

bool StrPart::operator==(std::string_view text) const {
    // The size of text is in bytes and that of chars_ in code points, so operator texts have to be
    // ASCII for the two to agree.
    if (text.size() != chars_.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (chars_[i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

std::string StrPart::to_string() const {
    std::string s;
    s.reserve(chars_.size());
    for (char32_t c : chars_) zv::utf8::append(s, c);
    return s;
}

// --- State ------------------------------------------------------------------------------------

namespace {

// Works on code points so that positions and columns count characters, not bytes. Each one takes
// at least one byte, so the reserved size is enough.
std::u32string decode_chars(std::string_view code) {
    std::u32string chars;
    chars.reserve(code.size());
    for (size_t i = 0; i < code.size();) {
        const auto d = zv::utf8::decode(code, i);
        chars.push_back(d.cp);
        // decode has to report a length of at least 1 for invalid bytes too, or this loop would
        // not end.
        i += d.len;
    }
    return chars;
}

}  // namespace

// Leading white space and comments are skipped at once, so parsing starts on the first token or at
// the end.
State::State(std::string_view code, std::string_view file) : src_(decode_chars(code)), file_(file) {
    skip_ws_and_comments();
}

State State::over_chars(std::u32string chars, std::string_view file) {
    return State(std::move(chars), file);
}

// Passes decoded characters to the constructor that over_chars uses, not to the one above that
// takes the source as bytes.
State State::over_text(std::string_view text, std::string_view file) {
    return State(decode_chars(text), file);
}

bool State::lookahead(std::string_view text) const {
    // Keeps the index below inside src_ when the text ends early.
    if (remaining() < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (src_[pos_ + i] != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

// Reports the operator under the cursor without moving it. Longer texts are tried before shorter
// ones: with the order reversed, "&and" would be read as "&" followed by a name. Every text
// returned here needs a row in the table of op_table.cpp.
std::optional<StrPart> State::peek_op() const {
    if (at_end()) return std::nullopt;
    const char32_t c = src_[pos_];
    // All operators start with a character in this range, so lower-case letters, "|" and "~" leave
    // early.
    if (c < U'!' || c > U'^') return std::nullopt;
    auto part = [&](size_t n) { return std::optional<StrPart>(StrPart(src_, pos_, n)); };
    auto any_of = [&](std::initializer_list<std::string_view> texts) {
        for (std::string_view t : texts) {
            if (lookahead(t)) return true;
        }
        return false;
    };
    switch (c) {
        case U'!':
        case U'&':
        case U'<':
        case U'=':
        case U'>':
            if (lookahead("&and")) return part(4);
            if (any_of({"<@&", "&@>", "&or"})) return part(3);
            if (any_of({"<=", ">=", "!=", "<<", "==", ">>", "&|", "&^", "=>", "<&", "&>", "<+",
                        "<%"})) {
                return part(2);
            }
            // Neither character is an operator alone, so in "x.a = 1" the "=" is left for other
            // rules to read.
            if (c == U'!' || c == U'=') return std::nullopt;
            return part(1);
        case U'%':
        case U'*':
        case U'/':
        case U'^':
            if (any_of({"/$e", "/$n", "/$o"})) return part(3);
            if (any_of({"//", "/?", "%>"})) return part(2);
            return part(1);
        case U'+':
        case U'-': {
            const auto next = peek_at(1);
            // A sign directly before a digit belongs to the number: "1 + 2" has an operator here
            // and "1 +2" has none.
            if (next && *next >= U'0' && *next <= U'9') return std::nullopt;
            if (lookahead("+>")) return part(2);
            return part(1);
        }
        default: return std::nullopt;
    }
}

// Finds an operator that is followed by text, with white space but no comments allowed between.
// For the text "=", both "+= 1" and "+ = 1" give "+", while "<= 1" gives nothing because peek_op
// has already taken "<=" whole.
std::optional<StrPart> State::peek_op_ws_la(std::string_view text) const {
    auto op = peek_op();
    if (!op) return std::nullopt;
    size_t i = pos_ + op->len();
    while (i < src_.size() && is_white(src_[i])) ++i;
    // i is at most the size here, so the subtraction cannot wrap.
    if (src_.size() - i < text.size()) return std::nullopt;
    for (size_t k = 0; k < text.size(); ++k) {
        if (src_[i + k] != static_cast<unsigned char>(text[k])) return std::nullopt;
    }
    return op;
}

// Bounds out of order or past the end give an empty part instead of a wrapped length. With 10
// characters, collect(12, 5) sets both ends to 10. from is clamped first because to is raised to
// it.
StrPart State::collect(size_t from, size_t to) const {
    from = std::min(from, src_.size());
    to = std::min(std::max(to, from), src_.size());
    return StrPart(src_, from, to - from);
}

// Advances one character and keeps line, column, indent and last character in step; at the end it
// does nothing. In "\n  a" the cursor reaches the a with an indent of 2 and a column of 3.
void State::consume() {
    if (at_end()) return;
    const char32_t c = src_[pos_];
    ++col_;
    // The newline is handled before other white space, as it resets the indent instead of adding
    // to it.
    if (c == U'\n') {
        ++line_;
        col_ = 1;
        at_line_start_ = true;
        indent_ = 0;
    } else if (is_white(c)) {
        // Only white space before the first other character of a line counts as indent, and a tab
        // counts as one.
        if (at_line_start_) ++indent_;
    } else {
        at_line_start_ = false;
        last_char_ = c;
    }
    ++pos_;
}

// Stops on a "#", unlike consume_wsc, which passes comments as well.
void State::consume_ws() {
    consume();
    skip_ws();
}

void State::consume_wsc() {
    consume();
    skip_ws_and_comments();
}

void State::consume_wsc_n(size_t n) {
    for (size_t i = 0; i < n && !at_end(); ++i) consume();
    skip_ws_and_comments();
}

bool State::consume_if_eq(char32_t c) {
    if (!is_on(c)) return false;
    consume();
    return true;
}

// White space is skipped even when c is not there, so the cursor can move although the result is
// false. The same holds for consume_if_eq_wsc, which skips comments too.
bool State::consume_if_eq_ws(char32_t c) {
    const bool hit = consume_if_eq(c);
    skip_ws();
    return hit;
}

bool State::consume_if_eq_wsc(char32_t c) {
    const bool hit = consume_if_eq(c);
    skip_ws_and_comments();
    return hit;
}

bool State::consume_lookahead(std::string_view text) {
    if (!lookahead(text)) return false;
    pos_ += text.size();
    return true;
}

void State::skip_ws() {
    while (!at_end() && is_white(src_[pos_])) consume();
}

void State::skip_ws_and_comments() {
    // After a comment there may be more white space or another comment, so the loop goes on until
    // neither follows.
    while (true) {
        skip_ws();
        if (!is_on(U'#')) return;
        while (!at_end()) {
            // Read before consume moves the cursor off the character. The newline is consumed with
            // its comment, which restarts the indent count for the next line.
            const bool nl = src_[pos_] == U'\n';
            consume();
            if (nl) break;
        }
    }
}

StrPart State::take_while_wsc() {
    const size_t start = pos_;
    while (!at_end() && !is_ident_stop(src_[pos_])) consume();
    // Taken before the skip, so the run holds no trailing white space or comment. It is empty when
    // the cursor already stands on a stop character.
    const StrPart run = collect(start, pos_);
    skip_ws_and_comments();
    return run;
}

StrPart State::take_while(unsigned radix) {
    // digit_value gives 36 for non-digits, which a larger radix would accept as digits.
    if (radix > 36) fatal("take_while: radix above 36");
    const size_t start = pos_;
    while (!at_end() && digit_value(src_[pos_]) < radix) consume();
    // In radix 16 the text "ffz" gives "ff" and leaves the cursor on the z. The run can be empty,
    // and its value is not checked for overflow here.
    return collect(start, pos_);
}

// Records where the cursor is now, so it has to be called before the construct is consumed.
SynPos State::syn_pos(Syntax kind) const { return SynPos(kind, line_, col_, file_); }

VVal State::syn_raw(Syntax kind) const { return VVal::new_syn(syn_pos(kind)); }

// Wraps the bare syntax value of syn_raw in a one-element vector, the shape of a node whose
// children follow its head.
VVal State::syn(Syntax kind) const { return VVal::vec1(syn_raw(kind)); }

ParseError State::err(ParseErrorKind kind) const {
    // The snippet is at most 50 characters from the cursor on, so the error has to be made while
    // the cursor is still at the offending place.
    const size_t end = std::min(src_.size(), pos_ + 50);
    return ParseError(std::move(kind), collect(pos_, end).to_string(), file_, line_, col_);
}

PResult<State::Nesting> State::nest() {
    // Checked before counting: the 256th open level is granted, the next one is refused and leaves
    // depth_ as it was. Callers have to ask before they recurse, since this check is what bounds
    // the stack.
    if (depth_ >= kMaxNesting) return fail(ParseErrorKind::TooDeep{});
    ++depth_;
    return Nesting(*this);
}

}  // namespace qorla::parser
