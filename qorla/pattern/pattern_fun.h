// Pattern function values: find the first match ($r), visit every match ($rg) and replace
// every match ($rs). Each stores its latest match value into the cell of the global `\`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"
#include "qorla/pattern/pattern_matcher.h"

namespace qorla {

enum class RegexMode : int { Find = 0, ForEach = 1, Substitute = 2 };

// The function of a pattern text in a mode, storing its results into `cell` (a reference, or
// none to store nothing); the pattern text's parse error otherwise.
parser::PResult<VVal> create_regex_find_function(std::string_view pattern, const VVal& cell,
                                                 RegexMode mode);

namespace pattern {

// A pattern text parsed and compiled, wrapped for search (or for the start only when it begins
// with "$^").
parser::PResult<PatternMatcher> parse_and_compile_regex(std::string_view text);

// The text a value is searched as: a string's or symbol's own text, otherwise its raw text
// (kept in `buf`).
std::string_view text_of(const VVal& v, std::string& buf);

// Stores a copy of v into the match-result cell (nothing when the cell is none).
void store_result(const VVal& cell, const VVal& v);

// The first match of a compiled pattern in a text, as a match value; nothing when the search
// ran past its budget of steps (kPatternTooComplex).
std::optional<VVal> find_first(const Matcher& m, std::string_view text);

// Successive matches over one text. Each search starts where the previous match ended; after
// an empty match it starts one character later, and an empty match at the end comes once. All
// searches share one budget of steps over the text; past it no match comes and too_complex().
class FindAllState {
public:
    struct Match {
        VVal value;
        size_t offs;
        size_t len;
    };
    FindAllState(const Matcher& m, std::string_view text) : m_(m), text_(text) {
        st_.set_text(text);
        st_.budget_for(text.size());
    }
    std::optional<Match> next();
    bool too_complex() const { return st_.too_complex; }

private:
    const Matcher& m_;
    std::string_view text_;
    SelectorState st_;
    size_t pos_ = 0;
    bool done_ = false;
};

}  // namespace pattern
}  // namespace qorla
