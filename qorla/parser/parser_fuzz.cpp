// Fuzz entry point of the parser: any bytes give a tree or a parse error, never a crash, a hang
// or a leak. Built as a libFuzzer binary where the compiler has libFuzzer, and replayed by the
// unit tests everywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qorla/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view code(reinterpret_cast<const char*>(data), size);
    auto tree = qorla::parser::parse_tree(code, "fuzz.qo");
    // Printing walks every node of the tree, or renders the error with its snippet.
    const std::string text = tree ? tree->s() : tree.error().diagnostic();
    return text.empty() ? -1 : 0;
}
