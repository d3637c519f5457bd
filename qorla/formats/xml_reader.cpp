/*
 * Splits XML text into a sequence of events, one per call of Reader::next(), each carrying raw
 * slices of the input and the byte offset of its body. The reader keeps a stack of open element
 * names, against which end tags are checked. Attributes are not parsed with the tag: an AttrIter
 * over the event's body and offset does that on demand, as read_decl() shows for the XML
 * declaration. Character references also stay as written until resolve() or unescape() is called
 * on a slice with its offset, so that errors can name positions in the whole document.
 */
#include "qorla/formats/xml_reader.h"

#include <algorithm>

#include "common/utf8.h"

namespace qorla::xml {

namespace {

// These four are all the white space XML knows; a form feed or vertical tab counts as content.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a slice of s, not a copy; Reader::next() relies on this to work out how far the
// start has moved.
std::string_view trim_space(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The character that starts at i, as text (a whole UTF-8 sequence when there is one).
std::string char_at(std::string_view s, size_t i) {
    const auto d = zv::utf8::decode(s, i);
    std::string out;
    zv::utf8::append(out, d.cp);
    return out;
}

std::string eof_in(std::string_view item) {
    return "Unexpected EOF during reading " + std::string(item) + ".";
}

// The end is exclusive: "&foo;" at offset 10 is reported as 10..15.
std::string range_text(size_t a, size_t b) { return std::to_string(a) + ".." + std::to_string(b); }

// The code point of a character reference's digits, or the description of why there is none.
std::expected<char32_t, std::string> char_ref(std::string_view digits, bool hex) {
    uint32_t v = 0;
    bool too_big = false;
    for (size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::unexpected("'" + char_at(digits, i) + "' is not a valid " +
                                   (hex ? "hexadecimal" : "decimal") + " character");
        }
        // Builds the number digit by digit: hexadecimal "41" gives 4, then 4 * 16 + 1 = 65.
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        // Capping the value keeps the next multiplication within 32 bits however many digits
        // follow, and too_big remembers the overflow. The loop goes on, so an invalid character
        // further along is still the error reported.
        if (v > 0x10FFFF) too_big = true, v = 0x110000;
    }
    // Covers "&#;" without digits, values past the last code point, and surrogates, which have no
    // UTF-8 form. Zero passes here and is refused by unescape().
    if (digits.empty() || too_big || (v >= 0xD800 && v <= 0xDFFF)) {
        return std::unexpected(std::string(hex ? "Cannot convert hexadecimal to utf8"
                                               : "Cannot convert decimal to utf8"));
    }
    return static_cast<char32_t>(v);
}

}  // namespace

// Ends the iteration as well as building the message: after an error next() yields nothing more.
// The position passed in is relative to the attribute text, and offset_ turns it into one in the
// document.
std::string AttrIter::attr_error(size_t at, std::string_view what) {
    done_ = true;
    return "error while parsing attribute at position " + std::to_string(offset_ + at) + ": " +
           std::string(what);
}

// Looks the key up and records it in one step. first_pos is set only when the result is true. The
// positions stored are those in the document, as the caller passes them.
bool AttrIter::seen_before(std::string_view key, size_t key_pos, size_t& first_pos) {
    // A tag with many attributes is checked through the map, so it cannot make the check
    // quadratic.
    if (n_few_ < kFew) {
        for (size_t k = 0; k < n_few_; ++k) {
            if (few_[k].first == key) {
                first_pos = few_[k].second;
                return true;
            }
        }
        few_[n_few_++] = {key, key_pos};
        return false;
    }
    // Runs once, when the first key beyond the small array arrives. The array is full by then, so
    // the earlier keys move over complete and later lookups need only the map.
    if (many_.empty()) many_.insert(few_.begin(), few_.end());
    const auto [it, fresh] = many_.emplace(key, key_pos);
    if (!fresh) first_pos = it->second;
    return !fresh;
}

// Gives the next attribute, an empty optional at the end, or an error. A caller has to test for
// both, the error first.
std::expected<std::optional<Attr>, std::string> AttrIter::next() {
    if (done_) return std::nullopt;
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    if (i_ >= s_.size()) {
        done_ = true;
        return std::nullopt;
    }
    const size_t key_start = i_;
    // The key ends at a blank or '='; blanks on either side of the '=' are skipped, so a = "1"
    // reads the same as a="1".
    while (i_ < s_.size() && !is_space(s_[i_]) && s_[i_] != '=') {
        if (s_[i_] == '"' || s_[i_] == '\'') {
            return std::unexpected(attr_error(i_, "Attribute key cannot contain quote."));
        }
        ++i_;
    }
    const std::string_view key = s_.substr(key_start, i_ - key_start);
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    if (i_ >= s_.size() || s_[i_] != '=') {
        // Points just behind the key, not at the character that was found after the blanks.
        return std::unexpected(attr_error(key_start + key.size(),
                                          "Attribute key must be directly followed by = or space"));
    }
    ++i_;
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) {
        return std::unexpected(attr_error(i_, "Attribute value must start with a quote."));
    }
    const char quote = s_[i_];
    const size_t value_start = i_ + 1;
    // Only the same kind of quote closes the value, so "it's" is read whole.
    const size_t close = s_.find(quote, value_start);
    if (close == std::string_view::npos) {
        return std::unexpected(attr_error(i_, eof_in("attribute value")));
    }
    i_ = close + 1;
    size_t first = 0;
    if (seen_before(key, offset_ + key_start, first)) {
        return std::unexpected(attr_error(key_start, "Duplicate attribute at position " +
                                                         std::to_string(first) + " and " +
                                                         std::to_string(offset_ + key_start)));
    }
    // The value is still raw. Its own offset goes with it, so that resolve() can report positions
    // inside it.
    return Attr{key, s_.substr(value_start, close - value_start), offset_ + value_start};
}

