// The format-string parser: literal text with doubled braces, placeholders and their options, read
// character by character with nothing skipped.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/utf8.h"
#include "qorla/formatter/formatter.h"

namespace qorla {

namespace {

using parser::ParseErrorKind;
using parser::PResult;
using parser::State;

// An index must leave the argument count (index + 1) within 31 bits.
constexpr int64_t kMaxIndex = INT32_MAX;
constexpr std::string_view kIndexTooLarge = "argument index too large";

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_arg_stop(char32_t c) { return c == U':' || c == U'$' || c == U'.' || c == U'}'; }
bool is_align(char32_t c) { return c == U'<' || c == U'^' || c == U'>'; }

// Gives -1 for '<', 1 for '>' and 2 for anything else, so callers test is_align first.
int64_t align_code(char32_t c) { return c == U'<' ? -1 : c == U'>' ? 1 : 2; }

// The two-element form shared by literal parts ("text") and by argument and number references
// ("index", "key", "count").
VVal pair_desc(std::string_view head, VVal v) { return VVal::vec2(VVal::new_sym(head), v); }

// Whether the digits (leading zeros allowed) name an index beyond kMaxIndex.
bool index_too_large(std::string_view digits) {
    // Zeros are stripped first so that the length test counts significant digits only. Ten digits
    // still fit an int64_t, so the sum cannot overflow: "0002147483647" is accepted, "2147483648"
    // is too large.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return false;
    digits.remove_prefix(first);
    if (digits.size() > 10) return true;
    int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v > kMaxIndex;
}

// Parses one format string in a single forward pass over ps_. Literal characters gather in run_,
// finished pieces go to parts_ in the order written, and counter_ hands out indexes to
// placeholders that name no argument. The state is used up by parse, so an object serves one call.
class FormatParser {
public:
    explicit FormatParser(State ps) : ps_(std::move(ps)) {}

    PResult<VVal> parse() {
        while (auto c = ps_.peek()) {
            if (*c == U'{' || *c == U'}') {
                // The doubled form is tested before a lone brace is acted on: "{{}}" yields the
                // literal "{}", while in "{{}" the last brace stands alone and fails.
                if (ps_.peek_at(1) == *c) {
                    ps_.consume();
                    ps_.consume();
                    run_ += static_cast<char>(*c);
                    continue;
                }
                if (*c == U'}')
                    return ps_.fail(ParseErrorKind::UnexpectedToken{U'}', "format end"});
                // The literal must be pushed before the placeholder to keep the order: "a{}b"
                // gives text "a", a format part, then text "b".
                flush_run();
                ps_.consume();
                if (auto ok = placeholder(); !ok) return std::unexpected(std::move(ok.error()));
                continue;
            }
            zv::utf8::append(run_, *c);
            ps_.consume();
        }
        // Pushes the literal after the last placeholder; an empty format leaves parts_ empty.
        flush_run();
        return parts_;
    }

private:
    std::unexpected<parser::ParseError> eof() const {
        return ps_.fail(ParseErrorKind::Eof{"Unexpected EOF"});
    }

    void flush_run() {
        if (run_.empty()) return;
        parts_.push(pair_desc("text", VVal::new_str(std::move(run_))));
        run_.clear();
    }

    PResult<VVal> counted_index(int64_t index) const {
        // counter_ is 64 bits wide, so it can step past the limit and be caught here instead of
        // wrapping.
        if (index > kMaxIndex)
            return ps_.fail(ParseErrorKind::BadFormat{std::string(kIndexTooLarge)});
        return pair_desc("index", VVal::new_int(index));
    }

    PResult<void> placeholder() {
        if (ps_.at_end()) return eof();
        VVal arg;
        // Only "{}" and "{:" draw on counter_; a written argument leaves it alone, so "{}{1}{}"
        // refers to 0, 1 and 1.
        const bool omitted = ps_.is_on(U':') || ps_.is_on(U'}');
        if (omitted) {
            auto a = counted_index(counter_++);
            if (!a) return std::unexpected(std::move(a.error()));
            arg = std::move(*a);
        } else {
            auto a = argument();
            if (!a) return std::unexpected(std::move(a.error()));
            arg = std::move(*a);
        }
        if (ps_.at_end()) return eof();
        // Without a ':' this keeps its default value, so "{}" carries no options map.
        VVal options_map;
        if (ps_.consume_if_eq(U':')) {
            auto s = options(arg, omitted);
            if (!s) return std::unexpected(std::move(s.error()));
            options_map = std::move(*s);
        }
        // Catches whatever the earlier steps left unread, such as the '.' in "{a.b}" or the '?' in
        // "{:x?}".
        if (!ps_.is_on(U'}')) return ps_.fail(ParseErrorKind::ExpectedToken{U'}', "format end"});
        ps_.consume();
        parts_.push(VVal::vec3(VVal::new_sym("format"), arg, options_map));
        return {};
    }

