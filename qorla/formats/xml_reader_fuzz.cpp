// Fuzz entry point of the XML reader: the first byte picks whether white space is kept, the rest
// is the text. Any text gives events and at most one failure, never a crash; positions only move
// forward and stay inside the text; and a document whose events the writer accepts reads back,
// from what the writer wrote, as the same events.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qorla/formats/xml_reader.h"
#include "qorla/formats/xml_writer.h"

namespace {

using qorla::xml::EventKind;

struct Item {
    EventKind kind;
    std::string name;  // element name, or the body with references resolved
    qorla::xml::Writer::Attrs attrs;
    std::optional<std::string> encoding;
    std::optional<std::string> standalone;
    bool operator==(const Item&) const = default;
};

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// The items of a text; `whole` is false when reading stopped at a failure or an item could not
// be resolved.
std::vector<Item> read_all(std::string_view text, bool& whole) {
    qorla::xml::Reader r(text, false);
    std::vector<Item> items;
    whole = true;
    size_t last = 0;
    for (;;) {
        auto e = r.next();
        if (!e) {
            if (e.error().pos > text.size()) fail("failure outside the text", text);
            whole = false;
            return items;
        }
        if (r.position() < last || r.position() > text.size()) fail("position went back", text);
        last = r.position();
        if (e->kind == EventKind::Eof) return items;
        Item it{e->kind, {}, {}, {}, {}};
        switch (e->kind) {
            case EventKind::Start:
            case EventKind::Empty:
            case EventKind::End: {
                it.name = qorla::xml::lossy_text(e->name, r.text_valid());
                if (e->kind == EventKind::End) break;
                qorla::xml::AttrIter a(e->body, e->body_offset);
                for (;;) {
                    auto attr = a.next();
                    if (!attr) {
                        whole = false;
                        break;
                    }
                    if (!*attr) break;
                    std::string value;
                    if (qorla::xml::resolve((*attr)->value, (*attr)->value_offset, r.text_valid(),
                                            value)) {
                        whole = false;
                        break;
                    }
                    it.attrs.emplace_back(qorla::xml::lossy_text((*attr)->key, r.text_valid()),
                                          value);
                }
                break;
            }
            case EventKind::Decl: {
                auto d = qorla::xml::read_decl(*e);
                if (!d) {
                    whole = false;
                    return items;
                }
                it.name = std::string(d->version);
                if (d->encoding) it.encoding = std::string(*d->encoding);
                if (d->standalone) it.standalone = std::string(*d->standalone);
                break;
            }
            default:
                if (qorla::xml::resolve(e->body, e->body_offset, r.text_valid(), it.name)) {
                    whole = false;
                    return items;
                }
        }
        items.push_back(std::move(it));
    }
}

// The text the writer makes of the items, or nothing when it refuses one. A doctype body is
// written back as resolved, which may change where its internal subset ends: left out.
std::optional<std::string> write_all(const std::vector<Item>& items) {
    qorla::xml::Writer w(std::nullopt);
    for (const Item& it : items) {
        std::optional<std::string> refused;
        switch (it.kind) {
            case EventKind::Start: refused = w.start(it.name, it.attrs); break;
            case EventKind::Empty: refused = w.empty(it.name, it.attrs); break;
            case EventKind::End: refused = w.end(it.name); break;
            case EventKind::Text: w.text(it.name); break;
            case EventKind::Comment: w.comment(it.name); break;
            case EventKind::CData: w.cdata(it.name); break;
            case EventKind::PI: refused = w.pi(it.name); break;
            case EventKind::Decl: refused = w.decl(it.name, it.encoding, it.standalone); break;
            default: return std::nullopt;
        }
        if (refused) return std::nullopt;
    }
    return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The trimming reader delivers a subset of the same text; it must not fail elsewhere.
    {
        qorla::xml::Reader r(text, (data[0] & 1) != 0);
        while (auto e = r.next()) {
            if (e->kind == EventKind::Eof) break;
        }
    }
    bool whole = false;
    const std::vector<Item> items = read_all(text, whole);
    if (!whole) return 0;
    const auto written = write_all(items);
    if (!written) return 0;
    bool back_whole = false;
    if (read_all(*written, back_whole) != items || !back_whole) {
        fail("written XML does not read back as the same events", *written);
    }
    return 0;
}
