// Literal values: numbers in every radix, strings and characters with their escapes, quote
// strings, the code-text literal, lists, maps, numeric vectors and the "$" special values.
#include "qorla/parser/literals.h"

#include <cmath>

#include "common/utf8.h"
#include "qorla/parser/grammar.h"
#include "qorla/parser/syntax.h"

namespace qorla::parser {

namespace {

using K = ParseErrorKind;
using NE = ParseNumberError;
using VE = ParseValueError;

// An empty optional, which is what peek gives at the end of the input, counts as "not a digit".
// parse_num relies on this to read a sign at the very end as a lone operator.
bool is_digit(std::optional<char32_t> c) { return c && *c >= U'0' && *c <= U'9'; }

// Returns 16, one past the largest hex digit, for a character that is not one. Callers must test
// for a result above 15 before doing arithmetic with it.
unsigned hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return c - U'0';
    if (c >= U'a' && c <= U'f') return c - U'a' + 10;
    if (c >= U'A' && c <= U'F') return c - U'A' + 10;
    return 16;
}

// Takes the node by value and hands it back, so that a [head, item] node can be built inside a
// return statement.
VVal push_to(VVal node, VVal v) {
    node.push(std::move(v));
    return node;
}

// The characters between a delimiter and its closing counterpart; the closing one is consumed
// and followed by a skip.
PResult<StrPart> read_delimited(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"string"});
    const char32_t open = *ps.peek();
    ps.consume();
    // A character outside the four bracket pairs closes itself, so "/ab/" and "|ab|" both work.
    // Brackets are not counted: in "(a(b)" the first ")" ends the text and the result is "a(b".
    char32_t close = open;
    switch (open) {
        case U'(': close = U')'; break;
        case U'<': close = U'>'; break;
        case U'[': close = U']'; break;
        case U'{': close = U'}'; break;
        default: break;
    }
    // The opening delimiter was passed with a plain consume, so white space or a "#" right behind
    // it belongs to the text.
    const size_t start = ps.pos();
    while (!ps.at_end() && !ps.is_on(close)) ps.consume();
    if (ps.at_end()) return ps.fail(K::ExpectedToken{close, "quote string end"});
    // The text is cut out before the closing delimiter is passed, since consume_wsc also skips
    // white space and comments that are not part of it.
    const StrPart text = ps.collect(start, ps.pos());
    ps.consume_wsc();
    return text;
}

// "$c" or "$code": the source text of a block in braces or of one expression.
PResult<VVal> parse_code_text(State& ps) {
    // Code literals can contain each other and come back here through parse_block or parse_expr
    // without passing parse_special_value, so they count their own level. The local holds the
    // result until the function returns.
    auto nest = ps.nest();
    if (!nest) return std::unexpected(nest.error());
    // The long word has to be tried first. Taking just the "c" of "$code" would leave "ode" to be
    // read as the start of the expression.
    if (ps.consume_lookahead("code")) {
        ps.skip_ws_and_comments();
    } else {
        ps.consume_wsc();
    }
    if (ps.is_on(U'{')) {
        ps.consume_wsc();
        // White space and comments after "{" are already skipped here, so "$c{ x; y }" gives text
        // that starts at "x". Whatever stands before the "}" is kept, trailing blanks and comments
        // included.
        const size_t start = ps.pos();
        // The parsed tree is dropped. Parsing serves to check the syntax and to find the "}" that
        // really ends the block, so braces of nested blocks or inside strings do not end it early.
        auto block = parse_block(ps, false, false, true);
        if (!block) return block;
        const std::string code = ps.collect(start, ps.pos()).to_string();
        if (!ps.consume_if_eq_wsc(U'}')) return ps.fail(K::ExpectedToken{U'}', "block end"});
        return push_to(ps.syn(Syntax::Str), VVal::new_str(code));
    }
    const size_t start = ps.pos();
    auto expr = parse_expr(ps);
    if (!expr) return expr;
    // parse_expr also passes the white space and comments behind the expression, and they become
    // part of the text: "$code 1 + 2 # c" with a line end yields "1 + 2 # c" and that line end.
    const std::string code = ps.collect(start, ps.pos()).to_string();
    return push_to(ps.syn(Syntax::Str), VVal::new_str(code));
}