// The whole text is validated once here; the result lets lossy_text() skip the check for names cut
// from it.
Reader::Reader(std::string_view text, bool trim)
    : s_(text), trim_(trim), valid_(zv::utf8::is_valid(text)) {}

// Loops only to pass over text that trimming leaves empty; otherwise each round returns. At the
// end of the input it gives a default Event, and does so again on further calls.
std::expected<Event, Failure> Reader::next() {
    for (;;) {
        if (pos_ >= s_.size()) return Event{};
        if (s_[pos_] != '<') {
            size_t end = s_.find('<', pos_);
            if (end == std::string_view::npos) end = s_.size();
            std::string_view raw = s_.substr(pos_, end - pos_);
            size_t offset = pos_;
            pos_ = end;
            after_markup_ = false;
            if (trim_) {
                const std::string_view t = trim_space(raw);
                if (t.empty()) continue;
                // Moves the offset along with the trimmed start: "  hi" at offset 10 becomes "hi"
                // at 12.
                offset += static_cast<size_t>(t.data() - raw.data());
                raw = t;
            }
            return Event{EventKind::Text, {}, raw, offset};
        }
        // Without trimming, markup that directly follows markup is preceded by an empty text
        // event: <a></a> gives a start, an empty text and an end. Clearing the flag lets the
        // following call go on to the markup at the same position.
        if (!trim_ && after_markup_) {
            after_markup_ = false;
            return Event{EventKind::Text, {}, {}, pos_};
        }
        after_markup_ = true;
        return markup();
    }
}

std::expected<Event, Failure> Reader::markup() {
    const size_t start = pos_;
    // Ensures that the character after '<' exists, which the switch and start_tag() both depend
    // on.
    if (start + 1 >= s_.size()) return std::unexpected(Failure{start, eof_in("tag")});
    switch (s_[start + 1]) {
        case '/': return end_tag(start);
        case '!': return bang(start);
        case '?': return pi(start);
        default: return start_tag(start);
    }
}

