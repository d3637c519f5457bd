// Fuzz entry point of the JSON reader: any input reads or names its fault with a position, and
// what reads writes back (compact and pretty) to text that reads to the same compact text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = zv::json::parse(text);
    if (!v) {
        if (v.error().line == 0 || v.error().diagnostic().empty()) std::abort();
        return 0;
    }
    const std::string compact = zv::json::write_compact(*v);
    for (const std::string& written : {compact, zv::json::write_pretty(*v)}) {
        auto back = zv::json::parse(written);
        if (!back || zv::json::write_compact(*back) != compact) std::abort();
    }
    return 0;
}