// Both spellings are stored because the lookup compares exactly. "SOH" and "soh" are found, while
// the mixed "Soh" is an error.
struct AsciiName {
    std::string_view upper;
    std::string_view lower;
    uint8_t code;
};

// Longest names first, so that "SOH" wins over "SO".
constexpr AsciiName kAsciiNames[] = {
    {"SPACE", "space", 32}, {"NULL", "null", 0}, {"NBSP", "nbsp", 255}, {"SOH", "soh", 1},
    {"STX", "stx", 2},      {"ETX", "etx", 3},   {"EOT", "eot", 4},     {"ENQ", "enq", 5},
    {"ACK", "ack", 6},      {"BEL", "bel", 7},   {"DLE", "dle", 16},    {"DC1", "dc1", 17},
    {"DC2", "dc2", 18},     {"DC3", "dc3", 19},  {"DC4", "dc4", 20},    {"NAK", "nak", 21},
    {"SYN", "syn", 22},     {"ETB", "etb", 23},  {"CAN", "can", 24},    {"SUB", "sub", 26},
    {"ESC", "esc", 27},     {"DEL", "del", 127}, {"BS", "bs", 8},       {"HT", "ht", 9},
    {"LF", "lf", 10},       {"VT", "vt", 11},    {"FF", "ff", 12},      {"CR", "cr", 13},
    {"SO", "so", 14},       {"SI", "si", 15},    {"EM", "em", 25},      {"FS", "fs", 28},
    {"GS", "gs", 29},       {"RS", "rs", 30},    {"US", "us", 31},
};

// A prefix "$" value: [kind, value].
PResult<VVal> prefixed_value(State& ps, Syntax kind) {
    // The head is made before the operand is parsed, because syn records the cursor position and
    // parse_value moves it.
    VVal node = ps.syn(kind);
    // Reads a single value, not a whole expression, so that a field access binds to the finished
    // node: "$&& x.y" is the field y of the reference to x.
    auto v = parse_value(ps);
    if (!v) return v;
    return push_to(std::move(node), std::move(*v));
}

// [kind, expression] with the head made at the cursor before the expression.
PResult<VVal> head_then_expr(State& ps, Syntax kind) {
    VVal node = ps.syn(kind);
    auto e = parse_expr(ps);
    if (!e) return e;
    return push_to(std::move(node), std::move(*e));
}

// A "$" word or its single letter; the word is passed without column bookkeeping.
bool consume_word(State& ps, std::string_view word) {
    // The full word goes first, since the letter test below would also match it and leave the rest
    // behind. With "$dat" the word fails, "d" is consumed and "at" stays as input.
    if (ps.consume_lookahead(word)) {
        ps.skip_ws_and_comments();
        return true;
    }
    // Reads word[0], so the word must not be empty. In parse_special_value the switch has already
    // matched this letter, which is why the callers there can ignore the result.
    if (ps.is_on(static_cast<unsigned char>(word[0]))) {
        ps.consume_wsc();
        return true;
    }
    return false;
}

