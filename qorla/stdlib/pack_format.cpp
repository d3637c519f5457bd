// The pack format reader, pack and unpack.
#include "qorla/stdlib/pack_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace qorla::stdlib {

namespace {

using parser::ParseErrorKind;
using parser::PResult;
using parser::State;

// Converts script values to packed bytes and back under the direction of a format string. do_pack
// and do_unpack share one shape: each walks the format with a parser state, has read_code deliver
// one code at a time, and acts on it in a switch. The byte order is running state of a single
// call: it starts as the machine's own, and '<', '>' or '=' changes it for the codes that follow.
// Packing consumes values in step with the codes, while unpacking moves an offset through the
// data. The first error ends the call and drops the partial result.
enum class Order : uint8_t { Little, Big };

// An order that is not little-endian is treated as big-endian.
constexpr Order kNative = std::endian::native == std::endian::little ? Order::Little : Order::Big;

// One code of the format: its letter and, for i, u and s, the width in bytes; for c the count.
struct Code {
    char32_t c;
    size_t n = 0;
};

// The switches in do_pack and do_unpack have no default case, so a letter added here needs a case
// in both; otherwise it would be accepted and do nothing.
bool is_code(char32_t c) {
    constexpr std::u32string_view codes = U"<>=bcdfiusxyz";
    return codes.find(c) != std::u32string_view::npos;
}

// Must not be called at the end of the format, because the peeked character is used unchecked.
// Both callers test at_end first.
PResult<Code> read_code(State& ps) {
    const char32_t c = *ps.peek();
    if (!is_code(c)) return ps.fail(ParseErrorKind::UnexpectedToken{c, "in pack string"});
    ps.consume();
    Code code{c};
    if (c == 'i' || c == 'u' || c == 's') {
        struct Size {
            std::string_view text;
            size_t bytes;
        };
        // The first match wins: "i80" is i8 followed by the code character 0.
        constexpr Size kSizes[] = {{"8", 1}, {"16", 2}, {"32", 4}, {"64", 8}, {"128", 16}};
        for (const Size& s : kSizes) {
            if (!ps.lookahead(s.text)) continue;
            // The size texts are plain ASCII, so their byte count is also the number of characters
            // to consume.
            for (size_t i = 0; i < s.text.size(); ++i) ps.consume();
            code.n = s.bytes;
            return code;
        }
        return ps.fail(ParseErrorKind::BadPack{"unknown size in " + std::string(1, char(c)) +
                                               "<n> pack string"});
    }
    // The count is required: a 'c' without digits fails in parse_size.
    if (c == 'c') {
        auto n = parse_size(ps);
        if (!n) return std::unexpected(std::move(n.error()));
        code.n = *n;
    }
    return code;
}

void set_order(Order& order, char32_t c) {
    // Anything other than '<' and '>' selects the native order; the callers pass just '=' besides
    // those two.
    order = c == '<' ? Order::Little : c == '>' ? Order::Big : kNative;
}

// The low `width` bytes of v (at most 8) in the byte order.
void put_uint(Bytes& out, uint64_t v, size_t width, Order order) {
    // Writes from the lowest address up and picks which byte goes there. For 0x0102 in two bytes,
    // little-endian gives 02 01 and big-endian 01 02. A width above 8 would shift by 64 bits or
    // more, which is undefined.
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = order == Order::Little ? i : width - 1 - i;
        out.push_back(static_cast<uint8_t>(v >> (8 * shift)));
    }
}

// A 128-bit number given by its two halves.
void put_u128(Bytes& out, uint64_t lo, uint64_t hi, Order order) {
    if (order == Order::Little) {
        put_uint(out, lo, 8, order);
        put_uint(out, hi, 8, order);
    } else {
        put_uint(out, hi, 8, order);
        put_uint(out, lo, 8, order);
    }
}

// The inverse of put_uint. The caller must have checked that d holds width bytes.
uint64_t get_uint(std::span<const uint8_t> d, size_t width, Order order) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = order == Order::Little ? i : width - 1 - i;
        // The byte is widened before the shift, since an int could not hold the upper bytes.
        v |= uint64_t{d[i]} << (8 * shift);
    }
    return v;
}

struct U128 {
    uint64_t lo;
    uint64_t hi;
};

// Needs 16 bytes. The low half comes first in little-endian data and last in big-endian data.
U128 get_u128(std::span<const uint8_t> d, Order order) {
    if (order == Order::Little) return {get_uint(d, 8, order), get_uint(d.subspan(8), 8, order)};
    return {get_uint(d.subspan(8), 8, order), get_uint(d, 8, order)};
}

// The number as the width's low bits, sign-extended or zero-extended to 64.
int64_t extend(uint64_t v, size_t width, bool is_signed) {
    // The full width needs no extension, and the shift by 64 below would be undefined.
    if (width >= 8) return static_cast<int64_t>(v);
    const unsigned bits = static_cast<unsigned>(width * 8);
    // Fills everything above the width with ones when its top bit is set: the byte FF becomes -1
    // when signed and stays 255 when unsigned.
    if (is_signed && (v >> (bits - 1)) & 1) v |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(v);
}

