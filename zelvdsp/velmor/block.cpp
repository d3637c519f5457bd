// One placed block of a block function, with its JSON form.
#include "zelvdsp/velmor/block.h"

#include "common/utf8.h"
#include "zelvdsp/velmor/snapshot_json.h"

#include <cstring>

namespace zelv {

namespace {

using zv::json::Array;
using zv::json::Object;
using zv::json::Value;

// Converts a block to and from JSON and copies its texts into buffers the caller owns. Port lists
// keep their positions in both directions: a row without a port is null and an unnamed port an
// empty string, so ["a", null, ""] survives a round trip. The label methods of BlockRefView end in
// write_text_into; those for ports go through port_label, which returns 0 for a row without a
// port.
Value ports_to_json(const PortList& ports) {
    Array a;
    a.reserve(ports.size());
    for (const auto& p : ports) {
        if (p)
            a.emplace_back(*p);
        else
            a.emplace_back(nullptr);
    }
    return a;
}

PortList ports_from_json(const Array* a) {
    PortList ports;
    if (a == nullptr) return ports;
    ports.reserve(a->size());
    for (const Value& e : *a) {
        // A value that is not a string, null included, still takes up a row; skipping it would
        // move the later ports up.
        if (e.is_string())
            ports.emplace_back(e.as_string());
        else
            ports.emplace_back(std::nullopt);
    }
    return ports;
}

size_t port_label(const PortList& ports, size_t idx, std::span<char> buf) {
    if (!has_port(ports, idx)) return 0;
    return write_text_into(*ports[idx], buf);
}

}  // namespace

// contains is copied as it stands, so the copy names the same sub-areas as the original.
Block Block::clone_with_new_id(uint64_t new_id) const {
    Block b = *this;
    b.id = new_id;
    return b;
}

Value Block::serialize() const {
    Array contains_json;
    for (const auto& c : contains) {
        if (c)
            contains_json.emplace_back(uint64_t{*c});
        else
            contains_json.emplace_back(nullptr);
    }
    // Members in byte order of their names, the order the patch text is written in.
    return Object{
        {"color", color},
        {"contains", std::move(contains_json)},
        {"expanded", expanded},
        {"id", id},
        {"inputs", ports_to_json(inputs)},
        {"lbl", lbl},
        {"outputs", ports_to_json(outputs)},
        {"rows", rows},
        {"typ", typ},
    };
}

Block Block::deserialize(const Value& v) {
    namespace sj = snapshot_json;
    Block b;
    b.id = sj::get_unsigned(v, "id", 0);
    b.rows = sj::clamp_u64(sj::get_unsigned(v, "rows", 0), kMinBlockRows, kMaxBlockRows);
    if (const Array* c = sj::get_array(v, "contains")) {
        // Entries past the second are ignored, and one that is no unsigned number leaves its slot
        // empty.
        for (size_t k = 0; k < 2 && k < c->size(); ++k) {
            if (auto idx = sj::as_unsigned(&(*c)[k])) b.contains[k] = *idx;
        }
    }
    b.expanded = sj::get_bool(v, "expanded", true);
    b.typ = sj::get_string(v, "typ", "?");
    b.lbl = sj::get_string(v, "lbl", "?");
    b.color = sj::get_unsigned(v, "color", 0);
    b.inputs = ports_from_json(sj::get_array(v, "inputs"));
    b.outputs = ports_from_json(sj::get_array(v, "outputs"));
    return b;
}

size_t BlockRefView::label(std::span<char> buf) const { return write_text_into(block_->lbl, buf); }

size_t BlockRefView::input_label(size_t idx, std::span<char> buf) const {
    return port_label(block_->inputs, idx, buf);
}

size_t BlockRefView::output_label(size_t idx, std::span<char> buf) const {
    return port_label(block_->outputs, idx, buf);
}

size_t write_text_into(std::string_view text, std::span<char> buf) {
    // Whole characters only, so the editor never draws half of one.
    size_t n = 0;
    while (n < text.size()) {
        size_t len = zv::utf8::decode(text, n).len;
        // Stops before the first character that does not fit: "aπ" has 3 bytes, so a buffer of 2
        // gets 1 byte. No terminator is written.
        if (n + len > buf.size()) break;
        n += len;
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(buf.data(), text.data(), n);
    return n;
}

}  // namespace zelv