PResult<VVal> parse_accumulator(State& ps) {
    struct Form {
        std::string_view word;
        std::string_view letter;
        std::string_view type;
    };
    static constexpr Form kForms[] = {
        {"@int", "@i", "int"},     {"@float", "@f", "float"}, {"@string", "@s", "string"},
        {"@bytes", "@b", "bytes"}, {"@vec", "@v", "vec"},     {"@map", "@m", "map"},
    };
    VVal node = ps.syn(Syntax::Accum);
    // In each form the word is tested before its letter; "@i" would also match the start of "@int"
    // and leave "nt" for the expression.
    for (const Form& f : kForms) {
        bool hit = false;
        if (ps.consume_lookahead(f.word)) {
            ps.skip_ws_and_comments();
            hit = true;
        } else if (ps.lookahead(f.letter)) {
            // The lookahead only peeked, so the "@" and the letter are passed here one by one.
            // This keeps the column count right, which consume_lookahead does not do.
            ps.consume();
            ps.consume_wsc();
            hit = true;
        }
        if (!hit) continue;
        // The type symbol is pushed before the expression is parsed, which gives the order [Accum,
        // type, expression].
        node.push(VVal::new_sym(f.type));
        auto e = parse_expr(ps);
        if (!e) return e;
        return push_to(std::move(node), std::move(*e));
    }
    // "@@" takes no expression; the node is just [Accum, :@].
    if (ps.lookahead("@@")) {
        ps.consume();
        ps.consume_wsc();
        return push_to(std::move(node), VVal::new_sym("@"));
    }
    // The failed lookaheads have not moved the cursor, so the error points at the "@".
    return ps.fail(VE::ExpectedAccumulator{});
}

}  // namespace

// A character may add one to four bytes. U+00E9, for example, appends C3 A9.
void add_c_to_vec(Bytes& out, char32_t c) {
    std::string s;
    zv::utf8::append(s, c);
    out.insert(out.end(), s.begin(), s.end());
}

void addchr(std::string& out, char32_t c) { zv::utf8::append(out, c); }

// --- Numbers ----------------------------------------------------------------------------------

PResult<VVal> parse_num(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"number"});
    bool negative = false;
    const char32_t sign = *ps.peek();
    if (sign == U'+' || sign == U'-') {
        ps.consume();
        // A digit must follow the sign directly. "-42" is a number, while "- 42" gives the
        // variable "-" and leaves 42 as the next value.
        if (!is_digit(ps.peek())) {
            ps.skip_ws_and_comments();
            return make_var(ps, sign == U'+' ? "+" : "-");
        }
        negative = sign == U'-';
    }

    // These decimal digits have three possible roles, settled by the next character: the radix
    // before "r", the "0" of a prefix such as "0x", or the whole part of a decimal number.
    const StrPart lead = ps.take_while(10);
    unsigned radix = 10;
    StrPart digits = lead;
    const auto after = ps.peek();
    if (after == U'r') {
        ps.consume();
        const auto r = parse_u64(lead.chars(), 10);
        // A radix that does not parse or is above 255 falls back to 10, so "300r5" is 5. Values
        // from 37 to 255 stay as they are and are rejected below; the limit also keeps the cast to
        // uint8_t in the error exact.
        radix = r && *r <= 255 ? static_cast<unsigned>(*r) : 10;
        if (radix < 2 || radix > 36) {
            return ps.fail(NE::UnsupportedRadix{static_cast<uint8_t>(radix)});
        }
        digits = ps.take_while(radix);
    } else if (after == U'x' || after == U'b' || after == U'o') {
        ps.consume();
        // The text is compared, not its value: "00o7" is refused although 00 is zero. The letter
        // is already consumed, so the error position lies behind it.
        if (!(lead == "0")) return ps.fail(NE::UnsupportedRadixPrefix{*after, lead.to_string()});
        radix = *after == U'x' ? 16 : *after == U'b' ? 2 : 8;
        digits = ps.take_while(radix);
    }

    std::optional<double> fraction;
    if (ps.is_on(U'.')) {
        // A "." after the digits commits to a fraction. If no digit of the radix follows, as in
        // "1.", the conversion below fails and the number is an error.
        ps.consume();
        const StrPart frac = ps.take_while(radix);
        const auto n = parse_u64(frac.chars(), radix);
        if (!n) return ps.fail(NE::InvalidFractionalDigits{frac.to_string()});
        // The digits are read as an integer and divided by radix to the power of their count.
        // "0x1.8" gives 8 / 16 = 0.5, and in "3.05" the leading zero counts, so 5 / 100 = 0.05.
        fraction = static_cast<double>(*n) /
                   std::pow(static_cast<double>(radix), static_cast<double>(frac.len()));
    }
    ps.skip_ws_and_comments();

    // The whole part is converted last, so a bad fraction is reported first. It fails when there
    // are no digits, as in "0x", or when the value exceeds 64 bits.
    const auto n = parse_u64(digits.chars(), radix);
    if (!n) {
        return ps.fail(
            NE::InvalidDigits{digits.to_string(), static_cast<uint8_t>(radix), n.error()});
    }
    if (fraction) {
        // The sign is applied to the sum. Whole part and fraction are both unsigned here, so
        // "-0.25" becomes -(0 + 0.25) and keeps its sign although the whole part is 0.
        const double v = static_cast<double>(*n) + *fraction;
        return VVal::new_flt(negative ? -v : v);
    }
    // Up to 2^64 - 1 is accepted; what lies above 2^63 - 1 wraps to negative numbers.
    const uint64_t bits = negative ? uint64_t{0} - *n : *n;
    // The negation above is unsigned and therefore wraps without overflow: "18446744073709551615"
    // becomes -1, and with a minus sign it becomes 1.
    return VVal::new_int(static_cast<int64_t>(bits));
}

