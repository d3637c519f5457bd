// Fuzz entry point of the TOML reader: any text gives a value or a parse error, never a crash,
// and a value that read writes back to TOML that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "qorla/core/vval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = qorla::VVal::from_toml(text);
    if (!v) return v.error().empty() ? -1 : 0;
    auto written = v->to_toml(true);
    if (!written) return 0;
    auto back = qorla::VVal::from_toml(*written);
    if (!back) {
        std::fprintf(stderr, "written TOML does not read: %s\n%s\n", back.error().c_str(),
                     written->c_str());
        std::abort();
    }
    return 0;
}
