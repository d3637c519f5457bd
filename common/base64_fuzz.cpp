// Fuzz entry point of the Base64 decoder: any input decodes or names its fault, and what decodes
// encodes back to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zv::Base64Variant v{.url_safe = size % 2 == 1, .pad = size % 3 == 0};
    auto r = zv::base64_decode({data, size}, v);
    if (!r) return r.error().empty() ? -1 : 0;
    const std::string text = zv::base64_encode(*r, v);
    auto back = zv::base64_decode({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, v);
    if (!back || *back != *r) std::abort();
    return 0;
}