// --- Strings and characters -------------------------------------------------------------------

PResult<VVal> parse_string_lit(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    switch (*ps.peek()) {
        case U'"': return parse_string(ps, false);
        case U'\'': return parse_char(ps, false);
        case U'$': {
            // No white space is skipped after this "$", so the letter must follow at once; "$ q"
            // ends in the default case.
            ps.consume();
            if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
            switch (*ps.peek()) {
                // A plain consume is needed because the next character is the delimiter, whatever
                // it is. Skipping white space and comments here would lose a blank or a "#" used
                // as one.
                case U'q': ps.consume(); return parse_q_string(ps, false);
                case U'Q': ps.consume(); return parse_q_string(ps, true);
                case U'b':
                    ps.consume();
                    if (ps.is_on(U'\'')) return parse_char(ps, true);
                    return parse_string(ps, true);
                // The "c" is left in place, because parse_code_text has to see it to tell "$code"
                // from "$c".
                case U'c': return parse_code_text(ps);
                default: return ps.fail(VE::Expected{"literal string"});
            }
        }
        default: return ps.fail(VE::Expected{"literal string"});
    }
}

PResult<VVal> parse_string(State& ps, bool bytes) {
    if (ps.at_end()) return ps.fail(K::Eof{"string"});
    if (!ps.is_on(U'"')) return ps.fail(K::ExpectedToken{U'"', "string start"});
    ps.consume();
    VVal node = ps.syn(Syntax::Str);
    // Just one of the two buffers is filled, depending on the bytes flag.
    std::string text;
    Bytes data;
    // An escape is consumed whole within one round, so an escaped quote never reaches this test.
    // Line ends and "#" have no special meaning and go into the string.
    while (!ps.at_end() && !ps.is_on(U'"')) {
        const char32_t c = *ps.peek();
        ps.consume();
        EscSeqValue e = EscSeqValue::chr(c);
        if (c == U'\\') {
            auto esc = parse_str_backslash(ps);
            if (!esc) return std::unexpected(esc.error());
            e = *esc;
        }
        // In a text a byte escape counts as the character with that code, so "\xFF" is stored as
        // U+00FF, two bytes in UTF-8. In a byte string it is the single byte FF, while ordinary
        // characters are added as UTF-8.
        if (!bytes) {
            addchr(text, e.code);
        } else if (e.kind == EscSeqValue::Byte) {
            data.push_back(static_cast<uint8_t>(e.code));
        } else {
            add_c_to_vec(data, e.code);
        }
    }
    if (ps.at_end()) return ps.fail(K::ExpectedToken{U'"', "string end"});
    ps.consume_wsc();
    return push_to(std::move(node),
                   bytes ? VVal::new_byt(std::move(data)) : VVal::new_str(std::move(text)));
}

PResult<VVal> parse_q_string(State& ps, bool bytes) {
    VVal node = ps.syn(Syntax::Str);
    auto text = read_delimited(ps);
    if (!text) return std::unexpected(text.error());
    std::string s = text->to_string();
    // The bytes are the UTF-8 form of the source text. Backslashes stay as they are, since this
    // form has no escapes.
    if (bytes) return push_to(std::move(node), VVal::new_byt(Bytes(s.begin(), s.end())));
    return push_to(std::move(node), VVal::new_str(std::move(s)));
}

