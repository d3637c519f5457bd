// Fuzz entry point of the walk over regular-expression matches: the input up to its first newline
// is the expression, the rest the subject. Every match lies inside the subject, after the one
// before it, and the walk ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "qorla/stdlib/re_matches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    // Without a newline the whole input is the expression and the subject is empty.
    const size_t nl = std::min(in.find('\n'), in.size());
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    const re2::RE2 re(re2::StringPiece(in.data(), nl), opts);
    if (!re.ok()) return 0;
    const std::string_view subject = in.substr(std::min(nl + 1, in.size()));
    size_t last_end = 0;
    size_t last_start = 0;
    size_t matches = 0;
    qorla::stdlib::for_each_match(re, subject, [&](const std::vector<re2::StringPiece>& g) {
        const size_t start = static_cast<size_t>(g[0].data() - subject.data());
        const size_t end = start + g[0].size();
        // Starts rise strictly: an empty match moves the next search on.
        if (end > subject.size() || start < last_end || (matches > 0 && start <= last_start)) {
            std::abort();
        }
        last_start = start;
        last_end = end;
        ++matches;
        return true;
    });
    return 0;
}
