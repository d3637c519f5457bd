// Debug forms of payload values inside the diagnostic texts of the block-code language's errors.
#include "zelvdsp/velmor/debug_text.h"

#include "common/utf8.h"

#include <fmt/format.h>

#include <iterator>

namespace zelv {

void append_debug_quoted(std::string& out, std::string_view s) {
    out += '"';
    size_t pos = 0;
    while (pos < s.size()) {
        // Works on whole code points, so a character of several bytes reaches the default branch
        // in one piece and is appended unescaped.
        zv::utf8::Decoded d = zv::utf8::decode(s, pos);
        switch (d.cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (d.cp < 0x20 || d.cp == 0x7f) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                                   static_cast<uint32_t>(d.cp));
                } else {
                    zv::utf8::append(out, d.cp);
                }
        }
        pos += d.len;
    }
    out += '"';
}

std::string debug_quoted(std::string_view s) {
    std::string out;
    append_debug_quoted(out, s);
    return out;
}

std::string debug_optional_text(const std::optional<std::string>& s) {
    // The bare word cannot be mistaken for a present text of the same spelling, which comes out as
    // Some("None").
    if (!s) return "None";
    std::string out = "Some(";
    append_debug_quoted(out, *s);
    out += ')';
    return out;
}

}  // namespace zelv
