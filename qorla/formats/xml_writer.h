// Writes XML items into a text, one call per item, with optional indentation. Names and
// declaration values are checked, so data can never put markup of its own into the output;
// every other payload is escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorla::xml {

// Whether text is an XML Name (a namespace prefix with its colon included).
bool is_name(std::string_view text);

// Appends text with &, <, >, ' and " written as entities.
void escape(std::string& out, std::string_view text);

class Writer {
public:
    using Attrs = std::vector<std::pair<std::string, std::string>>;

    // width: spaces per nesting level, or none for no line breaks at all.
    explicit Writer(std::optional<size_t> width) : width_(width) {}

    // Each gives nothing, or the description of what was refused; nothing is written then.
    std::optional<std::string> start(std::string_view name, const Attrs& attrs);
    std::optional<std::string> empty(std::string_view name, const Attrs& attrs);
    std::optional<std::string> end(std::string_view name);
    std::optional<std::string> decl(std::string_view version,
                                    std::optional<std::string_view> encoding,
                                    std::optional<std::string_view> standalone);
    void text(std::string_view body);
    void comment(std::string_view body) { wrapped("<!--", body, "-->"); }
    void cdata(std::string_view body) { wrapped("<![CDATA[", body, "]]>"); }
    // A body that would read back as the XML declaration is refused.
    std::optional<std::string> pi(std::string_view body);
    void doctype(std::string_view body) { wrapped("<!DOCTYPE", body, ">"); }

    // The text written so far; the writer starts over at level 0.
    std::string take();

private:
    std::optional<std::string> tag(std::string_view name, const Attrs& attrs, bool empty);
    void wrapped(std::string_view open, std::string_view body, std::string_view close);
    void line_break();

    std::optional<size_t> width_;
    std::string out_;
    size_t indent_ = 0;
    bool break_next_ = false;
};

}  // namespace qorla::xml