    // Reads the options in fixed order: fill and alignment, sign, '#', '0', width, precision,
    // cast, type. Each is optional, and a character that fits no step stays for placeholder to
    // reject. For ".*" it also changes arg in place, which is why placeholder pushes arg only
    // after this returns.
    PResult<VVal> options(const VVal& arg, bool omitted) {
        VVal map = VVal::map();
        std::string fill = " ";
        std::optional<int64_t> align;
        bool pad0 = false;
        VVal width;
        VVal precision;
        int64_t cast = 0;
        int64_t type = 0;
        bool star = false;

        if (ps_.at_end()) return eof();
        // The second character is looked at first, so an alignment sign can itself be the fill:
        // "<<" fills with '<', while "<5" is an alignment with the default fill and a width of 5.
        // The remaining() test guards the dereference.
        if (ps_.remaining() >= 2 && is_align(*ps_.peek_at(1))) {
            fill.clear();
            zv::utf8::append(fill, *ps_.peek());
            align = align_code(*ps_.peek_at(1));
            ps_.consume();
            ps_.consume();
        } else if (is_align(*ps_.peek())) {
            align = align_code(*ps_.peek());
            ps_.consume();
        }
        if (ps_.at_end()) return eof();
        if (ps_.is_on(U'+') || ps_.is_on(U'-')) ps_.consume();
        ps_.consume_if_eq(U'#');
        // Taken before the width, so "05" means pad0 with width 5, and a lone "0" sets pad0 with
        // no width.
        pad0 = ps_.consume_if_eq(U'0');
        if (arg_ref_ahead() || (ps_.peek() && is_digit(*ps_.peek()))) {
            auto w = count();
            if (!w) return std::unexpected(std::move(w.error()));
            width = std::move(*w);
        }
        if (ps_.consume_if_eq(U'.')) {
            if (ps_.consume_if_eq(U'*')) {
                // Stepping to the next argument needs a position, which a "key" argument does not
                // have.
                if (arg.v_(0).sym_text() != "index") {
                    return ps_.fail(
                        ParseErrorKind::BadFormat{"can't use * in combination with named arg"});
                }
                // The precision takes the argument's place; the value moves to the next one.
                const VVal at = arg.v_(1);
                precision = pair_desc("index", at);
                // at was read before arg is changed, so the precision keeps the old index. For a
                // first "{:.*}" the precision is index 0 and the value index 1. The limit is
                // checked again because the step may pass it.
                const int64_t next = at.i() + 1;
                if (next > kMaxIndex) {
                    return ps_.fail(ParseErrorKind::BadFormat{std::string(kIndexTooLarge)});
                }
                arg.set(1, VVal::new_int(next));
                star = true;
            } else {
                auto p = count();
                if (!p) return std::unexpected(std::move(p.error()));
                precision = std::move(*p);
            }
        }
        if (ps_.consume_if_eq(U'!')) {
            if (ps_.at_end()) return eof();
            const char32_t c = *ps_.peek();
            if (c != U'i' && c != U'f' && c != U'w') {
                return ps_.fail(
                    ParseErrorKind::BadFormat{"Unknown cast type: " + parser::char_text(c)});
            }
            cast = c == U'i' ? 1 : c == U'f' ? 2 : 4;
            ps_.consume();
        } else if (precision.is_some()) {
            // A precision without a cast gets the same code as "!f"; a written cast wins, so
            // ".2!i" gives 1.
            cast = 2;
        }
        // The input may have ended after any step above, and the next line dereferences peek.
        if (ps_.at_end()) return eof();
        const char32_t t = *ps_.peek();
        if (t == U'x' || t == U'o' || t == U'b') {
            type = t == U'x' ? 1 : t == U'o' ? 2 : 3;
            ps_.consume();
        }

        (void)map.set_key_str("fill", VVal::new_str(std::move(fill)));
        // align, width and precision are entered only when given, so their absence means unset;
        // the other keys are present in every map.
        if (align) (void)map.set_key_str("align", VVal::new_int(*align));
        (void)map.set_key_str("pad0", VVal::new_bol(pad0));
        if (width.is_some()) (void)map.set_key_str("width", width);
        if (precision.is_some()) (void)map.set_key_str("precision", precision);
        (void)map.set_key_str("cast_type", VVal::new_int(cast));
        (void)map.set_key_str("type", VVal::new_int(type));
        // Placeholder advanced counter_ once, but ".*" used two arguments. In "{:.*}{}" the first
        // takes 0 and 1, and the second gets 2.
        if (omitted && star) ++counter_;
        return map;
    }

