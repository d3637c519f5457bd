// Diagnostic lines on standard error.
#include "plugin/framework/diag.h"

#include <atomic>
#include <string>

#include "common/line_writer.h"

namespace zelvora::plug {

namespace {
// Relaxed order is enough for each access: the flag publishes no other data, it only decides
// whether a line is written.
std::atomic<bool> g_enabled{false};
}

void init_diagnostics() { g_enabled.store(true, std::memory_order_relaxed); }

void diag(std::string_view message) {
    if (!g_enabled.load(std::memory_order_relaxed)) return;
    // Joined first, so the whole line goes out in one call.
    std::string line = "Zelvora: ";
    line += message;
    zv::write_stderr_line(line);
}

}  // namespace zelvora::plug
