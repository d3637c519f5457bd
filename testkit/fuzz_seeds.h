// The seed inputs of a fuzz target (its fuzz_corpus/<name>/ folder), for tests that replay them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/splitmix64.h"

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

// Seeded random edits of the seeds (`rounds` of them): pieces of the input language spliced in,
// erased runs, stray bytes and cut tails. `check` sees every edited text; a fatal failure in it
// ends the walk.
template <class Check>
void for_edited_seeds(const std::vector<std::string>& seeds, std::span<const char* const> pieces,
                      uint64_t seed, Check check, int rounds = 20000) {
    zv::SplitMix64 rng(seed);
    auto below = [&](size_t n) { return static_cast<size_t>(rng.next_u64() % n); };
    for (int round = 0; round < rounds; ++round) {
        std::string s = seeds[below(seeds.size())];
        for (size_t edits = 1 + below(6); edits > 0; --edits) {
            const size_t at = below(s.size() + 1);
            switch (below(4)) {
                case 0: s.insert(at, pieces[below(pieces.size())]); break;
                case 1: s.erase(at, 1 + below(6)); break;
                case 2: s.insert(at, 1, static_cast<char>(below(256))); break;
                default: s.resize(at); break;
            }
        }
        check(s);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace testkit
