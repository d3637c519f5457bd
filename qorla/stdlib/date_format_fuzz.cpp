// Fuzz entry point of the date formatter: the first eight bytes are a timestamp (missing ones 0),
// the rest a format; any input gives a text or an error naming the directive, never a crash. Local
// dates are taken too, through the zone rules of the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qorla/stdlib/date_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t t = 0;
    const size_t head = size < 8 ? size : 8;
    if (head > 0) std::memcpy(&t, data, head);
    const std::string_view format(reinterpret_cast<const char*>(data) + head, size - head);
    const auto utc = qorla::stdlib::format_date(qorla::stdlib::utc_date_time(t, 0), format);
    if (!utc && utc.error().empty()) {
        std::fprintf(stderr, "a format error without text\n");
        std::abort();
    }
    if (auto local = qorla::stdlib::local_date_time(t, 999999999)) {
        (void)qorla::stdlib::format_date(*local, format);
    }
    return 0;
}
