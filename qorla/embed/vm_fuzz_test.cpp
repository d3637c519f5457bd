// Tests of the virtual machine's fuzz target: the programs its generator makes compile (a
// program the compiler refuses tests nothing of the machine), and its seeds reach every
// construct the generator knows.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/splitmix64.h"
#include "qorla/embed/testing/program_generator.h"
#include "qorla/testing/compiler_testing.h"
#include "testkit/fuzz_seeds.h"

namespace {

using qorla::testing::GeneratedProgram;
using qorla::testing::ProgramGenerator;

GeneratedProgram generate(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    return ProgramGenerator::generate(std::span<const uint8_t>(p, bytes.size()));
}

TEST(VmFuzz, GeneratedProgramsCompile) {
    zv::SplitMix64 rng(0x45);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(rng.next_u64() % 600, '\0');
        for (char& c : bytes) c = static_cast<char>(rng.next_u64());
        const GeneratedProgram p = generate(bytes);
        const std::string out = qorla::testing::run(p.code);
        ASSERT_EQ(out.find("Compile error"), std::string::npos) << out << "\n" << p.code;
        ASSERT_EQ(out.find("Parse error"), std::string::npos) << out << "\n" << p.code;
    }
}

TEST(VmFuzz, SeedsReachEveryConstruct) {
    std::string all;
    for (const std::string& s : testkit::read_fuzz_seeds(ZELVORA_FUZZ_CORPUS)) {
        // Compile-only inputs (first byte 7 modulo 8) are not generated.
        if (s.empty() || static_cast<uint8_t>(s[0]) % 8 == 7) continue;
        all += generate(s.substr(1)).code;
    }
    const char* const constructs[] = {
        "_proto", "$data", "return :", "return ", "break ", "next[]", "_? ", "$@vec",
        "$@int",  "iter ", " map ",    "filter ", " for ",  "!(",     ".(",  "$&&",
        ".*",     "+>",    "<+",       "\\:",     "{|1|",   "$iter",  "[[",  "on_error",
        "/$e",    "jump",  "$i(",      "$f(",     "@"};
    for (const char* c : constructs) EXPECT_NE(all.find(c), std::string::npos) << c;
}

}  // namespace