void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

}  // namespace

// Reads a decimal count and the blanks after it, so the caller continues at the next code. No
// digits, a number beyond 64 bits or one beyond size_t all give the same error.
PResult<size_t> parse_size(State& ps) {
    const parser::StrPart digits = ps.take_while(10);
    auto n = parser::parse_u64(digits.chars(), 10);
    if (digits.len() == 0 || !n || *n > std::numeric_limits<size_t>::max()) {
        return ps.fail(ParseErrorKind::BadLiteral{"Bad number as size"});
    }
    ps.skip_ws();
    return static_cast<size_t>(*n);
}

// Packs data as the format says. Values missing at the end are replaced by a default VVal, and
// surplus vector elements are ignored.
PResult<VVal> do_pack(std::string_view format, const VVal& data) {
    State ps(format, "<pack string>");
    Order order = kNative;
    Bytes out;
    size_t cursor = 0;
    // A vector gives one element per value-taking code; any other value is the first one's.
    auto next_value = [&]() -> VVal {
        // The cursor moves once per call, so codes that take no value, such as 'x' and the byte
        // orders, must not call this.
        const size_t i = cursor++;
        if (data.is_vec()) {
            const std::vector<VVal>& elems = data.lst_box().v;
            return i < elems.size() ? elems[i] : VVal();
        }
        return i == 0 ? data : VVal();
    };
    // Blanks are skipped here and after every code, so that at_end is true after trailing blanks
    // and read_code never meets one.
    ps.skip_ws();
    while (!ps.at_end()) {
        auto code = read_code(ps);
        if (!code) return std::unexpected(std::move(code.error()));
        const size_t n = code->n;
        switch (code->c) {
            case '<':
            case '>':
            case '=': set_order(order, code->c); break;
            case 'b': {
                const Bytes b = next_value().as_bytes();
                // Writes exactly one byte: the value's first, or 0 for an empty value.
                out.push_back(b.empty() ? 0 : b[0]);
                break;
            }
            case 'c': {
                const Bytes b = next_value().as_bytes();
                // Testing n first keeps the subtraction from wrapping, and subtracting avoids a
                // sum that could overflow. The check comes before the output grows by a count
                // taken from the format.
                if (n > kMaxPackBytes || out.size() > kMaxPackBytes - n) {
                    return ps.fail(ParseErrorKind::BadPack{
                        "'c" + std::to_string(n) + "' makes the result larger than " +
                        std::to_string(kMaxPackBytes) + " bytes"});
                }
                // The field is always n bytes long: "c4" with the bytes "ab" gives "ab" and two
                // zeros, while "c1" gives just "a".
                const size_t keep = std::min(n, b.size());
                out.insert(out.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(keep));
                out.resize(out.size() + (n - keep), 0);
                break;
            }
            case 'd': put_uint(out, std::bit_cast<uint64_t>(next_value().f()), 8, order); break;
            case 'f': {
                // Narrowing to single precision can lose digits, so a value may unpack slightly
                // different from what was packed.
                const float single = static_cast<float>(next_value().f());
                put_uint(out, std::bit_cast<uint32_t>(single), 4, order);
                break;
            }
            case 'i':
            case 'u': {
                // Signed and unsigned codes write the same bits, and the width simply cuts them:
                // 300 in one byte becomes 44. The difference shows when unpacking.
                const auto v = static_cast<uint64_t>(next_value().i());
                if (n == 16) {
                    // The upper half repeats the sign bit, so -1 becomes sixteen FF bytes.
                    put_u128(out, v, (v >> 63) ? ~uint64_t{0} : 0, order);
                } else {
                    put_uint(out, v, n, order);
                }
                break;
            }
            case 's': {
                const Bytes b = next_value().as_bytes();
                const uint64_t count = b.size();
                // A prefix that cannot hold the length would describe a different record.
                if (n < 8 && count >> (8 * n) != 0) {
                    return ps.fail(ParseErrorKind::BadPack{
                        "'s" + std::to_string(8 * n) +
                        "' length prefix too small for len=" + std::to_string(count)});
                }
                if (n == 16) {
                    put_u128(out, count, 0, order);
                } else {
                    put_uint(out, count, n, order);
                }
                append(out, b);
                break;
            }
            case 'x': out.push_back(0); break;
            // No length is written, so on unpacking 'y' takes all the data that is left.
            case 'y': append(out, next_value().as_bytes()); break;
            // The zero byte ends the value, so one that contains a zero itself unpacks only up to
            // that zero.
            case 'z':
                append(out, next_value().as_bytes());
                out.push_back(0);
                break;
        }
        ps.skip_ws();
    }
    return VVal::new_byt(std::move(out));
}

