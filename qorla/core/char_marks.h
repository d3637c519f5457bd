// Where a string's characters start, learnt as far as indexing has needed them: finding a
// character by its position walks no character of ASCII text and fewer than kStride of others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qorla {

// Byte offset of character n of s (s.size() when s has no more), walked from the start.
size_t walk_chars(std::string_view s, uint64_t n);

class CharMarks {
public:
    static constexpr size_t kStride = 64;

    // Byte offset of character n of s, or s.size() when s has no more than n characters. s is the
    // text the marks were taken of; a text of another size starts them anew.
    size_t offset(std::string_view s, uint64_t n);

private:
    // Looks at s until character n is passed or s ends.
    void scan_past(std::string_view s, uint64_t n);

    size_t bytes_ = 0;    // the size of the text the marks are of
    size_t scanned_ = 0;  // bytes looked at, ending where a character starts
    size_t chars_ = 0;    // characters in them
    bool ascii_ = true;   // all of them ASCII: character k starts at byte k
    // Otherwise where characters 0, kStride, 2 * kStride, ... start, for those below chars_.
    std::vector<size_t> marks_;
};

}  // namespace qorla