PResult<std::string> parse_quoted(State& ps) {
    auto text = read_delimited(ps);
    if (!text) return std::unexpected(text.error());
    return text->to_string();
}

PResult<VVal> parse_char(State& ps, bool bytes) {
    if (ps.at_end()) return ps.fail(K::Eof{"character"});
    if (!ps.is_on(U'\'')) return ps.fail(K::ExpectedToken{U'\'', "character start"});
    ps.consume();
    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    // The character is taken before looking for the closing quote, so "'''" is the quote character
    // itself.
    const char32_t c = *ps.peek();
    ps.consume();
    EscSeqValue e = EscSeqValue::chr(c);
    if (c == U'\\') {
        auto esc = parse_str_backslash(ps);
        if (!esc) return std::unexpected(esc.error());
        e = *esc;
    }
    VVal v;
    if (!bytes) {
        v = VVal::new_char(e.code);
    } else if (e.kind == EscSeqValue::Byte || e.code < 256) {
        // A code below 256 is stored directly as one byte. U+00E9 becomes E9 here, whereas in a
        // byte string it becomes the two bytes C3 A9.
        v = VVal::new_byte(static_cast<uint8_t>(e.code));
    } else {
        // A character above 255 does not fit in a byte and is replaced by "?" without an error.
        v = VVal::new_byte('?');
    }
    // With the closing quote required right after one character or escape, "'ab'" fails at the
    // "b".
    if (!ps.consume_if_eq_wsc(U'\'')) return ps.fail(K::ExpectedToken{U'\'', "character end"});
    return v;
}

PResult<EscSeqValue> parse_str_backslash(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    const char32_t c = *ps.peek();
    ps.consume();
    switch (c) {
        case U'0': return EscSeqValue::chr(0);
        case U'n': return EscSeqValue::chr(U'\n');
        case U'r': return EscSeqValue::chr(U'\r');
        case U't': return EscSeqValue::chr(U'\t');
        case U'x': {
            auto b = parse_2hex(ps);
            if (!b) return std::unexpected(b.error());
            // The Byte kind lets the byte forms store the code as one raw byte instead of encoding
            // it as UTF-8.
            return EscSeqValue::byte(*b);
        }
        case U'u': {
            auto u = parse_unicode_hex(ps);
            if (!u) return std::unexpected(u.error());
            return EscSeqValue::chr(*u);
        }
        case U'<': {
            auto b = parse_ascii_char_name(ps);
            if (!b) return std::unexpected(b.error());
            return EscSeqValue::byte(*b);
        }
        // Other characters stand for themselves. This covers the escaped quotes and the backslash,
        // and also a backslash before a line end, which keeps the line end.
        default: return EscSeqValue::chr(c);
    }
}

PResult<uint8_t> parse_2hex(State& ps) {
    if (ps.remaining() < 2) return ps.fail(K::Eof{"string hex escape"});
    const unsigned hi = hex_value(*ps.peek());
    const unsigned lo = hex_value(*ps.peek_at(1));
    // Both characters are consumed before they are checked, so the error position is behind the
    // pair. Testing the digits one by one also refuses a sign, as in "\x+F".
    ps.consume();
    ps.consume();
    if (hi > 15 || lo > 15) return ps.fail(K::BadLiteral{"Bad hex escape in string"});
    return static_cast<uint8_t>(hi * 16 + lo);
}

