// The recursive-descent selector reader; white space may stand between any two tokens.
#include "qorla/pattern/selector_parser.h"

#include <string>

#include "qorla/pattern/pattern_parser.h"

namespace qorla::pattern {

namespace {

using parser::ParseErrorKind;
using parser::PResult;
using parser::State;

// Reads selector text into a tree of script vectors, each with a symbol in slot 0 that names its
// form, and the selector compiler walks that tree by slot number. Control goes from the path to
// its nodes, from a node to its key and conditions, and from a condition in round brackets back to
// a whole path. Keys and values are left to the pattern reader in selector mode, working on the
// same State, so both readers advance one position. The first error is passed up unchanged and
// ends the reading.
VVal form(std::string_view head) { return VVal::vec1(VVal::new_sym(head)); }

class SelectorReader {
public:
    explicit SelectorReader(State& ps) : ps_(ps) {}

    PResult<VVal> selector() {
        // The guard counts this level until the method returns. Look-aheads come back here through
        // node_match_body, so without it the text could drive the recursion as deep as it liked.
        auto level = ps_.nest();
        if (!level) return std::unexpected(std::move(level.error()));
        VVal path = form("Path");
        while (true) {
            auto n = node();
            if (!n) return n;
            if (++segments_ > kMaxSelectorSegments)
                return ps_.fail(ParseErrorKind::BadLiteral{"selector has more than " +
                                                           std::to_string(kMaxSelectorSegments) +
                                                           " path segments"});
            path.push(std::move(*n));
            if (!ps_.is_on(U'/')) break;
            ps_.consume();
            ps_.skip_ws();
        }
        ps_.skip_ws();
        return path;
    }

private:
    std::unexpected<parser::ParseError> eof() const {
        return ps_.fail(ParseErrorKind::Eof{"Unexpected EOF"});
    }

    // Consumes a fixed word character by character, then the white space after it.
    void consume_word(std::string_view word) {
        for (size_t i = 0; i < word.size(); ++i) ps_.consume();
        ps_.skip_ws();
    }

    PResult<VVal> pattern() { return parse_pattern(ps_, ReadMode::Selector); }

    PResult<VVal> node() {
        if (ps_.at_end()) return eof();
        // Has to be asked before key(), which would hand the two stars to the pattern reader as
        // globs.
        if (ps_.lookahead("**")) {
            consume_word("**");
            return rec_glob();
        }
        if (ps_.is_on(U'^')) {
            ps_.consume();
            ps_.skip_ws();
            // Each "^" is another call of node(), so a row of them needs the nesting limit as
            // well.
            auto level = ps_.nest();
            if (!level) return std::unexpected(std::move(level.error()));
            auto inner = node();
            if (!inner) return inner;
            return VVal::vec2(VVal::new_sym("NCap"), std::move(*inner));
        }
        auto k = key();
        if (!k) return k;
        // Without a condition the vector ends after the key; with one, it goes into slot 2, where
        // the compiler looks for it.
        if (!ps_.is_on(U':')) return VVal::vec2(VVal::new_sym("NK"), std::move(*k));
        auto cond = node_cond();
        if (!cond) return cond;
        return VVal::vec3(VVal::new_sym("NK"), std::move(*k), std::move(*cond));
    }

    // Reads what may follow "**", in this fixed order: `!key=` with the keys not to enter, "="
    // with a condition on the children to enter, and ":" with a condition on the selected values.
    // Parts that are absent stay none.
    PResult<VVal> rec_glob() {
        VVal not_key;
        VVal cond;
        VVal value_cond;
        if (ps_.is_on(U'!')) {
            ps_.consume();
            ps_.skip_ws();
            if (ps_.at_end()) return eof();
            if (!ps_.lookahead("key"))
                return ps_.fail(
                    ParseErrorKind::UnexpectedToken{*ps_.peek(), "recursion condition"});
            consume_word("key");
            if (!ps_.consume_if_eq_ws(U'='))
                return ps_.fail(
                    ParseErrorKind::ExpectedToken{U'=', "`key =` in recursion condition"});
            auto p = pattern();
            if (!p) return p;
            not_key = VVal::vec2(VVal::new_sym("NotKey"), std::move(*p));
        }
        if (ps_.is_on(U'=')) {
            ps_.consume_ws();
            auto c = node_cond();
            if (!c) return c;
            value_cond = std::move(*c);
        }
        if (ps_.is_on(U':')) {
            auto c = node_cond();
            if (!c) return c;
            cond = std::move(*c);
        }
        // The order of the slots differs from that of the text: the condition on selected values
        // comes before the one on children, so that it is in slot 2, as in an :NK node.
        return VVal::vec4(VVal::new_sym("RecGlob"), std::move(not_key), std::move(cond),
                          std::move(value_cond));
    }