// Reads data as the format says and returns a vector with one element for each code that yields a
// value; byte orders and 'x' add none.
PResult<VVal> do_unpack(std::string_view format, std::span<const uint8_t> data) {
    State ps(format, "<pack string>");
    Order order = kNative;
    VVal out = VVal::vec();
    const size_t len = data.size();
    size_t o = 0;
    // The reads below check `width > len - o`: o never passes len, so nothing can overflow.
    auto too_small = [&](size_t width) {
        return ps.fail(ParseErrorKind::BadPack{"data too small at offset=" + std::to_string(o) +
                                               ", expected len=" + std::to_string(width)});
    };
    ps.skip_ws();
    // Stops when either side runs out. Codes left after the end of the data are not even checked,
    // and data left after the format is ignored, so the caller may get fewer elements than the
    // format has codes.
    while (!ps.at_end() && o < len) {
        auto code = read_code(ps);
        if (!code) return std::unexpected(std::move(code.error()));
        const size_t n = code->n;
        switch (code->c) {
            case '<':
            case '>':
            case '=': set_order(order, code->c); break;
            case 'b':
                // The loop condition guarantees one byte at o, which is why 'b', 'x' and 'z' have
                // no length check.
                out.push(VVal::new_byt(Bytes{data[o]}));
                ++o;
                break;
            case 'c':
                // A count of 0 passes and yields an empty byte string.
                if (n > len - o) {
                    return ps.fail(
                        ParseErrorKind::BadPack{"'c" + std::to_string(n) +
                                                "' data too small at offset=" + std::to_string(o)});
                }
                out.push(VVal::new_byt(Bytes(data.begin() + static_cast<ptrdiff_t>(o),
                                             data.begin() + static_cast<ptrdiff_t>(o + n))));
                o += n;
                break;
            case 'd':
                if (8 > len - o) return too_small(8);
                out.push(VVal::new_flt(std::bit_cast<double>(get_uint(data.subspan(o), 8, order))));
                o += 8;
                break;
            case 'f': {
                if (4 > len - o) return too_small(4);
                const auto bits = static_cast<uint32_t>(get_uint(data.subspan(o), 4, order));
                // Widening a single to a double is exact, so no further precision is lost here.
                out.push(VVal::new_flt(static_cast<double>(std::bit_cast<float>(bits))));
                o += 4;
                break;
            }
            case 'i':
            case 'u': {
                // The check must come before get_uint or get_u128, which read their bytes without
                // one.
                if (n > len - o) return too_small(n);
                const bool is_signed = code->c == 'i';
                int64_t v;
                if (n == 16) {
                    const U128 w = get_u128(data.subspan(o), order);
                    // Only what 64 bits hold comes out; anything wider is refused, not cut.
                    const uint64_t sign = is_signed && (w.lo >> 63) ? ~uint64_t{0} : 0;
                    // The upper half must be the plain extension of the lower: all ones for a
                    // negative i128, otherwise zero.
                    if (w.hi != sign) {
                        return ps.fail(ParseErrorKind::BadPack{
                            std::string(1, char(code->c)) +
                            "128 value does not fit 64 bits at offset=" + std::to_string(o)});
                    }
                    v = static_cast<int64_t>(w.lo);
                } else {
                    // A u64 of 2^63 or more keeps its bits and therefore comes out as a negative
                    // int64_t; narrower unsigned widths stay non-negative.
                    v = extend(get_uint(data.subspan(o), n, order), n, is_signed);
                }
                out.push(VVal::new_int(v));
                o += n;
                break;
            }
            case 's': {
                if (n > len - o) return too_small(n);
                uint64_t l;
                if (n == 16) {
                    const U128 w = get_u128(data.subspan(o), order);
                    // A length beyond 64 bits becomes the largest value, so the comparison with
                    // the remaining data below rejects it.
                    l = w.hi != 0 ? std::numeric_limits<uint64_t>::max() : w.lo;
                } else {
                    l = get_uint(data.subspan(o), n, order);
                }
                // Moves past the prefix first, so that the check and its error message refer to
                // where the content starts.
                o += n;
                if (l > len - o) {
                    return ps.fail(ParseErrorKind::BadPack{
                        "'s' not enough data after offset=" + std::to_string(o) +
                        ", expected at least len=" + std::to_string(l)});
                }
                // The length is now known to be at most len - o, so it fits size_t.
                const auto count = static_cast<size_t>(l);
                out.push(VVal::new_byt(Bytes(data.begin() + static_cast<ptrdiff_t>(o),
                                             data.begin() + static_cast<ptrdiff_t>(o + count))));
                o += count;
                break;
            }
            // Skips a byte without looking at its value.
            case 'x': ++o; break;
            case 'y':
                out.push(
                    VVal::new_byt(Bytes(data.begin() + static_cast<ptrdiff_t>(o), data.end())));
                // Ends the loop, so codes after 'y' are not read.
                o = len;
                break;
            case 'z': {
                const auto start = data.begin() + static_cast<ptrdiff_t>(o);
                const auto zero = std::find(start, data.end(), uint8_t{0});
                out.push(VVal::new_byt(Bytes(start, zero)));
                // Continues behind the zero byte, which is not part of the value: 61 62 00 63 from
                // offset 0 gives "ab" and offset 3. Without a zero the rest of the data is the
                // value.
                o = zero == data.end() ? len : static_cast<size_t>(zero - data.begin()) + 1;
                break;
            }
        }
        // Without this a trailing blank in the format would reach read_code and be refused while
        // data is left.
        ps.skip_ws();
    }
    return out;
}

}  // namespace qorla::stdlib