PResult<char32_t> parse_unicode_hex(State& ps) {
    if (!ps.is_on(U'{')) return ps.fail(K::ExpectedToken{U'{', "unicode escape start"});
    ps.consume();
    const StrPart digits = ps.take_while(16);
    const auto n = parse_u64(digits.chars(), 16);
    // Fails for "{}", which has no digits, for a number that exceeds 64 bits, and for one above 32
    // bits such as 123456789 in hex.
    if (!n || *n > UINT32_MAX) return ps.fail(K::BadLiteral{"Bad unicode hex escape in string"});
    // Just Unicode scalar values pass: surrogates and numbers above 10FFFF have no valid UTF-8
    // form and could not be appended to a text.
    if (*n > 0x10FFFF || (*n >= 0xD800 && *n <= 0xDFFF)) {
        return ps.fail(K::BadLiteral{"Bad char in unicode escape in string"});
    }
    // Uses the form without a skip, because blanks after the "}" belong to the surrounding string.
    if (!ps.consume_if_eq(U'}')) return ps.fail(K::ExpectedToken{U'}', "unicode escape end"});
    return static_cast<char32_t>(*n);
}

PResult<uint8_t> parse_ascii_char_name(State& ps) {
    std::optional<uint8_t> code;
    for (const AsciiName& n : kAsciiNames) {
        // The first match ends the search, so a name that starts with another name must stand
        // earlier in the table.
        if (ps.consume_lookahead(n.upper) || ps.consume_lookahead(n.lower)) {
            code = n.code;
            break;
        }
    }
    if (!code) return ps.fail(K::BadLiteral{"Bad ascii character name escape"});
    if (!ps.consume_if_eq(U'>')) {
        return ps.fail(K::BadLiteral{"Bad ascii character name escape, does not end with '>'"});
    }
    return *code;
}

// --- Special values ---------------------------------------------------------------------------

