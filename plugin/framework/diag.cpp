// Diagnostic lines on standard error.
#include "plugin/framework/diag.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace zelvora::plug {

namespace {
std::atomic<bool> g_enabled{false};
}

void init_diagnostics() { g_enabled.store(true, std::memory_order_relaxed); }

void diag(std::string_view message) {
    if (!g_enabled.load(std::memory_order_relaxed)) return;
    std::string line = "Zelvora: ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zelvora::plug
