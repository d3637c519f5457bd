// The parse entry: a whole source text as one top-level block.
#include "qorla/parser/parser.h"

#include "qorla/parser/grammar.h"

namespace qorla::parser {

PResult<VVal> parse_tree(std::string_view code, std::string_view file) {
    State ps(code, file);
    // A "}" that ends the top-level block ends the parse; what follows it is not looked at.
    return parse_block(ps, false, false, true);
}

std::expected<VVal, std::string> parse(std::string_view code, std::string_view file) {
    auto tree = parse_tree(code, file);
    if (!tree) return std::unexpected(tree.error().diagnostic());
    return std::move(*tree);
}

}  // namespace qorla::parser
