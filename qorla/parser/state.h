// The character cursor of every hand-written Qorla parser (the grammar, the string formatter,
// the selector and pattern parsers, the pack-format reader) and the parse errors they report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "qorla/core/syn_pos.h"
#include "qorla/core/vval.h"

namespace qorla::parser {

template <class T, class V>
inline constexpr bool kIsAlternative = false;
template <class T, class... A>
inline constexpr bool kIsAlternative<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);
// T is one of the alternatives of the variant V (so that only those convert implicitly).
template <class T, class V>
concept AlternativeOf = kIsAlternative<std::remove_cvref_t<T>, V>;

// The error of reading digits as an integer.
enum class IntParseError : uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };
std::string_view int_parse_error_text(IntParseError e);

// Reads the digits (in the radix, 2..36, letters of either case) as an unsigned 64-bit number.
std::expected<uint64_t, IntParseError> parse_u64(std::u32string_view digits, unsigned radix);
// The same for a signed 64-bit number, with an optional leading sign.
std::expected<int64_t, IntParseError> parse_i64(std::u32string_view digits, unsigned radix);

// What went wrong in a value that was recognised by its first characters.
struct ParseValueError {
    struct Expected {
        std::string what;
    };
    struct UnknownSpecialIdentifier {
        char32_t c;
    };
    struct VectorLength {};
    struct ExpectedAccumulator {};
    struct ExpectedMinArity {};
    struct ExpectedMaxArity {};
    using Variant = std::variant<Expected, UnknownSpecialIdentifier, VectorLength,
                                 ExpectedAccumulator, ExpectedMinArity, ExpectedMaxArity>;

    template <AlternativeOf<Variant> T>
    ParseValueError(T&& v) : v(std::forward<T>(v)) {}

    std::string text() const;
    Variant v;
};

// What went wrong in a number literal.
struct ParseNumberError {
    struct InvalidRadix {
        std::string text;
    };
    struct InvalidFractionalDigits {
        std::string text;
    };
    struct UnsupportedRadix {
        uint8_t radix;
    };
    struct UnsupportedRadixPrefix {
        char32_t c;
        std::string text;
    };
    struct InvalidDigits {
        std::string digits;
        uint8_t radix;
        IntParseError err;
    };
    using Variant = std::variant<InvalidRadix, InvalidFractionalDigits, UnsupportedRadix,
                                 UnsupportedRadixPrefix, InvalidDigits>;

    template <AlternativeOf<Variant> T>
    ParseNumberError(T&& v) : v(std::forward<T>(v)) {}

    std::string text() const;
    Variant v;
};

// The kinds of parse error.
struct ParseErrorKind {
    struct UnexpectedToken {
        char32_t c;
        std::string what;
    };
    struct ExpectedToken {
        char32_t c;
        std::string what;
    };
    struct BadLiteral {
        std::string msg;
    };
    struct BadCallArgIndent {
        std::string msg;
    };
    struct BadValue {
        ParseValueError err;
    };
    struct BadPack {
        std::string msg;
    };
    struct BadFormat {
        std::string msg;
    };
    struct BadKeyword {
        std::string found;
        std::string what;
    };
    struct BadNumber {
        ParseNumberError err;
    };
    struct Eof {
        std::string what;
    };
    // Constructs nested deeper than State::kMaxNesting: refused so that no text can exhaust the
    // stack of the parser, or of the compiler and printer that walk its trees.
    struct TooDeep {};
    using Variant = std::variant<UnexpectedToken, ExpectedToken, BadLiteral, BadCallArgIndent,
                                 BadValue, BadPack, BadFormat, BadKeyword, BadNumber, Eof, TooDeep>;

    template <AlternativeOf<Variant> T>
    ParseErrorKind(T&& v) : v(std::forward<T>(v)) {}
    ParseErrorKind(ParseValueError e) : v(BadValue{std::move(e)}) {}
    ParseErrorKind(ParseNumberError e) : v(BadNumber{std::move(e)}) {}
    template <AlternativeOf<ParseValueError::Variant> T>
    ParseErrorKind(T&& e) : v(BadValue{ParseValueError(std::forward<T>(e))}) {}
    template <AlternativeOf<ParseNumberError::Variant> T>
    ParseErrorKind(T&& e) : v(BadNumber{ParseNumberError(std::forward<T>(e))}) {}

    std::string text() const;
    Variant v;
};

// A parse error: its kind, the source from the error on (at most 50 characters) and where it
// is. The fields sit in one box, so that parser results stay small on the grammar's deep
// recursion.
class ParseError {
public:
    ParseError(ParseErrorKind kind, std::string snippet, FileRef file, uint32_t line, uint32_t col);
    ParseError(const ParseError& o) : f_(std::make_unique<Fields>(*o.f_)) {}
    ParseError(ParseError&&) noexcept = default;
    ParseError& operator=(const ParseError& o) {
        f_ = std::make_unique<Fields>(*o.f_);
        return *this;
    }
    ParseError& operator=(ParseError&&) noexcept = default;

    const ParseErrorKind& kind() const { return f_->kind; }
    const std::string& snippet() const { return f_->snippet; }
    const FileRef& file() const { return f_->file; }
    uint32_t line() const { return f_->line; }
    uint32_t col() const { return f_->col; }