std::expected<Event, Failure> Reader::end_tag(size_t start) {
    const size_t gt = s_.find('>', start + 2);
    if (gt == std::string_view::npos) return std::unexpected(Failure{start, eof_in("end tag")});
    const std::string_view content = s_.substr(start + 2, gt - start - 2);
    size_t n = 0;
    while (n < content.size() && !is_space(content[n])) ++n;
    const std::string_view name = content.substr(0, n);
    // Blanks may follow the name, as in "</a >", but nothing else: "</a b>" fails on 'b'.
    for (size_t i = n; i < content.size(); ++i) {
        if (!is_space(content[i])) {
            return std::unexpected(
                Failure{start, "Unexpected token '" + char_at(content, i) + "'"});
        }
    }
    // Elements have to close in reverse order of opening. With <a> innermost, </b> gives
    // "Expecting </a> found </b>"; with nothing open, the expected name is shown empty.
    if (open_.empty() || open_.back() != name) {
        const std::string_view expected = open_.empty() ? std::string_view() : open_.back();
        return std::unexpected(Failure{start, "Expecting </" + lossy_text(expected, valid_) +
                                                  "> found </" + lossy_text(name, valid_) + ">"});
    }
    open_.pop_back();
    pos_ = gt + 1;
    return Event{EventKind::End, name, {}, start + 2};
}

std::expected<Event, Failure> Reader::bang(size_t start) {
    const std::string_view rest = s_.substr(start + 2);
    struct Form {
        std::string_view open;
        std::string_view close;
        EventKind kind;
        std::string_view item;
    };
    static constexpr Form forms[] = {
        {"--", "-->", EventKind::Comment, "comment"},
        {"[CDATA[", "]]>", EventKind::CData, "CDATA"},
        {"DOCTYPE", ">", EventKind::DocType, "DOCTYPE"},
    };
    for (const Form& f : forms) {
        if (rest.size() < f.open.size()) {
            // Tells a cut-off opening from a wrong one: input that ends in "<!DOC" is reported as
            // an unfinished DOCTYPE, not as an unknown construct.
            if (f.open.starts_with(rest)) return std::unexpected(Failure{start, eof_in(f.item)});
            continue;
        }
        if (!rest.starts_with(f.open)) continue;
        // The search for the end starts behind the opening, so the two cannot share characters:
        // "<!-->" is not a complete comment.
        const size_t body = start + 2 + f.open.size();
        size_t end;
        if (f.kind == EventKind::DocType) {
            // An internal subset in brackets may hold '>' of its own declarations.
            int depth = 0;
            end = std::string_view::npos;
            for (size_t i = body; i < s_.size(); ++i) {
                const char c = s_[i];
                if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    // Held at zero, so that a stray ']' cannot wrap the depth below it and hide
                    // the closing '>'.
                    depth = std::max(depth - 1, 0);
                } else if (c == '>' && depth == 0) {
                    end = i;
                    break;
                }
            }
        } else {
            end = s_.find(f.close, body);
        }
        if (end == std::string_view::npos) return std::unexpected(Failure{start, eof_in(f.item)});
        pos_ = end + f.close.size();
        return Event{f.kind, {}, s_.substr(body, end - body), body};
    }
    return std::unexpected(
        Failure{start, "Only Comment, CDATA and DOCTYPE nodes can start with a '!'"});
}

std::expected<Event, Failure> Reader::pi(size_t start) {
    // Starting past the '?' keeps "<?>" from being taken as a complete instruction.
    const size_t end = s_.find("?>", start + 2);
    if (end == std::string_view::npos) {
        return std::unexpected(Failure{start, eof_in("processing instruction")});
    }
    const size_t body = start + 2;
    const std::string_view text = s_.substr(body, end - body);
    pos_ = end + 2;
    // The blank after "xml" is required, so <?xml-stylesheet ...?> remains an ordinary
    // instruction. The size test guards the access to text[3].
    if (text.size() > 3 && text.starts_with("xml") && is_space(text[3])) {
        return Event{EventKind::Decl, {}, text.substr(3), body + 3};
    }
    return Event{EventKind::PI, {}, text, body};
}

