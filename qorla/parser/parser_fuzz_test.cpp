// Replays the parser's fuzz entry point over the seed corpus and over seeded random mutations of
// it, so that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/splitmix64.h"
#include "qorla/parser/parser.h"
#include "testkit/fuzz_seeds.h"

// Declared by hand to match the definition in parser_fuzz.cpp, which has no header; the C linkage
// must agree or the link fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const std::filesystem::path kCorpus = ZELVORA_FUZZ_CORPUS;

// Gives 0 when the tree or the error printed as some text and -1 when it printed as nothing, so
// the tests compare with 0.
int run(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::vector<std::string> seeds() { return testkit::read_fuzz_seeds(kCorpus, ".qo"); }

// The tokens of the libFuzzer dictionary ("..." lines with \\, \" and \xHH escapes).
std::vector<std::string> dictionary() {
    std::vector<std::string> out;
    std::ifstream f(ZELVORA_FUZZ_DICT);
    std::string line;
    while (std::getline(f, line)) {
        // The size check keeps front() off an empty line and stops a lone quote from serving as
        // both ends. Comments and blank lines are skipped here too.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string tok;
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] != '\\') {
                tok += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < line.size()) {
                // For \x41 the two characters after the x give 65, the letter A; i then moves by 3
                // and the loop step passes the last digit.
                tok += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                tok += line[++i];
            }
        }
        out.push_back(tok);
    }
    return out;
}

// The same seed and the same order of calls give the same inputs, so a failure can be repeated. An
// extra draw anywhere changes all inputs after it.
class Mutator {
public:
    Mutator(uint64_t seed, std::vector<std::string> dict) : rng_(seed), dict_(std::move(dict)) {}

    // Gives a value from 0 to n - 1; n of 0 gives 0 without a draw, which avoids a division by
    // zero.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_.next_u64() % n); }

    std::string mutate(std::string s) {
        const size_t edits = 1 + below(8);
        for (size_t i = 0; i < edits; ++i) {
            // The position may equal the size, so text can be added at the end and an empty string
            // can still grow.
            const size_t at = below(s.size() + 1);
            switch (below(6)) {
                case 0:  // a random byte (invalid UTF-8 included)
                    s.insert(at, 1, static_cast<char>(below(256)));
                    break;
                case 1:  // a token of the language
                    s.insert(at, dict_[below(dict_.size())]);
                    break;
                case 2:  // drop a range
                    // erase and substr cut the length at the end of the string, so a range may
                    // reach past it.
                    s.erase(at, below(16));
                    break;
                case 3:  // repeat a range, which nests brackets deeper
                    s.insert(at, s.substr(at, below(24)));
                    break;
                case 4:
                    // Flips one bit; at the end position there is no byte to change and the edit
                    // does nothing.
                    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1u << below(8)));
                    break;
                default:  // cut the text short
                    s.resize(at);
                    break;
            }
        }
        if (s.size() > 8192) s.resize(8192);
        return s;
    }

    std::string random_bytes() {
        std::string s(below(64), '\0');
        for (char& c : s) c = static_cast<char>(below(256));
        return s;
    }

private:
    zv::SplitMix64 rng_;
    std::vector<std::string> dict_;
};

TEST(ParserFuzz, SeedCorpusParsesCleanly) {
    // Seeds that parse let the mutations reach deep into the grammar.
    const auto corpus = seeds();
    // Without this check a wrong corpus path would leave the loops with nothing to test.
    ASSERT_GE(corpus.size(), 4u);
    for (const std::string& s : corpus) {
        auto tree = qorla::parser::parse_tree(s, "seed.qo");
        EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().diagnostic());
        EXPECT_EQ(run(s), 0);
    }
}

TEST(ParserFuzz, RandomMutationsNeitherCrashNorHang) {
    const auto corpus = seeds();
    const auto dict = dictionary();
    // mutate picks a token by index, which needs at least one.
    ASSERT_FALSE(dict.empty());
    Mutator m(0x5eed, dict);
    // Each round runs one mutation per seed and one noise string, so four seeds make 50000 inputs.
    for (int round = 0; round < 10000; ++round) {
        for (const std::string& s : corpus) {
            const std::string input = m.mutate(s);
            ASSERT_EQ(run(input), 0) << input;
        }
        const std::string noise = m.random_bytes();
        ASSERT_EQ(run(noise), 0);
    }
}

TEST(ParserFuzz, TokenSoupNeitherCrashesNorHangs) {
    const auto dict = dictionary();
    Mutator m(0xf00d, dict);
    for (int round = 0; round < 20000; ++round) {
        std::string s;
        const size_t n = 1 + m.below(40);
        // Tokens are joined without spaces, so neighbours can merge into other tokens.
        for (size_t i = 0; i < n; ++i) s += dict[m.below(dict.size())];
        ASSERT_EQ(run(s), 0) << s;
    }
}

}  // namespace
