// Searching, splitting and replacing in texts (UTF-8, offsets in bytes) and byte strings.
#include "qorla/core/search.h"

#include <cstring>
#include <span>

#include "common/utf8.h"
#include "qorla/core/vval.h"

namespace qorla {

namespace {

constexpr size_t kNone = SIZE_MAX;

// The text of an operand in text mode (strings and symbols without a copy).
std::string_view text_of(const VVal& v, std::string& buf) {
    if (v.is_str()) return v.str();
    if (v.is_sym()) return v.sym_text();
    buf = v.s_raw();
    return buf;
}

std::string_view as_chars(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The bytes of an operand in byte mode (byte strings, strings and symbols without a copy).
std::string_view bytes_of(const VVal& v, Bytes& buf) {
    if (v.is_byt()) return as_chars(v.byt());
    if (v.is_str()) return v.str();
    if (v.is_sym()) return v.sym_text();
    buf = v.as_bytes();
    return as_chars(buf);
}

// First occurrence of pat in hay at or after from (glibc's memmem is a two-way searcher).
size_t search(std::string_view hay, std::string_view pat, size_t from) {
    if (from > hay.size() || pat.size() > hay.size() - from) return kNone;
    if (pat.empty()) return from;
    const void* at = memmem(hay.data() + from, hay.size() - from, pat.data(), pat.size());
    if (!at) return kNone;
    return static_cast<size_t>(static_cast<const char*>(at) - hay.data());
}

VVal piece(std::string_view part, bool byte_mode) {
    if (byte_mode) return VVal::new_byt(Bytes(part.begin(), part.end()));
    return VVal::new_str(part);
}

}  // namespace

VVal VVal::find(const VVal& haystack, const VVal& pat, uint64_t start, bool byte_mode) {
    std::string hbuf, pbuf;
    Bytes hbytes, pbytes;
    const std::string_view h = byte_mode ? bytes_of(haystack, hbytes) : text_of(haystack, hbuf);
    const std::string_view p = byte_mode ? bytes_of(pat, pbytes) : text_of(pat, pbuf);
    // Text mode finds nothing at or past the end, not even the empty text.
    if (!byte_mode && start >= h.size()) return VVal();
    if (start > h.size()) return VVal();
    const size_t at = search(h, p, static_cast<size_t>(start));
    if (at == kNone) return VVal();
    return new_int(static_cast<int64_t>(at));
}

VVal VVal::split(const VVal& haystack, const VVal& pat, int64_t limit, bool byte_mode) {
    std::string hbuf, pbuf;
    Bytes hbytes, pbytes;
    const std::string_view h = byte_mode ? bytes_of(haystack, hbytes) : text_of(haystack, hbuf);
    const std::string_view p = byte_mode ? bytes_of(pat, pbytes) : text_of(pat, pbuf);
    const auto max = static_cast<uint64_t>(limit);
    std::vector<VVal> out;
    auto rest_from = [&](size_t c) {
        out.push_back(piece(h.substr(c), byte_mode));
        return new_lst(std::move(out));
    };

    if (!byte_mode) {
        // An empty pattern occurs at every character boundary, the start and the end included.
        size_t c = 0;
        size_t from = 0;
        for (;;) {
            if (max > 0 && out.size() == max - 1) return rest_from(c);
            size_t at;
            if (p.empty()) {
                if (from > h.size()) return rest_from(c);
                at = from;
                from = at < h.size() ? at + zv::utf8::decode(h, at).len : h.size() + 1;
            } else {
                at = search(h, p, from);
                if (at == kNone) return rest_from(c);
                from = at + p.size();
            }
            out.push_back(piece(h.substr(c, at - c), false));
            c = at + p.size();
        }
    }

    if (h.empty() || h.size() < p.size()) return rest_from(0);
    // The limit is checked after each piece, so a limit of 1 still cuts once. An empty pattern
    // cuts at every byte boundary, as text mode does at characters.
    size_t c = 0;
    size_t from = 0;
    for (;;) {
        const size_t at = search(h, p, from);
        if (at == kNone) break;
        out.push_back(piece(h.substr(c, at - c), true));
        if (max > 0 && out.size() >= max - 1) return rest_from(at + p.size());
        c = at + p.size();
        from = p.empty() ? at + 1 : c;
    }
    return rest_from(c);
}

VVal VVal::bytes_replace(const VVal& haystack, const VVal& pat, const VVal& repl) {
    Bytes hbytes, pbytes, rbytes;
    const std::string_view h = bytes_of(haystack, hbytes);
    const std::string_view p = bytes_of(pat, pbytes);
    const std::string_view r = bytes_of(repl, rbytes);
    Bytes out;
    if (p.empty()) {
        // The replacement goes before every byte, not after the last.
        out.reserve(h.size() * (r.size() + 1));
        for (char b : h) {
            out.insert(out.end(), r.begin(), r.end());
            out.push_back(static_cast<uint8_t>(b));
        }
        return new_byt(std::move(out));
    }
    // Built left to right in one buffer; replaced bytes are never searched again.
    out.reserve(h.size());
    size_t from = 0;
    for (;;) {
        const size_t at = search(h, p, from);
        const size_t end = at == kNone ? h.size() : at;
        out.insert(out.end(), h.begin() + static_cast<ptrdiff_t>(from),
                   h.begin() + static_cast<ptrdiff_t>(end));
        if (at == kNone) break;
        out.insert(out.end(), r.begin(), r.end());
        from = at + p.size();
    }
    return new_byt(std::move(out));
}

std::string replace_char(std::string_view text, char32_t a, char32_t b) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto d = zv::utf8::decode(text, i);
        if (d.valid && d.cp == a) {
            zv::utf8::append(out, b);
        } else {
            out.append(text.substr(i, d.len));
        }
        i += d.len;
    }
    return out;
}

std::string replace_text(std::string_view text, std::string_view a, std::string_view b) {
    std::string out;
    if (a.empty()) {
        out.reserve(text.size() + (text.size() + 1) * b.size());
        for (size_t i = 0; i < text.size();) {
            const size_t len = zv::utf8::decode(text, i).len;
            out.append(b);
            out.append(text.substr(i, len));
            i += len;
        }
        out.append(b);
        return out;
    }
    out.reserve(text.size());
    size_t from = 0;
    for (;;) {
        const size_t at = search(text, a, from);
        out.append(text.substr(from, at == kNone ? std::string_view::npos : at - from));
        if (at == kNone) break;
        out.append(b);
        from = at + a.size();
    }
    return out;
}

}  // namespace qorla