std::expected<Event, Failure> Reader::start_tag(size_t start) {
    const char first = s_[start + 1];
    // '/', '!' and '?' never arrive here, as markup() has sent them elsewhere.
    if (is_space(first) || first == '>' || first == '=' || first == '"' || first == '\'' ||
        first == '<') {
        return std::unexpected(Failure{start, "Unexpected token '" + char_at(s_, start + 1) + "'"});
    }
    // The tag ends at the first '>' outside quoted attribute values.
    size_t i = start + 1;
    char quote = 0;
    for (; i < s_.size(); ++i) {
        const char c = s_[i];
        // Inside quotes only the matching quote counts, so the '>' in <a b="x>y"> does not end the
        // tag.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= s_.size()) return std::unexpected(Failure{start, eof_in("start tag")});
    std::string_view content = s_.substr(start + 1, i - start - 1);
    const bool empty = content.ends_with('/');
    if (empty) content.remove_suffix(1);
    size_t n = 0;
    while (n < content.size() && !is_space(content[n])) ++n;
    pos_ = i + 1;
    // The body starts right after the name, at the blank. For <a b="1"/> at offset 0 the name is
    // "a" and the body, without the slash, is at offset 2.
    Event e{empty ? EventKind::Empty : EventKind::Start, content.substr(0, n), content.substr(n),
            start + 1 + n};
    // An empty element has no end tag to match, so it must not go on the stack.
    if (!empty) open_.push_back(e.name);
    return e;
}

// Appends to out without clearing it. The return value is the error, so an empty optional means
// success; after a failure out keeps what was decoded up to that point.
std::optional<std::string> unescape(std::string_view raw, size_t offset, std::string& out) {
    size_t i = 0;
    for (;;) {
        const size_t amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            return std::nullopt;
        }
        out.append(raw.substr(i, amp - i));
        const size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            return "Error while escaping character at range " +
                   range_text(offset + amp, offset + raw.size()) + ": Cannot find ';' after '&'";
        }
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        auto range = [&] { return range_text(offset + amp, offset + semi + 1); };
        // Decoding resumes behind the semicolon and does not look at its own output again, so
        // "&amp;lt;" gives the text "&lt;" and not "<".
        i = semi + 1;
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name.starts_with('#')) {
            // Only a lowercase x marks a hexadecimal reference, as XML defines it; "&#X41;" is
            // read as decimal and fails on the 'X'.
            const bool hex = name.size() > 1 && name[1] == 'x';
            auto cp = char_ref(name.substr(hex ? 2 : 1), hex);
            if (!cp) return cp.error();
            if (*cp == 0) {
                return "Error while escaping character at range " + range() +
                       ": Null character entity not allowed";
            }
            zv::utf8::append(out, *cp);
        } else {
            // Only the five names above are known; an entity declared in a DOCTYPE ends up here
            // too.
            return "Error while escaping character at range " + range() +
                   ": Unrecognized escape symbol: \"" + lossy_text(name, false) + "\"";
        }
    }
}

// Pass checked as true only when raw is already known to be valid UTF-8, since the check is then
// skipped.
std::optional<std::string> resolve(std::string_view raw, size_t offset, bool checked,
                                   std::string& out) {
    if (!checked && !zv::utf8::is_valid(raw)) {
        // Steps over valid sequences to find the first bad byte. The loop must stop inside raw,
        // because is_valid() has just reported that there is one.
        size_t bad = 0;
        while (zv::utf8::decode(raw, bad).valid) bad += zv::utf8::decode(raw, bad).len;
        return "UTF8 error: invalid UTF-8 sequence at byte " + std::to_string(offset + bad);
    }
    return unescape(raw, offset, out);
}

std::string lossy_text(std::string_view raw, bool checked) {
    if (checked || zv::utf8::is_valid(raw)) return std::string(raw);
    return zv::utf8::to_valid_lossy(raw);
}

// Expects a Decl event, whose body is just the attributes. The values are passed on as written,
// neither unescaped nor checked, and a repeated key is refused by AttrIter.
std::expected<Decl, std::string> read_decl(const Event& decl) {
    AttrIter it(decl.body, decl.body_offset);
    Decl d;
    bool first = true;
    for (;;) {
        auto a = it.next();
        if (!a) return std::unexpected(std::move(a.error()));
        if (!*a) break;
        const Attr& attr = **a;
        if (first) {
            if (attr.key != "version") {
                return std::unexpected("XmlDecl must start with 'version' attribute, found '" +
                                       lossy_text(attr.key, false) + "'");
            }
            d.version = attr.value;
            first = false;
        } else if (attr.key == "encoding") {
            d.encoding = attr.value;
        } else if (attr.key == "standalone") {
            d.standalone = attr.value;
        }
    }
    // Still set only when the declaration had no attributes at all.
    if (first) {
        return std::unexpected(
            std::string("XmlDecl must start with 'version' attribute, found none"));
    }
    return d;
}

}  // namespace qorla::xml
