// Fuzz entry point of the CSV reader: the first byte picks the delimiter, the second the row
// separator, the rest is the data. Any data gives a table or the runaway-field error, never a
// crash, and a table that was read writes back to CSV that reads as the same table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "qorla/formats/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Delimiters and separators that share no character, so a written table reads back.
    static constexpr char32_t kDelims[] = {',', ';', '\t', U'\u00a7'};
    static constexpr std::string_view kSeps[] = {"\r\n", "\n", "||", "\xc2\xb6", "ab"};
    const char32_t delim = kDelims[data[0] % std::size(kDelims)];
    const std::string_view sep = kSeps[data[1] % std::size(kSeps)];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    auto table = qorla::parse_csv(delim, sep, text);
    if (!table) return 0;
    const std::string written = qorla::to_csv(delim, sep, false, *table);
    auto back = qorla::parse_csv(delim, sep, written);
    if (!back || back->s() != table->s()) {
        std::fprintf(stderr, "written CSV does not read back:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
