// The system's error texts, through the thread-safe lookup (scripts run on several threads).
#include "qorla/stdlib/os_handle.h"

#include <string.h>

namespace qorla::stdlib {

std::string os_error_text(int err) {
    char buf[256];
    // The GNU form gives a pointer to the text, which may or may not be buf.
    return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace qorla::stdlib
