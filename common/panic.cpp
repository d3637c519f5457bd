// Broken invariants: message, line feed, abort.
#include "common/panic.h"

#include <cstdio>
#include <cstdlib>

namespace zv {

void panic(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zv
