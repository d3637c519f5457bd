// A pull reader of XML text: one markup item or stretch of character data per call, positions
// as byte offsets into the text. No DTD is processed and no entity is declared or expanded:
// references resolve to the five predefined entities and character references only, so a
// document cannot pull in outside data or grow on resolution.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorla::xml {

enum class EventKind : uint8_t { Start, Empty, End, Text, Comment, CData, PI, Decl, DocType, Eof };

struct Event {
    EventKind kind = EventKind::Eof;
    // Start, Empty, End: the element name as written.
    std::string_view name;
    // Text, Comment, CData, PI, DocType: the raw body; Start, Empty: the attribute part of the
    // tag; Decl: the text after "xml".
    std::string_view body;
    // Where body begins in the text.
    size_t body_offset = 0;
};

// A failure: where it was found and what it is.
struct Failure {
    size_t pos;
    std::string description;
};

struct Attr {
    std::string_view key;
    std::string_view value;
    size_t value_offset;
};

// The attributes of a tag's attribute part (or of a declaration) in the order written.
class AttrIter {
public:
    AttrIter(std::string_view part, size_t offset) : s_(part), offset_(offset) {}
    // The next attribute, nothing at the end, or the description of a malformed or repeated
    // attribute (after which the iterator stays at its end).
    std::expected<std::optional<Attr>, std::string> next();

private:
    std::string attr_error(size_t at, std::string_view what);
    bool seen_before(std::string_view key, size_t key_pos, size_t& first_pos);

    std::string_view s_;
    size_t offset_;
    size_t i_ = 0;
    bool done_ = false;
    // The names seen so far with their positions: the first few in place, all of them in the
    // map once there are more.
    static constexpr size_t kFew = 16;
    std::array<std::pair<std::string_view, size_t>, kFew> few_;
    size_t n_few_ = 0;
    std::unordered_map<std::string_view, size_t> many_;
};

class Reader {
public:
    // trim: drop leading and trailing white space of character data and skip what is then
    // empty. Without it every stretch of character data comes as it is, an empty one before
    // each markup item that follows the start or another markup item.
    Reader(std::string_view text, bool trim);

    // The next event (EventKind::Eof at the end), or a failure located at the start of the
    // item that could not be read. Elements still open at the end are no failure.
    std::expected<Event, Failure> next();

    // Bytes consumed so far.
    size_t position() const { return pos_; }
    // Whether the whole text is valid UTF-8 (then no slice of it needs checking).
    bool text_valid() const { return valid_; }

private:
    std::expected<Event, Failure> markup();
    std::expected<Event, Failure> end_tag(size_t start);
    std::expected<Event, Failure> bang(size_t start);
    std::expected<Event, Failure> pi(size_t start);
    std::expected<Event, Failure> start_tag(size_t start);

    std::string_view s_;
    bool trim_;
    bool valid_;
    size_t pos_ = 0;
    bool after_markup_ = true;
    std::vector<std::string_view> open_;
};

// Appends raw (at `offset` in the text) to out with its references resolved, or gives the
// description of a malformed or unknown reference.
std::optional<std::string> unescape(std::string_view raw, size_t offset, std::string& out);

// A resolved body that must also be valid UTF-8; `checked` when the text is known to be valid.
std::optional<std::string> resolve(std::string_view raw, size_t offset, bool checked,
                                   std::string& out);

// A name or declaration value: the bytes with invalid sequences replaced by U+FFFD.
std::string lossy_text(std::string_view raw, bool checked);

// The XML declaration's three values, read from the Decl event's body.
struct Decl {
    std::string_view version;
    std::optional<std::string_view> encoding;
    std::optional<std::string_view> standalone;
};
std::expected<Decl, std::string> read_decl(const Event& decl);

}  // namespace qorla::xml
