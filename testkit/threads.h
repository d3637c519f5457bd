// The process's threads as /proc shows them: for tests that check which threads run and whether
// a thread sleeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

// How often the threads named `name` have been switched out (both kinds together); none when no
// thread has that name.
inline std::optional<uint64_t> context_switches_of(std::string_view name) {
    std::optional<uint64_t> total;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        uint64_t n = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:"))
                n += std::stoull(line.substr(line.find(':') + 1));
        }
        total = total.value_or(0) + n;
    }
    return total;
}

}  // namespace testkit