    // "file:line:col message", "at code:" and the snippet's lines, numbered from line().
    std::string diagnostic() const;

private:
    struct Fields {
        ParseErrorKind kind;
        std::string snippet;
        FileRef file;
        uint32_t line;
        uint32_t col;
    };
    std::unique_ptr<Fields> f_;
};

template <class T>
using PResult = std::expected<T, ParseError>;

// A run of the source's characters, without copying them (valid while the State lives).
class StrPart {
public:
    StrPart(std::u32string_view source, size_t start, size_t len)
        : chars_(source.substr(start, len)), start_(start) {}

    size_t start() const { return start_; }
    size_t len() const { return chars_.size(); }
    std::u32string_view chars() const { return chars_; }
    // Equal when the run holds exactly the characters of the (ASCII) text.
    bool operator==(std::string_view text) const;
    std::string to_string() const;

private:
    std::u32string_view chars_;
    size_t start_;
};

class State {
public:
    // How deep expressions may nest (parentheses, collections, blocks, argument lists, prefixed
    // values, right-nested operators).
    static constexpr uint32_t kMaxNesting = 256;

    // Decodes the code (invalid UTF-8 as U+FFFD) and stands on its first significant character.
    State(std::string_view code, std::string_view file);
    // Over characters as they are, standing on the first: nothing skipped (for mini-languages
    // whose blanks and "#" are ordinary characters).
    static State over_chars(std::u32string chars, std::string_view file);
    static State over_text(std::string_view text, std::string_view file);

    // --- Reading without consuming ----------------------------------------------------------
    bool at_end() const { return pos_ >= src_.size(); }
    // The character at the cursor; nothing at the end.
    std::optional<char32_t> peek() const {
        if (at_end()) return std::nullopt;
        return src_[pos_];
    }
    // The character n places after the cursor.
    std::optional<char32_t> peek_at(size_t n) const {
        if (pos_ + n >= src_.size()) return std::nullopt;
        return src_[pos_ + n];
    }
    bool is_on(char32_t c) const { return !at_end() && src_[pos_] == c; }
    size_t remaining() const { return src_.size() - pos_; }
    // The cursor stands on this (ASCII) text.
    bool lookahead(std::string_view text) const;
    // The binary operator at the cursor (1 to 4 characters).
    std::optional<StrPart> peek_op() const;
    // The operator at the cursor when white space and then `text` follow it.
    std::optional<StrPart> peek_op_ws_la(std::string_view text) const;
    StrPart collect(size_t from, size_t to) const;
    StrPart spart_ptr(size_t i) const { return collect(i, i + 1); }

    // --- Consuming --------------------------------------------------------------------------
    void consume();
    void consume_ws();
    void consume_wsc();
    void consume_wsc_n(size_t n);
    bool consume_if_eq(char32_t c);
    bool consume_if_eq_ws(char32_t c);
    bool consume_if_eq_wsc(char32_t c);
    // Moves only the cursor past the text; line, column and indentation stay.
    bool consume_lookahead(std::string_view text);
    void skip_ws();
    void skip_ws_and_comments();
    // The run of characters up to white space or one of ( ) , . ; = [ ] { | } ~, then skips
    // white space and comments.
    StrPart take_while_wsc();
    // The run of digits of the radix (up to 36); nothing skipped after it.
    StrPart take_while(unsigned radix);

    // --- Syntax heads and errors ------------------------------------------------------------
    // A new list whose only element is a syntax value of the kind at the cursor.
    VVal syn(Syntax kind) const;
    VVal syn_raw(Syntax kind) const;
    SynPos syn_pos(Syntax kind) const;
    ParseError err(ParseErrorKind kind) const;
    std::unexpected<ParseError> fail(ParseErrorKind kind) const {
        return std::unexpected(err(std::move(kind)));
    }

    // Enters one level of nesting; leaving it is the guard's destruction.
    class Nesting {
    public:
        Nesting(Nesting&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        Nesting& operator=(Nesting&&) = delete;
        ~Nesting() {
            if (s_) --s_->depth_;
        }

    private:
        friend class State;
        explicit Nesting(State& s) : s_(&s) {}
        State* s_;
    };
    PResult<Nesting> nest();

    // --- The cursor's fields ----------------------------------------------------------------
    std::u32string_view source() const { return src_; }
    size_t pos() const { return pos_; }
    const FileRef& file() const { return file_; }
    uint32_t line() const { return line_; }
    uint32_t col() const { return col_; }
    bool at_line_start() const { return at_line_start_; }
    uint32_t indent() const { return indent_; }
    char32_t last_char() const { return last_char_; }
    uint32_t depth() const { return depth_; }

private:
    State(std::u32string chars, std::string_view file) : src_(std::move(chars)), file_(file) {}

    std::u32string src_;
    size_t pos_ = 0;
    FileRef file_;
    uint32_t line_ = 1;
    uint32_t col_ = 1;
    bool at_line_start_ = true;
    uint32_t indent_ = 0;
    char32_t last_char_ = U' ';
    uint32_t depth_ = 0;
};

// White space as the cursor sees it: the Unicode White_Space property.
bool is_white(char32_t c);
// The UTF-8 text of one character.
std::string char_text(char32_t c);

}  // namespace qorla::parser