PResult<VVal> parse_special_value(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"literal value"});
    // Every "$" value counts as a level: lists, maps, vectors and prefixes nest through here.
    auto nest = ps.nest();
    if (!nest) return std::unexpected(nest.error());
    const char32_t c = *ps.peek();
    switch (c) {
        case U'%': {
            // The position is taken at the "%", before the name is read. Block is a placeholder
            // that set_syn replaces once the name is known.
            SynPos pos = ps.syn_pos(Syntax::Block);
            ps.consume();
            // No white space is skipped around the ":" test, so "$% :Block" is an error.
            if (!ps.consume_if_eq(U':')) {
                return ps.fail(K::ExpectedToken{U':', "syntax symbol start"});
            }
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            const auto kind = syntax_from_str(*name);
            if (!kind) {
                return ps.fail(
                    VE::Expected{"valid Qorla syntax type identifier ($%:Block, $%:Call, ...)"});
            }
            pos.set_syn(*kind);
            return VVal::new_syn(std::move(pos));
        }
        case U'&':
            // "&&" has to be tested before the single "&", which would otherwise match its first
            // half.
            if (ps.consume_lookahead("&&")) {
                ps.skip_ws_and_comments();
                return prefixed_value(ps, Syntax::Ref);
            }
            ps.consume_wsc();
            return prefixed_value(ps, Syntax::HRef);
        case U'*': ps.consume_wsc(); return prefixed_value(ps, Syntax::Deref);
        case U'+': ps.consume_wsc(); return ps.syn(Syntax::Accum);
        case U':': {
            ps.consume_wsc();
            VVal node = ps.syn(Syntax::CaptureRef);
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            return push_to(std::move(node), VVal::new_sym(*name));
        }
        case U'@': return parse_accumulator(ps);
        case U'D':
            // A "D" without the rest of the word leaves the switch with nothing consumed, and the
            // error at the end points at the "D".
            if (!ps.consume_lookahead("DEBUG")) break;
            ps.skip_ws_and_comments();
            return ps.syn(Syntax::DebugPrint);
        case U'F': {
            ps.consume_wsc();
            auto lit = parse_string_lit(ps);
            if (!lit) return lit;
            return push_to(ps.syn(Syntax::Formatter), std::move(*lit));
        }
        case U'M': {
            ps.consume_wsc();
            auto e = parse_expr(ps);
            if (!e) return e;
            // The head is made after the expression is parsed, so it carries the position behind
            // it, unlike the heads from prefixed_value and head_then_expr.
            return push_to(ps.syn(Syntax::StructPattern), std::move(*e));
        }
        case U'S': {
            ps.consume();
            auto text = parse_quoted(ps);
            if (!text) return std::unexpected(text.error());
            return push_to(ps.syn(Syntax::Selector), VVal::new_str(std::move(*text)));
        }
        case U'[': return parse_list(ps);
        case U'\\': ps.consume_wsc(); return make_var(ps, "\\");
        case U'd': consume_word(ps, "data"); return ps.syn(Syntax::SelfData);
        case U'e': consume_word(ps, "error"); return head_then_expr(ps, Syntax::Err);
        case U'f':
            // Only an "f" directly followed by "(" starts a float vector. With a blank between
            // them, "$f (1, 2)" is the value false and the parenthesis is left for the caller.
            if (!ps.lookahead("false") && ps.peek_at(1) == U'(') {
                ps.consume();
                return parse_nvec_body(ps, true);
            }
            consume_word(ps, "false");
            return VVal::new_bol(false);
        case U'i':
            if (ps.consume_lookahead("iter")) {
                ps.skip_ws_and_comments();
                return head_then_expr(ps, Syntax::Iter);
            }
            // An "i" that does not begin "iter" can only be an integer vector. The plain consume
            // makes the "(" follow directly.
            ps.consume();
            return parse_nvec_body(ps, false);
        case U'n': consume_word(ps, "none"); return VVal();
        case U'o': {
            ps.consume_wsc();
            if (!ps.consume_if_eq_wsc(U'(')) {
                return ps.fail(K::ExpectedToken{U'(', "start of optional value"});
            }
            // Empty parentheses give a node with just its head, which differs from an optional
            // that holds a value.
            if (ps.consume_if_eq_wsc(U')')) return ps.syn(Syntax::Opt);
            auto e = parse_expr(ps);
            if (!e) return e;
            VVal node = push_to(ps.syn(Syntax::Opt), std::move(*e));
            if (!ps.consume_if_eq_wsc(U')')) {
                return ps.fail(K::ExpectedToken{U')', "end of optional value"});
            }
            return node;
        }
        case U'p': {
            ps.consume_wsc();
            if (!ps.consume_if_eq_wsc(U'(')) return ps.fail(K::ExpectedToken{U'(', "pair start"});
            auto a = parse_expr(ps);
            if (!a) return a;
            // Stays none when there is no comma, so "$p(1)" is the pair of 1 and none.
            VVal b;
            if (ps.consume_if_eq_wsc(U',')) {
                auto e = parse_expr(ps);
                if (!e) return e;
                b = std::move(*e);
            }
            if (!ps.consume_if_eq_wsc(U')')) return ps.fail(K::ExpectedToken{U')', "pair end"});
            return VVal::new_pair(std::move(*a), std::move(b));
        }
        case U'r': {
            ps.consume();
            // "f" is the mode when no letter follows. A "g" or "s" right after the "r" is taken as
            // the mode and so cannot serve as the delimiter.
            std::string_view mode = "f";
            if (ps.is_on(U'g')) {
                ps.consume();
                mode = "g";
            } else if (ps.is_on(U's')) {
                ps.consume();
                mode = "s";
            }
            auto text = parse_quoted(ps);
            if (!text) return std::unexpected(text.error());
            VVal node = push_to(ps.syn(Syntax::Pattern), VVal::new_str(std::move(*text)));
            return push_to(std::move(node), VVal::new_str(mode));
        }
        case U's': consume_word(ps, "self"); return ps.syn(Syntax::SelfObj);
        case U't': consume_word(ps, "true"); return VVal::new_bol(true);
        case U'w':
            if (ps.consume_lookahead("weak&")) {
                ps.skip_ws_and_comments();
            } else if (ps.lookahead("w&")) {
                ps.consume();
                ps.consume_wsc();
            } else {
                // Without the "&" neither form matches. Nothing has been consumed, so the error
                // names the "w" at its own position.
                break;
            }
            return prefixed_value(ps, Syntax::WRef);
        case U'{': return parse_map(ps);
        default: break;
    }
    return ps.fail(VE::UnknownSpecialIdentifier{c});
}

