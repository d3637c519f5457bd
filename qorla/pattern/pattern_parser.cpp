// The recursive-descent pattern reader. White space between tokens never matters (every reader
// skips it after what it consumes); inside a character class every character counts.
#include "qorla/pattern/pattern_parser.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/utf8.h"
#include "qorla/parser/literals.h"

namespace qorla::pattern {

namespace {

using parser::ParseErrorKind;
using parser::PResult;
using parser::State;

bool is_in(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// In Pattern mode these characters and the branch enders between them cover every non-white
// character that stops a literal, so a terminator met by the loop in pattern() is either an item
// start or the end of the branch.
bool starts_item(char32_t c) { return is_in(c, U"$(*?["); }

VVal item(std::string_view head, VVal v) { return VVal::new_pair(VVal::new_sym(head), v); }

// Reads one pattern into a tree by recursive descent: pattern() collects items into a branch
// vector, glob() dispatches on the special characters, and groups and operands lead back into
// pattern() and glob(). All of them advance the same State and count against the same two limits,
// so nesting does not reset a limit. Errors travel up as the unexpected side of PResult, and the
// first one ends the read.
class Reader {
public:
    Reader(State& ps, ReadMode mode) : ps_(ps), mode_(mode) {}

    // Expects leading white space to be skipped already: a white character here starts no item and
    // ends no branch, so ident() would reject it as an empty literal. An empty branch is legal, so
    // "a|" gives an Alt whose second side is an empty vector.
    PResult<VVal> pattern() {
        VVal branch = VVal::vec();
        while (auto c = ps_.peek()) {
            if (ends_branch(*c)) break;
            auto it = starts_item(*c) ? glob() : ident(false);
            if (!it) return it;
            // Counts items of nested groups too, but not the operand of a repetition as an item of
            // its own: "ab$*(cd)e" counts four, namely "ab", the repetition, "cd" and "e". Exactly
            // kMaxPatternItems are accepted.
            if (++items_ > kMaxPatternItems)
                return ps_.fail(ParseErrorKind::BadLiteral{"pattern has too many items"});
            branch.push(std::move(*it));
        }
        if (ps_.is_on(U'|')) {
            // Each further alternative nests one level deeper in the tree and in a match; a
            // flat list past the limit is refused as such, not as deep nesting.
            if (++alternatives_ > kMaxPatternAlternatives) {
                return ps_.fail(ParseErrorKind::BadLiteral{
                    fmt::format("pattern has more than {} alternatives", kMaxPatternAlternatives)});
            }
            ps_.consume();
            ps_.skip_ws();
            // The level stays in scope while the rest is read, so every further alternative is one
            // deeper.
            auto level = ps_.nest();
            if (!level) return std::unexpected(std::move(level.error()));
            auto rest = pattern();
            if (!rest) return rest;
            // Alternatives nest to the right: a|b|c becomes Alt(a, Alt(b, c)), which keeps them in
            // written order.
            return VVal::vec3(VVal::new_sym("Alt"), std::move(branch), std::move(*rest));
        }
        ps_.skip_ws();
        return branch;
    }

private:
    bool ends_branch(char32_t c) const {
        // Tested before an item is read, so outside Pattern mode a "/" or ":" ends the pattern
        // here, unless it is escaped or inside a character class, whose reader does not ask this
        // function.
        return mode_ == ReadMode::Pattern ? is_in(c, U"|)]") : is_in(c, U"|:&=)]}/,");
    }
    // Outside Pattern mode this set is wider than the one in ends_branch: a "{" stops the literal
    // without ending the branch, so the next ident() finds no text and reports it as an unexpected
    // token.
    bool ends_literal(char32_t c) const {
        if (parser::is_white(c)) return true;
        return mode_ == ReadMode::Pattern ? is_in(c, U"$()*?[]|")
                                          : is_in(c, U"!$&'()*,/:;=?[]^{|}");
    }

    std::unexpected<parser::ParseError> eof() const {
        return ps_.fail(ParseErrorKind::Eof{"Unexpected EOF"});
    }

    // One literal character, or nothing at a terminator or the end.
    PResult<std::optional<char32_t>> ident_char() {
        const auto c = ps_.peek();
        if (!c) return std::nullopt;
        if (*c == U'\\') {
            // Plain consume, because white space right after the backslash belongs to the escape
            // and must reach its reader.
            ps_.consume();
            auto esc = parser::parse_str_backslash(ps_);
            if (!esc) return std::unexpected(std::move(esc.error()));
            ps_.skip_ws();
            return esc->code;
        }
        if (ends_literal(*c)) return std::nullopt;
        ps_.consume_ws();
        return *c;
    }

    // White space is skipped after each character, so "a b" reads as the single literal "ab". With
    // one_char set it stops after the first character.
    PResult<VVal> ident(bool one_char) {
        std::string text;
        while (true) {
            auto c = ident_char();
            if (!c) return std::unexpected(std::move(c.error()));
            if (!*c) break;
            zv::utf8::append(text, **c);
            if (one_char) break;
        }
        if (text.empty()) {
            return ps_.fail(
                ParseErrorKind::UnexpectedToken{ps_.peek().value_or(U' '), "identifier character"});
        }
        return item("I", VVal::new_sym(text));
    }

    PResult<VVal> operand() {
        if (ps_.at_end()) return eof();
        // An operand is one item or one character: "$*ab" repeats only "a", and "b" starts the
        // next literal. Repeating more takes a group, as in "$*(ab)".
        if (!starts_item(*ps_.peek())) return ident(true);
        return glob();
    }

    PResult<VVal> wrap_operand(std::string_view head) {
        // Operands may themselves be wrapped, as in "$*$?$*a", which recurses without any group;
        // taking a level here bounds that chain as well.
        auto level = ps_.nest();
        if (!level) return std::unexpected(std::move(level.error()));
        auto op = operand();
        if (!op) return op;
        return item(head, std::move(*op));
    }

    PResult<VVal> glob() {
        const char32_t c = *ps_.peek();
        switch (c) {
            case U'*': ps_.consume_ws(); return VVal::new_sym("Glob");
            case U'?': ps_.consume_ws(); return VVal::new_sym("Any");
            case U'[': return char_class();
            case U'(': return group();
            default: break;
        }
        // Past the "$" the next character is read directly as an operator, so "$=" and "$&" work
        // even in the mode where "=" and "&" end a branch.
        ps_.consume();
        ps_.skip_ws();
        if (ps_.at_end()) return eof();
        const char32_t d = *ps_.peek();
        switch (d) {
            case U'*': ps_.consume_ws(); return wrap_operand("N0");
            case U'+': ps_.consume_ws(); return wrap_operand("N1");
            case U'?': ps_.consume_ws(); return wrap_operand("Opt");
            case U'=': ps_.consume_ws(); return wrap_operand("ZwLA");
            case U'!': ps_.consume_ws(); return wrap_operand("ZwNegLA");
            case U'^': ps_.consume_ws(); return VVal::new_sym("Start");
            case U'$': ps_.consume_ws(); return VVal::new_sym("End");
            case U's': ps_.consume_ws(); return VVal::new_sym("WsChar");
            case U'S': ps_.consume_ws(); return VVal::new_sym("NWsChar");
            case U'<': {
                ps_.consume_ws();
                if (ps_.at_end()) return eof();
                const char32_t q = *ps_.peek();
                const char* head = q == U'*' ? "N0-" : q == U'+' ? "N1-" : q == U'?' ? "Opt-" : "";
                if (!*head) {
                    return ps_.fail(ParseErrorKind::UnexpectedToken{q, "non-greedy regex pattern"});
                }
                ps_.consume_ws();
                return wrap_operand(head);
            }
            case U'&': {
                ps_.consume_ws();
                if (ps_.at_end()) return eof();
                const char32_t m = *ps_.peek();
                if (m != U'L' && m != U'U')
                    return ps_.fail(ParseErrorKind::UnexpectedToken{m, "match modifier"});
                ps_.consume_ws();
                return VVal::new_sym(m == U'L' ? "ToLowercase" : "ToUppercase");
            }
            default: return ps_.fail(ParseErrorKind::UnexpectedToken{d, "regex pattern"});
        }
    }

    PResult<VVal> group() {
        auto level = ps_.nest();
        if (!level) return std::unexpected(std::move(level.error()));
        ps_.consume();
        ps_.skip_ws();
        // Only a "^" directly at the start of the group, white space aside, marks a capture; a
        // literal one there needs a backslash.
        const bool capture = ps_.consume_if_eq(U'^');
        ps_.skip_ws();
        auto inner = pattern();
        if (!inner) return inner;
        if (!ps_.consume_if_eq_ws(U')'))
            return ps_.fail(ParseErrorKind::ExpectedToken{U')', "sub pattern end"});
        return item(capture ? "PatCap" : "PatSub", std::move(*inner));
    }

    // Members in the order written as (first, last) pairs of characters, a single member as a
    // pair of itself, so that a wide range costs two characters. A range leaves out the
    // surrogates; an end that is no character stands for U+FFFD; a reversed range holds only
    // its two ends.
    PResult<VVal> char_class() {
        // Plain consume, so that a space after "[" stays a member; done() skips white space again
        // only after the closing bracket.
        ps_.consume();
        const bool negated = ps_.consume_if_eq(U'^');
        std::string members;
        std::optional<char32_t> prev;
        // Byte offset in members where the pair of prev begins, so that a range can cut that pair
        // off again.
        size_t prev_at = 0;
        const auto add_range = [&](char32_t lo, char32_t hi) {
            const auto add = [&](char32_t a, char32_t b) {
                if (a > b) return;
                zv::utf8::append(members, a);
                zv::utf8::append(members, b);
            };
            // A range across the surrogates becomes two pairs: U+D000 to U+E010 gives (D000, D7FF)
            // and (E000, E010). For a range wholly on one side, such as a-c, the other call gets
            // its bounds reversed and adds nothing.
            add(lo, std::min<char32_t>(hi, 0xD7FF));
            add(std::max<char32_t>(lo, 0xE000), std::min<char32_t>(hi, 0x10FFFF));
        };
        const auto add_single = [&](char32_t c) {
            zv::utf8::append(members, c);
            zv::utf8::append(members, c);
        };
        const auto is_char = [](char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); };
        auto done = [&]() -> PResult<VVal> {
            ps_.consume_ws();
            return item(negated ? "NCCls" : "CCls", VVal::new_str(std::move(members)));
        };
        while (true) {
            if (ps_.at_end()) return eof();
            // Checked before anything else, so "[]" is an empty class and a literal "]" must be
            // escaped.
            if (ps_.is_on(U']')) return done();
            char32_t c = *ps_.peek();
            ps_.consume();
            bool range = false;
            // A "-" means a range only after a single member; at the start or right after a range
            // it is a member itself. Repeated dashes collapse, so "a--z" reads as a-z. The test
            // comes before escapes are decoded, which keeps an escaped dash literal.
            while (prev && c == U'-') {
                if (ps_.at_end()) return eof();
                if (ps_.is_on(U']')) {
                    add_single(U'-');
                    return done();
                }
                range = true;
                c = *ps_.peek();
                ps_.consume();
            }
            if (c == U'\\') {
                auto esc = parser::parse_str_backslash(ps_);
                if (!esc) return std::unexpected(std::move(esc.error()));
                c = esc->code;
            }
            if (range && *prev < c && is_char(*prev) && is_char(c)) {
                // The pair of the range's first character gives way to the whole range.
                members.resize(prev_at);
                // For "[xa-c]" members holds "xxaa" with prev_at 2; it is cut to "xx" and becomes
                // "xxac".
                add_range(*prev, c);
                prev.reset();
            } else if (range) {
                // Reached for a reversed or equal range, or when an end is no character. The pair
                // of prev stays, the characters strictly between are added if there are any, then
                // the last end: "c-a" gives "ccaa".
                if (*prev < c) add_range(*prev + 1, c - 1);
                add_single(c);
                prev.reset();
            } else {
                prev_at = members.size();
                add_single(c);
                prev = c;
            }
        }
    }

    State& ps_;
    ReadMode mode_;
    size_t items_ = 0;
    size_t alternatives_ = 1;
};

}  // namespace

// Stops in front of the character that ended the pattern and leaves it to the caller. Each call
// makes a new Reader, so the item and alternative counts start afresh.
PResult<VVal> parse_pattern(State& ps, ReadMode mode) { return Reader(ps, mode).pattern(); }

PResult<VVal> parse_pattern_text(std::string_view text) {
    State ps(text, "<pattern>");
    ps.skip_ws();
    auto tree = parse_pattern(ps, ReadMode::Pattern);
    if (!tree) return tree;
    ps.skip_ws();
    // The whole text has to be used up: in "a)b" the reader stops at the unmatched ")", which is
    // refused here.
    if (auto c = ps.peek()) return ps.fail(ParseErrorKind::UnexpectedToken{*c, "end of pattern"});
    return tree;
}

}  // namespace qorla::pattern