    // Gives an integer for a position or a pattern tree for anything else; the compiler tells them
    // apart by type. Digits alone are a position, so 12 is an index and not the literal text "12".
    PResult<VVal> key() {
        if (ps_.at_end()) return eof();
        const char32_t c = *ps_.peek();
        if (c < U'0' || c > U'9') return pattern();
        // Digits that go on into a pattern item ('1*', '1?') are a key pattern over positions.
        State at_digits = ps_;
        uint64_t v = 0;
        bool overflow = false;
        while (auto d = ps_.peek()) {
            if (*d < U'0' || *d > U'9') break;
            const uint64_t digit = *d - U'0';
            // Tests before multiplying. With v at 922337203685477580 the digit 7 still gives
            // INT64_MAX, while 8 lowers the bound to 922337203685477579 and is refused.
            if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) overflow = true;
            v = v * 10 + digit;
            ps_.consume();
        }
        if (ps_.peek() &&
            std::u32string_view(U"*?[($").find(*ps_.peek()) != std::u32string_view::npos) {
            // Goes back to the first digit, so that the pattern reader sees the whole key. An
            // overflow noted so far doesn't count then, which is why the error is raised only
            // below.
            ps_ = std::move(at_digits);
            return pattern();
        }
        if (overflow) return ps_.fail(ParseErrorKind::BadLiteral{"Bad number as index"});
        ps_.skip_ws();
        return VVal::new_int(static_cast<int64_t>(v));
    }

    // Reads a chain of matches joined by "&" and "|". The right side is again a whole chain, so
    // both signs bind alike and group to the right: a & b | c becomes And(a, Or(b, c)). Every link
    // takes one nesting level.
    PResult<VVal> node_cond() {
        auto level = ps_.nest();
        if (!level) return std::unexpected(std::move(level.error()));
        auto left = node_match();
        if (!left) return left;
        const bool conj = ps_.is_on(U'&');
        if (!conj && !ps_.is_on(U'|')) return left;
        ps_.consume();
        ps_.skip_ws();
        auto right = node_cond();
        if (!right) return right;
        return VVal::vec3(VVal::new_sym(conj ? "And" : "Or"), std::move(*left), std::move(*right));
    }

    PResult<VVal> node_match() {
        if (!ps_.is_on(U':')) {
            ps_.skip_ws();
            return ps_.fail(ParseErrorKind::ExpectedToken{U':', "start of node match"});
        }
        ps_.consume();
        ps_.skip_ws();
        // Takes one "!" only. A second one reaches node_match_body and is reported there as an
        // unexpected token.
        const bool negated = ps_.consume_if_eq(U'!');
        ps_.skip_ws();
        if (ps_.at_end()) return eof();
        auto body = node_match_body();
        if (!body || !negated) return body;
        return VVal::vec2(VVal::new_sym("Not"), std::move(*body));
    }

    // The caller must have seen the word by lookahead, since consume_word skips as many characters
    // as it has without comparing them.
    PResult<VVal> word_match(std::string_view word, std::string_view head, const char* what) {
        consume_word(word);
        if (!ps_.consume_if_eq_ws(U'=')) return ps_.fail(ParseErrorKind::ExpectedToken{U'=', what});
        auto p = pattern();
        if (!p) return p;
        return VVal::vec2(VVal::new_sym(head), std::move(*p));
    }

    // Needs at least one character left, as it reads the first one unchecked; node_match tests for
    // the end before the call.
    PResult<VVal> node_match_body() {
        const char32_t c = *ps_.peek();
        if (c == U'(') {
            ps_.consume();
            ps_.skip_ws();
            auto path = selector();
            if (!path) return path;
            if (!ps_.consume_if_eq_ws(U')'))
                return ps_.fail(
                    ParseErrorKind::ExpectedToken{U')', "at end of look-ahead selector"});
            return VVal::vec2(VVal::new_sym("LA"), std::move(*path));
        }
        if (c == U's' && ps_.lookahead("str")) return word_match("str", "Str", "str node match");
        if (c == U't' && ps_.lookahead("type"))
            return word_match("type", "Type", "type node match");
        if (c != U'{') return ps_.fail(ParseErrorKind::UnexpectedToken{c, "node match"});
        ps_.consume();
        ps_.skip_ws();
        VVal kv = form("KV");
        while (true) {
            auto pair = kv_pair();
            if (!pair) return pair;
            kv.push(std::move(*pair));
            // Checked ahead of the comma, so that text ending inside the braces is reported as an
            // unexpected end and not as a missing "}".
            if (ps_.at_end()) return eof();
            if (!ps_.is_on(U',')) break;
            ps_.consume();
            ps_.skip_ws();
        }
        if (!ps_.consume_if_eq_ws(U'}'))
            return ps_.fail(ParseErrorKind::ExpectedToken{U'}', "in key/value node pattern end"});
        return kv;
    }

    PResult<VVal> kv_pair() {
        auto k = key();
        if (!k) return k;
        if (!ps_.is_on(U'=')) {
            ps_.skip_ws();
            return ps_.fail(ParseErrorKind::ExpectedToken{U'=', "key/value pattern"});
        }
        ps_.consume();
        ps_.skip_ws();
        auto p = pattern();
        if (!p) return p;
        return VVal::vec2(std::move(*k), std::move(*p));
    }

    State& ps_;
    // Counts over the whole reading, not per path: the nodes of a look-ahead use up the same limit
    // as those of the path around it.
    size_t segments_ = 0;
};

}  // namespace

PResult<VVal> parse_selector_text(std::string_view text) {
    State ps(text, "<selector>");
    ps.skip_ws();
    auto tree = SelectorReader(ps).selector();
    if (!tree) return tree;
    ps.skip_ws();
    // The path reader stops at the first character it can't continue with, so leftover text has to
    // be refused here or it would be dropped silently.
    if (auto c = ps.peek()) return ps.fail(ParseErrorKind::UnexpectedToken{*c, "end of selector"});
    return tree;
}

}  // namespace qorla::pattern