    // The characters up to the first of : $ . } end in "$" (the input's end does not count).
    bool arg_ref_ahead() const {
        // Looks ahead without consuming, so that count can choose between a reference and a
        // number: "w$" and "5$" are references, "5.2" is not because the '.' comes first.
        for (size_t i = 0;; ++i) {
            const auto c = ps_.peek_at(i);
            if (!c) return false;
            if (is_arg_stop(*c)) return *c == U'$';
        }
    }

    // Reads up to a stop character and leaves that character for the caller. All digits make an
    // index, anything else a key: "12" is an index, "a1" a key.
    PResult<VVal> argument() {
        std::string text;
        bool digits = true;
        for (;;) {
            const auto c = ps_.peek();
            if (!c) return eof();
            if (is_arg_stop(*c)) break;
            digits = digits && is_digit(*c);
            zv::utf8::append(text, *c);
            ps_.consume();
        }
        if (!digits) return pair_desc("key", VVal::new_str(std::move(text)));
        if (index_too_large(text)) {
            return ps_.fail(ParseErrorKind::BadFormat{std::string(kIndexTooLarge)});
        }
        // The index stays text as written, leading zeros included, whereas counted_index stores an
        // integer.
        return pair_desc("index", VVal::new_str(std::move(text)));
    }

    PResult<VVal> count() {
        if (arg_ref_ahead()) {
            auto a = argument();
            // arg_ref_ahead has already seen the "$", so a successful argument() stops exactly on
            // it.
            if (a) ps_.consume();  // the "$"
            return a;
        }
        // Past 32 bits the number is held at one more than the limit, so that it cannot wrap.
        uint64_t n = 0;
        bool any = false;
        while (ps_.peek() && is_digit(*ps_.peek())) {
            // n is at most 2^32 before each step, so n * 10 + 9 fits 64 bits. 4294967295 is
            // accepted; 4294967296 and longer numbers end at the cap and fail below.
            n = std::min<uint64_t>(n * 10 + (*ps_.peek() - U'0'), uint64_t{UINT32_MAX} + 1);
            any = true;
            ps_.consume();
        }
        // any tells a written 0 from no digits at all: ".0" is precision 0, "." alone fails.
        if (!any || n > UINT32_MAX)
            return ps_.fail(ParseErrorKind::BadFormat{"expected proper integer"});
        return pair_desc("count", VVal::new_int(static_cast<int64_t>(n)));
    }

    State ps_;
    VVal parts_ = VVal::vec();
    std::string run_;
    int64_t counter_ = 0;
};

// A byte string's bytes are the characters of the same codes; anything else is its raw text.
State format_state(const VVal& format) {
    constexpr std::string_view kSource = "<selector>";
    // Text is handed over as it is. In a byte string the byte E4 becomes the character U+00E4,
    // which a literal run then holds as two UTF-8 bytes.
    if (!format.is_byt()) return State::over_text(format.s_raw(), kSource);
    std::u32string chars;
    for (uint8_t b : format.byt()) chars.push_back(b);
    return State::over_chars(std::move(chars), kSource);
}

}  // namespace

PResult<VVal> parse_format(const VVal& format) {
    return FormatParser(format_state(format)).parse();
}

PResult<VVal> create_formatter_fun(const VVal& format) {
    auto parts = parse_format(format);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // Literal parts are strings for either kind of format, so whether it was a byte string has to
    // be passed along separately.
    return compile_formatter(*parts, format.is_byt());
}

}  // namespace qorla