// --- Collections ------------------------------------------------------------------------------

PResult<VVal> parse_list(State& ps) {
    if (!ps.is_on(U'[')) {
        ps.skip_ws_and_comments();
        return ps.fail(K::ExpectedToken{U'[', "list start"});
    }
    ps.consume_wsc();
    VVal list = ps.syn(Syntax::Lst);
    while (true) {
        if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
        // Testing for the end at the top of each round permits both an empty list and a comma
        // before the "]".
        if (ps.is_on(U']')) break;
        // A leading "*" marks an item to be spliced. It is wrapped in its own VecSplice node, so
        // that it can be told from an ordinary item later.
        const bool splice = ps.consume_if_eq_wsc(U'*');
        auto e = parse_expr(ps);
        if (!e) return e;
        if (splice) {
            list.push(push_to(ps.syn(Syntax::VecSplice), std::move(*e)));
        } else {
            list.push(std::move(*e));
        }
        // Without a comma the list must end. Input that stops after an item therefore reports the
        // missing "]", and input that stops after a comma reports the end of the input.
        if (!ps.consume_if_eq_wsc(U',')) break;
    }
    if (!ps.consume_if_eq_wsc(U']')) return ps.fail(K::ExpectedToken{U']', "list end"});
    return list;
}

PResult<VVal> parse_map(State& ps) {
    if (!ps.is_on(U'{')) {
        ps.skip_ws_and_comments();
        return ps.fail(K::ExpectedToken{U'{', "map start"});
    }
    ps.consume_wsc();
    VVal map = ps.syn(Syntax::Map);
    while (true) {
        if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
        if (ps.is_on(U'}')) break;
        const bool splice = ps.consume_if_eq_wsc(U'*');
        if (splice) {
            auto e = parse_expr(ps);
            if (!e) return e;
            map.push(push_to(ps.syn(Syntax::MapSplice), std::move(*e)));
        } else {
            VVal key;
            // A bare identifier is a symbol key, not a variable. To use the value of k as the key
            // it has to be an expression, as in "${(k) = 1}".
            if (!ps.at_end() && is_ident_start(*ps.peek())) {
                auto name = parse_identifier(ps);
                if (!name) return std::unexpected(name.error());
                key = VVal::new_sym(*name);
            } else {
                auto e = parse_expr(ps);
                if (!e) return e;
                key = std::move(*e);
            }
            if (!ps.consume_if_eq_wsc(U'=')) return ps.fail(K::ExpectedToken{U'=', "map key"});
            auto value = parse_expr(ps);
            if (!value) return value;
            // Entries are kept as [key, value] in source order, and equal keys are not merged
            // here.
            map.push(VVal::vec2(std::move(key), std::move(*value)));
        }
        if (!ps.consume_if_eq_wsc(U',')) break;
    }
    if (!ps.consume_if_eq_wsc(U'}')) return ps.fail(K::ExpectedToken{U'}', "map end"});
    return map;
}

PResult<VVal> parse_nvec_body(State& ps, bool is_float) {
    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    if (!ps.is_on(U'(')) return ps.fail(K::ExpectedToken{U'(', "numerical vector start"});
    ps.consume_wsc();
    VVal vec = ps.syn(is_float ? Syntax::FVec : Syntax::IVec);
    // At least one expression is read, and a comma must be followed by another one, so unlike in
    // lists and maps a trailing comma is not allowed.
    do {
        auto e = parse_expr(ps);
        if (!e) return e;
        vec.push(std::move(*e));
    } while (ps.consume_if_eq_wsc(U','));
    if (!ps.consume_if_eq_wsc(U')')) {
        return ps.fail(K::ExpectedToken{U')', "numerical vector end"});
    }
    // The length includes the head. "$i(1)" has length 2, so n is 1 and it is refused; two to four
    // elements pass.
    const size_t n = vec.len() - 1;
    if (n < 2 || n > 4) return ps.fail(VE::VectorLength{});
    return vec;
}

}  // namespace qorla::parser
