// A small MessagePack codec: writers that always choose the shortest form, and a pull reader that
// hands out one element (a scalar, or the header of an array, map or extension) at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorla::msgpack {

using Bytes = std::vector<uint8_t>;

void write_nil(Bytes& out);
void write_bool(Bytes& out, bool b);
// Non-negative values in the unsigned forms, negative ones in the signed forms.
void write_int(Bytes& out, int64_t v);
void write_uint(Bytes& out, uint64_t v);
void write_f64(Bytes& out, double v);
// The headers fail (false) for lengths above 2^32 - 1.
bool write_str(Bytes& out, std::string_view s);
bool write_bin(Bytes& out, std::span<const uint8_t> b);
bool write_array_header(Bytes& out, size_t n);
bool write_map_header(Bytes& out, size_t n);

struct Element {
    enum class Kind : uint8_t { Nil, Bool, Int, UInt, Float, Str, Bin, Array, Map, Ext };
    Kind kind = Kind::Nil;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0.0;                 // float 32 widened
    std::span<const uint8_t> data;  // Str and Bin
    uint32_t len = 0;               // elements of an Array, entries of a Map
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}
    // The next element. Failures: "IO error while reading marker: ..." and "IO error while
    // reading data: ..." for input that ends early, "wrong msgpack marker Reserved" for 0xc1.
    // An extension's header is read, its content is not.
    std::expected<Element, std::string> next();
    size_t pos() const { return pos_; }

private:
    std::expected<uint64_t, std::string> be(size_t n);
    std::expected<std::span<const uint8_t>, std::string> take(uint64_t n);

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

}  // namespace qorla::msgpack
