// The walk over the matches of a regular expression: leftmost first, not overlapping, left to
// right; an empty match moves the next search on by one character.
#pragma once

#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "common/utf8.h"

namespace qorla::stdlib {

// Calls `on_match(groups)` for each match; groups[0] is the whole match, groups[i] capture group
// i (a null data pointer when the group took no part). `on_match` returns false to stop.
template <class F>
void for_each_match(const re2::RE2& re, std::string_view text, F&& on_match) {
    std::vector<re2::StringPiece> groups(static_cast<size_t>(re.NumberOfCapturingGroups()) + 1);
    const re2::StringPiece subject(text.data(), text.size());
    size_t pos = 0;
    while (pos <= text.size()) {
        if (!re.Match(subject, pos, text.size(), re2::RE2::UNANCHORED, groups.data(),
                      static_cast<int>(groups.size()))) {
            return;
        }
        const size_t start = static_cast<size_t>(groups[0].data() - text.data());
        const size_t end = start + groups[0].size();
        if (!on_match(static_cast<const std::vector<re2::StringPiece>&>(groups))) return;
        if (end > start) {
            pos = end;
        } else if (end < text.size()) {
            pos = end + zv::utf8::decode(text, end).len;
        } else {
            return;
        }
    }
}

}  // namespace qorla::stdlib
