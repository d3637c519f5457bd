// Base64 with the standard and the URL-safe alphabets, with or without padding.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zv {

struct Base64Variant {
    bool url_safe = false;  // '-' and '_' instead of '+' and '/'
    bool pad = true;        // the encoder fills the last group with '='
};

std::string base64_encode(std::span<const uint8_t> in, Base64Variant v);

// Up to two '=' that complete the last group of four are accepted in either variant. Failures:
// "Invalid byte N, offset P." (a byte outside the alphabet, P counted from 0), "Encoded text
// cannot have a 6-bit remainder." and "Invalid last symbol N, offset P." (unused low bits of the
// last symbol set).
std::expected<std::vector<uint8_t>, std::string> base64_decode(std::span<const uint8_t> in,
                                                               Base64Variant v);

}  // namespace zv
