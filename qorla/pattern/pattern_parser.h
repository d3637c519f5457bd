// The pattern reader: pattern text ("*.wav$$", "$^-(^$*?)$$") into a pattern tree of script
// values, which the matcher compiles. Selectors read their key patterns with the same reader.
#pragma once

#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::pattern {

// Which characters end a literal run and a branch: pattern texts, or patterns inside a selector.
enum class ReadMode : uint8_t { Pattern, Selector };

// A branch is a vector of items; an alternation is [:Alt, branch, rest]. Items: (:I, :text),
// :Glob, :Any, (:CCls, "members"), (:NCCls, "members"), (:PatSub, tree), (:PatCap, tree),
// (:N0 / :N1 / :Opt / :N0- / :N1- / :Opt- / :ZwLA / :ZwNegLA, operand), :Start, :End, :WsChar,
// :NWsChar, :ToLowercase, :ToUppercase.
parser::PResult<VVal> parse_pattern(parser::State& ps, ReadMode mode);

// A whole pattern text (source name "<pattern>"): leading blank and "#" comment lines are
// skipped, and nothing may follow the pattern.
parser::PResult<VVal> parse_pattern_text(std::string_view text);

// The most items one pattern may hold: the matcher calls one item from the one before it, so
// the length of a pattern bounds the depth of a match (and of dropping the compiled pattern).
inline constexpr size_t kMaxPatternItems = 4096;
// The most alternatives one pattern may hold: alternation nests to the right, so each one is a
// level of the tree, of its compilation and of a match.
inline constexpr size_t kMaxPatternAlternatives = 256;

}  // namespace qorla::pattern
