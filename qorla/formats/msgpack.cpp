// MessagePack encoding and decoding of single elements.
#include "qorla/formats/msgpack.h"

#include <bit>
#include <cstring>

namespace qorla::msgpack {

namespace {

constexpr const char* kEarlyEnd = "failed to fill whole buffer";

// Writes the low n bytes of v, highest first: 0x1234 with n = 2 gives 12 34. Higher bytes are
// dropped silently, so callers pick n from the range of the value.
void put_be(Bytes& out, uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A length header in its shortest form: fix (when the kind has one), 8, 16 or 32 bits.
bool write_len(Bytes& out, size_t n, int fix_base, size_t fix_max, int m8, int m16, int m32) {
    // A base or marker of -1 says that the kind lacks that form. A string of 5 bytes gets the
    // single byte 0xa5; an array of 200 elements, having no 8-bit form, goes on to the 16-bit one.
    if (fix_base >= 0 && n <= fix_max) {
        out.push_back(static_cast<uint8_t>(fix_base + static_cast<int>(n)));
    } else if (m8 >= 0 && n <= 0xff) {
        out.push_back(static_cast<uint8_t>(m8));
        put_be(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(static_cast<uint8_t>(m16));
        put_be(out, n, 2);
    } else if (n <= 0xffffffffu) {
        out.push_back(static_cast<uint8_t>(m32));
        put_be(out, n, 4);
    } else {
        // Nothing has been written at this point, so a refused length leaves out as it was.
        return false;
    }
    return true;
}

}  // namespace

void write_nil(Bytes& out) { out.push_back(0xc0); }
void write_bool(Bytes& out, bool b) { out.push_back(b ? 0xc3 : 0xc2); }

// Values up to 127 are their own marker. 200 becomes cc c8, and 300 becomes cd 01 2c.
void write_uint(Bytes& out, uint64_t v) {
    if (v < 0x80) {
        out.push_back(static_cast<uint8_t>(v));
    } else if (v <= 0xff) {
        out.push_back(0xcc);
        put_be(out, v, 1);
    } else if (v <= 0xffff) {
        out.push_back(0xcd);
        put_be(out, v, 2);
    } else if (v <= 0xffffffffu) {
        out.push_back(0xce);
        put_be(out, v, 4);
    } else {
        out.push_back(0xcf);
        put_be(out, v, 8);
    }
}

void write_int(Bytes& out, int64_t v) {
    // The unsigned forms reach further in the same width: 200 takes two bytes here, where a signed
    // form would take three.
    if (v >= 0) return write_uint(out, static_cast<uint64_t>(v));
    const auto bits = static_cast<uint64_t>(v);
    if (v >= -32) {
        // The low byte of -32 to -1 is 0xe0 to 0xff, which is the marker and the value in one.
        out.push_back(static_cast<uint8_t>(bits));
    } else if (v >= INT8_MIN) {
        out.push_back(0xd0);
        // Within the tested range the low bytes of the two's complement hold the whole value: -100
        // gives d0 9c.
        put_be(out, bits, 1);
    } else if (v >= INT16_MIN) {
        out.push_back(0xd1);
        put_be(out, bits, 2);
    } else if (v >= INT32_MIN) {
        out.push_back(0xd2);
        put_be(out, bits, 4);
    } else {
        out.push_back(0xd3);
        put_be(out, bits, 8);
    }
}

// Doubles are never narrowed to the 32-bit form, and copying the bits keeps -0.0 and NaN payloads.
void write_f64(Bytes& out, double v) {
    out.push_back(0xcb);
    put_be(out, std::bit_cast<uint64_t>(v), 8);
}

// The length is in bytes, not characters. On false neither header nor text has been added.
bool write_str(Bytes& out, std::string_view s) {
    if (!write_len(out, s.size(), 0xa0, 31, 0xd9, 0xda, 0xdb)) return false;
    out.insert(out.end(), s.begin(), s.end());
    return true;
}

bool write_bin(Bytes& out, std::span<const uint8_t> b) {
    if (!write_len(out, b.size(), -1, 0, 0xc4, 0xc5, 0xc6)) return false;
    out.insert(out.end(), b.begin(), b.end());
    return true;
}

// The caller must follow this with exactly n elements, as nothing marks the end of an array. 16
// elements give dc 00 10.
bool write_array_header(Bytes& out, size_t n) {
    return write_len(out, n, 0x90, 15, -1, 0xdc, 0xdd);
}

// n counts entries, so 2n elements follow, each key before its value.
bool write_map_header(Bytes& out, size_t n) { return write_len(out, n, 0x80, 15, -1, 0xde, 0xdf); }

// n may be at most 8. The bytes 01 2c become 1, then 1 * 256 + 44 = 300.
std::expected<uint64_t, std::string> Reader::be(size_t n) {
    auto bytes = take(n);
    if (!bytes) return std::unexpected(bytes.error());
    uint64_t v = 0;
    for (uint8_t b : *bytes) v = (v << 8) | b;
    return v;
}

std::expected<std::span<const uint8_t>, std::string> Reader::take(uint64_t n) {
    // pos_ never passes the size, so the subtraction cannot wrap, while pos_ + n could for a huge
    // n.
    if (n > in_.size() - pos_) {
        // Jumping to the end makes later calls of next() fail at the marker instead of reading the
        // leftover bytes as elements.
        pos_ = in_.size();
        return std::unexpected(std::string("IO error while reading data: ") + kEarlyEnd);
    }
    // The span views the input, so an Element's data is valid only as long as the input is.
    auto s = in_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return s;
}

std::expected<Element, std::string> Reader::next() {
    using K = Element::Kind;
    if (pos_ >= in_.size()) {
        return std::unexpected(std::string("IO error while reading marker: ") + kEarlyEnd);
    }
    const uint8_t m = in_[pos_++];
    Element e;
    auto sized = [&](K kind, size_t len_bytes,
                     bool is_header) -> std::expected<Element, std::string> {
        auto n = be(len_bytes);
        if (!n) return std::unexpected(n.error());
        e.kind = kind;
        if (is_header) {
            // Lengths here have at most four bytes, so the cast loses nothing.
            e.len = static_cast<uint32_t>(*n);
            return e;
        }
        // take() compares the claimed length with what is left, so a 4 GB claim in a short input
        // fails before any data is handed out.
        auto d = take(*n);
        if (!d) return std::unexpected(d.error());
        e.data = *d;
        return e;
    };
    auto fixed_data = [&](K kind, size_t len) -> std::expected<Element, std::string> {
        auto d = take(len);
        if (!d) return std::unexpected(d.error());
        e.kind = kind;
        e.data = *d;
        return e;
    };
    auto number = [&](size_t n, bool is_signed) -> std::expected<Element, std::string> {
        auto v = be(n);
        if (!v) return std::unexpected(v.error());
        if (is_signed) {
            // Sign-extend from n bytes.
            const int shift = static_cast<int>(64 - 8 * n);
            e.kind = K::Int;
            // For one byte 0x9c the shift is 56: going left puts its top bit in the sign position,
            // and coming back fills with ones, giving -100.
            e.i = static_cast<int64_t>(*v << shift) >> shift;
        } else {
            e.kind = K::UInt;
            e.u = *v;
        }
        return e;
    };

    if (m <= 0x7f) {
        e.kind = K::UInt;
        e.u = m;
        return e;
    }
    if (m >= 0xe0) {
        e.kind = K::Int;
        e.i = static_cast<int8_t>(m);
        return e;
    }
    if (m >= 0x80 && m <= 0x8f) {
        e.kind = K::Map;
        e.len = m & 0x0f;
        return e;
    }
    if (m >= 0x90 && m <= 0x9f) {
        e.kind = K::Array;
        e.len = m & 0x0f;
        return e;
    }
    // The low five bits are the length, 0 to 31. Str data is not checked for UTF-8 here; mp_read
    // does that.
    if (m >= 0xa0 && m <= 0xbf) return fixed_data(K::Str, m & 0x1f);
    switch (m) {
        case 0xc0: e.kind = K::Nil; return e;
        case 0xc1: return std::unexpected(std::string("wrong msgpack marker Reserved"));
        case 0xc2:
        case 0xc3:
            e.kind = K::Bool;
            e.b = m == 0xc3;
            return e;
        case 0xc4: return sized(K::Bin, 1, false);
        case 0xc5: return sized(K::Bin, 2, false);
        case 0xc6: return sized(K::Bin, 4, false);
        case 0xc7: return sized(K::Ext, 1, true);
        case 0xc8: return sized(K::Ext, 2, true);
        case 0xc9: return sized(K::Ext, 4, true);
        case 0xca: {
            auto v = be(4);
            if (!v) return std::unexpected(v.error());
            e.kind = K::Float;
            e.f = std::bit_cast<float>(static_cast<uint32_t>(*v));
            return e;
        }
        case 0xcb: {
            auto v = be(8);
            if (!v) return std::unexpected(v.error());
            e.kind = K::Float;
            e.f = std::bit_cast<double>(*v);
            return e;
        }
        case 0xcc: return number(1, false);
        case 0xcd: return number(2, false);
        case 0xce: return number(4, false);
        case 0xcf: return number(8, false);
        case 0xd0: return number(1, true);
        case 0xd1: return number(2, true);
        case 0xd2: return number(4, true);
        case 0xd3: return number(8, true);
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        // The marker alone fixes the content's size, so len stays 0. pos_ is left right after the
        // marker, and a caller that went on would read the content as elements; mp_read stops with
        // an error instead.
        case 0xd8: e.kind = K::Ext; return e;
        case 0xd9: return sized(K::Str, 1, false);
        case 0xda: return sized(K::Str, 2, false);
        case 0xdb: return sized(K::Str, 4, false);
        case 0xdc: return sized(K::Array, 2, true);
        case 0xdd: return sized(K::Array, 4, true);
        case 0xde: return sized(K::Map, 2, true);
        // The ranges above and the other cases cover every other byte, so only 0xdf gets here.
        default: return sized(K::Map, 4, true);  // 0xdf
    }
}

}  // namespace qorla::msgpack
