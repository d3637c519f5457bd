/*
 * Converts between bytes and base64 text in the standard or the URL-safe alphabet. Both directions
 * work on groups of 3 bytes and 4 symbols through a 24-bit word, then treat a shorter last group
 * apart. The decoder first settles the padding and checks every byte, so its later table lookups
 * need no checks, and it reports failures as text instead of throwing.
 */
#include "common/base64.h"

#include <array>

namespace zv {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Symbol values by byte; 0xff outside the alphabet.
constexpr std::array<uint8_t, 256> decode_table(const char* alphabet) {
    std::array<uint8_t, 256> t{};
    t.fill(0xff);
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = i;
    return t;
}
constexpr auto kStdTable = decode_table(kStd);
constexpr auto kUrlTable = decode_table(kUrl);

std::string at_offset(const char* what, uint8_t byte, size_t pos) {
    return std::string(what) + std::to_string(byte) + ", offset " + std::to_string(pos) + ".";
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> in, Base64Variant v) {
    const char* a = v.url_safe ? kUrl : kStd;
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        out += a[w >> 18];
        out += a[(w >> 12) & 63];
        out += a[(w >> 6) & 63];
        out += a[w & 63];
    }
    const size_t rest = in.size() - i;
    if (rest == 0) return out;
    // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
    // gives the symbol values 19 and 16, so "TQ", with "==" added if padding is wanted.
    const uint32_t w = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    out += a[w >> 18];
    out += a[(w >> 12) & 63];
    if (rest == 2) out += a[(w >> 6) & 63];
    if (v.pad) out.append(3 - rest, '=');
    return out;
}

std::expected<std::vector<uint8_t>, std::string> base64_decode(std::span<const uint8_t> in,
                                                               Base64Variant v) {
    const auto& table = v.url_safe ? kUrlTable : kStdTable;
    // Padding counts only where it completes the last group; any other '=' is an invalid byte.
    size_t n = in.size();
    size_t pad = 0;
    // The variant's pad flag is not consulted: "TQ" and "TQ==" both decode. "TQ=" does not fill a
    // group, so its '=' is put back and then fails the alphabet check at offset 2.
    while (pad < 2 && n > 0 && in[n - 1] == '=') {
        --n;
        ++pad;
    }
    if (pad > 0 && (n + pad) % 4 != 0) {
        n += pad;
        pad = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if (table[in[i]] == 0xff) {
            return std::unexpected(at_offset("Invalid byte ", in[i], i));
        }
    }
    // A lone symbol holds 6 bits, too few for a byte. Past this check the last group has 0, 2 or 3
    // symbols.
    if (n % 4 == 1)
        return std::unexpected(std::string("Encoded text cannot have a 6-bit remainder."));
    std::vector<uint8_t> out;
    out.reserve(n / 4 * 3 + 2);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t w = (uint32_t{table[in[i]]} << 18) | (uint32_t{table[in[i + 1]]} << 12) |
                           (uint32_t{table[in[i + 2]]} << 6) | table[in[i + 3]];
        out.push_back(static_cast<uint8_t>(w >> 16));
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    const size_t rest = n - i;
    if (rest == 0) return out;
    // Two symbols carry one byte (4 bits left over), three carry two (2 bits left over).
    const uint8_t last = table[in[n - 1]];
    // The left-over bits must be zero, so that each byte sequence has one spelling apart from
    // padding: "TQ==" passes, while "TR==" ends in value 17, whose low four bits are 1, and is
    // refused.
    const uint8_t unused = rest == 2 ? 0x0f : 0x03;
    if ((last & unused) != 0)
        return std::unexpected(at_offset("Invalid last symbol ", in[n - 1], n - 1));
    uint32_t w = (uint32_t{table[in[i]]} << 18) | (uint32_t{table[in[i + 1]]} << 12);
    if (rest == 3) w |= uint32_t{table[in[i + 2]]} << 6;
    out.push_back(static_cast<uint8_t>(w >> 16));
    if (rest == 3) out.push_back(static_cast<uint8_t>(w >> 8));
    return out;
}

}  // namespace zv
