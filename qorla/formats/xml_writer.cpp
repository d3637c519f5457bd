/*
 * Builds XML text in out_, one item per call. Calls that can refuse an item check all their
 * arguments before the first append and return a description, so a refusal leaves the text and the
 * indentation as they were. Tags, the declaration and the delimited items first pass through
 * line_break, which reads indent_ and break_next_; start and end move indent_, while text holds
 * back the break that would follow it. Pairing each start with its end is left to the caller.
 */
#include "qorla/formats/xml_writer.h"

#include <algorithm>
#include <unordered_set>

#include "common/utf8.h"

namespace qorla::xml {

namespace {

bool is_name_start(char32_t c) {
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-', '.' and 0xB7 may continue a name but not begin it: "a-b.c1" passes, "-a" and "1a"
// do not.
bool is_name_char(char32_t c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool is_version(std::string_view v) {
    // Three characters at least means one digit or more after "1.": "1.10" passes, "1." is
    // refused.
    if (v.size() < 3 || !v.starts_with("1.")) return false;
    for (char c : v.substr(2)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_enc_name(std::string_view v) {
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The empty test has to come before v[0] is read.
    if (v.empty() || !alpha(v[0])) return false;
    for (char c : v.substr(1)) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

std::string refused(std::string_view what, std::string_view text) {
    return std::string(what) + " is not well-formed: '" + std::string(text) + "'";
}

}  // namespace

bool is_name(std::string_view text) {
    if (text.empty()) return false;
    bool first = true;
    for (size_t i = 0; i < text.size();) {
        // Whole code points are judged, not bytes. The bytes C2 B7 are refused alone, since 0xB7
        // may not come first, but pass after an "x".
        const auto d = zv::utf8::decode(text, i);
        if (!d.valid || !(first ? is_name_start(d.cp) : is_name_char(d.cp))) return false;
        first = false;
        i += d.len;
    }
    return true;
}

// An '&' is escaped even where it already begins an entity, so "&lt;" becomes "&amp;lt;" and
// callers must pass unescaped text. The text must not view into out, whose storage may move while
// it grows.
void escape(std::string& out, std::string_view text) {
    size_t i = 0;
    for (;;) {
        const size_t j = text.find_first_of("&<>'\"", i);
        if (j == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, j - i));
        switch (text[j]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&apos;"; break;
            default: out += "&quot;"; break;
        }
        i = j + 1;
    }
}

void Writer::line_break() {
    // break_next_ starts out false, so the first item gets no newline before it.
    if (width_ && break_next_) {
        out_.push_back('\n');
        out_.append(indent_, ' ');
    }
    break_next_ = true;
}

std::optional<std::string> Writer::tag(std::string_view name, const Attrs& attrs, bool empty) {
    if (!is_name(name)) return refused("element name", name);
    // A name twice in one tag is not well-formed either (a reader refuses the element).
    std::unordered_set<std::string_view> keys;
    // Each attribute is checked before the '<' is written, so a bad second name cannot leave half
    // a tag behind.
    for (const auto& [key, value] : attrs) {
        if (!is_name(key)) return refused("attribute name", key);
        if (!keys.insert(key).second) return "duplicate attribute name: '" + key + "'";
    }
    line_break();
    out_.push_back('<');
    out_ += name;
    for (const auto& [key, value] : attrs) {
        out_.push_back(' ');
        out_ += key;
        out_ += "=\"";
        escape(out_, value);
        out_.push_back('"');
    }
    out_ += empty ? "/>" : ">";
    return std::nullopt;
}

std::optional<std::string> Writer::start(std::string_view name, const Attrs& attrs) {
    auto r = tag(name, attrs, false);
    // Indenting after the tag keeps the start at its parent's level and moves only what follows; a
    // refused start does not indent.
    if (!r && width_) indent_ += *width_;
    return r;
}

std::optional<std::string> Writer::empty(std::string_view name, const Attrs& attrs) {
    return tag(name, attrs, true);
}

std::optional<std::string> Writer::end(std::string_view name) {
    if (!is_name(name)) return refused("element name", name);
    // Lowered before the break, so the end lines up with its start. The min keeps an end without a
    // start at 0 instead of wrapping the unsigned count.
    if (width_) indent_ -= std::min(indent_, *width_);
    line_break();
    out_ += "</";
    out_ += name;
    out_.push_back('>');
    return std::nullopt;
}

std::optional<std::string> Writer::decl(std::string_view version,
                                        std::optional<std::string_view> encoding,
                                        std::optional<std::string_view> standalone) {
    // The three values are written without escaping, so these checks are what keeps quotes and
    // markup out of them.
    if (!is_version(version)) return refused("declaration version", version);
    if (encoding && !is_enc_name(*encoding)) return refused("declaration encoding", *encoding);
    if (standalone && *standalone != "yes" && *standalone != "no") {
        return refused("declaration standalone value", *standalone);
    }
    line_break();
    out_ += "<?xml version=\"";
    out_ += version;
    out_.push_back('"');
    if (encoding) {
        out_ += " encoding=\"";
        out_ += *encoding;
        out_.push_back('"');
    }
    if (standalone) {
        out_ += " standalone=\"";
        out_ += *standalone;
        out_.push_back('"');
    }
    out_ += "?>";
    return std::nullopt;
}

std::optional<std::string> Writer::pi(std::string_view body) {
    // The size test guards body[3]. "xml version" is refused, while "xml-stylesheet" passes
    // because no white space follows "xml".
    if (body.size() > 3 && body.starts_with("xml") &&
        std::string_view(" \t\n\r").find(body[3]) != std::string_view::npos) {
        return "processing instruction target xml is the declaration's: '" + std::string(body) +
               "'";
    }
    wrapped("<?", body, "?>");
    return std::nullopt;
}

void Writer::text(std::string_view body) {
    // No line break comes before or after character data, as the added white space would become
    // part of it: <a>, x and </a> give "<a>x</a>" at any width.
    escape(out_, body);
    break_next_ = false;
}

void Writer::wrapped(std::string_view open, std::string_view body, std::string_view close) {
    line_break();
    out_ += open;
    // Comment and CDATA bodies are escaped too: "-->" inside one is written "--&gt;", and a reader
    // must resolve references to get the body back.
    escape(out_, body);
    out_ += close;
}

std::string Writer::take() {
    std::string s = std::move(out_);
    // A moved-from string has unspecified content, so it is cleared before the next item is
    // appended.
    out_.clear();
    indent_ = 0;
    break_next_ = false;
    return s;
}

}  // namespace qorla::xml
