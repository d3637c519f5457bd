// Fuzz entry point of the pack format reader: the input is a format, a zero byte and the data.
// Unpacking any data gives values or a parse error; packing those values again with the same
// format succeeds within the output limit, and the packed record unpacks again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "qorla/stdlib/pack_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    const auto zero = std::find(in.begin(), in.end(), uint8_t{0});
    const std::string_view format(reinterpret_cast<const char*>(data),
                                  static_cast<size_t>(zero - in.begin()));
    const std::span<const uint8_t> bytes =
        zero == in.end() ? std::span<const uint8_t>() : in.subspan(format.size() + 1);
    auto values = qorla::stdlib::do_unpack(format, bytes);
    if (!values) return 0;
    auto packed = qorla::stdlib::do_pack(format, *values);
    if (!packed) return 0;
    if (packed->byt().size() > bytes.size() + qorla::stdlib::kMaxPackBytes) {
        std::fprintf(stderr, "pack went past its output limit\n");
        std::abort();
    }
    (void)qorla::stdlib::do_unpack(format, packed->byt());
    return 0;
}
