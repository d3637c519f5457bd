// Broken invariants: message, line feed, abort.
#include "common/panic.h"

#include <cstdlib>

#include "common/line_writer.h"

namespace zv {

void panic(std::string_view message) {
    write_stderr_line(message);
    std::abort();
}

}  // namespace zv
