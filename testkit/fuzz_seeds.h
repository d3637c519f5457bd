// The seed inputs of a fuzz target (its fuzz_corpus/<name>/ folder), for tests that replay them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testkit {

// The contents of every regular file in dir, in name order; with an extension, only those files.
inline std::vector<std::string> read_fuzz_seeds(const std::filesystem::path& dir,
                                                const std::string& extension = "") {
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        if (!extension.empty() && e.path().extension() != extension) continue;
        paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& p : paths) {
        std::ifstream f(p, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

}  // namespace testkit
