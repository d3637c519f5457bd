// Runs the examples of the language reference (docs/qorla.md): every ```qorla block is one script
// context; the code up to a line holding "# => " is evaluated and its outcome compared with the
// text after the marker, and what that code printed with its "#> " lines.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "qorla/testing/stdio_testing.h"

namespace qorla {
namespace {

const char* const kDoc = ZELVORA_SOURCE_DIR "/../docs/qorla.md";

// One evaluation: the code since the previous one, the expected outcome (when the chunk ends
// in a "# => " line) and the expected output.
struct Chunk {
    int line = 0;  // the doc line that ends the chunk
    std::string code;
    bool has_result = false;
    std::string result;
    std::string output;
};

struct Example {
    int line = 0;  // the doc line of the opening fence
    std::vector<Chunk> chunks;
};

std::vector<Example> read_examples(std::istream& in) {
    std::vector<Example> examples;
    std::string text;
    int line = 0;
    bool inside = false;
    Chunk chunk;
    while (std::getline(in, text)) {
        ++line;
        if (!inside) {
            if (text == "```qorla") {
                inside = true;
                examples.push_back({line, {}});
                chunk = {};
            }
            continue;
        }
        if (text == "```") {
            inside = false;
            if (!chunk.code.empty() || !chunk.output.empty()) {
                chunk.line = line;
                examples.back().chunks.push_back(chunk);
            }
            continue;
        }
        if (text.starts_with("#> ") || text == "#>") {
            chunk.output += text.substr(text.size() > 2 ? 3 : 2) + "\n";
            continue;
        }
        chunk.code += text + "\n";
        const size_t marker = text.rfind("# => ");
        if (marker != std::string::npos) {
            chunk.line = line;
            chunk.has_result = true;
            chunk.result = text.substr(marker + 5);
            examples.back().chunks.push_back(chunk);
            chunk = {};
        }
    }
    return examples;
}

TEST(LanguageReference, EveryExampleGivesWhatTheDocSays) {
    std::ifstream file(kDoc);
    ASSERT_TRUE(file) << kDoc;
    const std::vector<Example> examples = read_examples(file);
    ASSERT_FALSE(examples.empty()) << "no ```qorla blocks in " << kDoc;
    for (const Example& ex : examples) {
        if (ex.chunks.empty()) {
            ADD_FAILURE_AT(kDoc, ex.line) << "example checks nothing";
            continue;
        }
        testing::StdioContext io;
        for (const Chunk& c : ex.chunks) {
            io.out->text.clear();
            const EvalResult r = io.sc.ctx.eval_string(c.code, "ref.qo");
            const std::string got = testing::outcome(r);
            // A chunk that only prints must still run to its end.
            if (c.has_result ? got != c.result : !r) {
                ADD_FAILURE_AT(kDoc, c.line)
                    << "result\n  want: " << c.result << "\n  got:  " << got << "\n  code:\n"
                    << c.code;
            }
            if (io.out->text != c.output) {
                ADD_FAILURE_AT(kDoc, c.line) << "output\n  want: \"" << c.output << "\"\n  got:  \""
                                             << io.out->text << "\"\n  code:\n"
                                             << c.code;
            }
        }
    }
}

}  // namespace
}  // namespace qorla
