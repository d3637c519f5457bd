// The text of the block compiler's diagnostic tree dumps, bounded: both go to standard output on
// every compile, so neither may grow with a label's length or the number of paths in a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace zelv {

class DumpText {
public:
    // The whole dump stops at the first line that would start past this many bytes.
    static constexpr size_t kMaxBytes = size_t{4} << 20;
    // A longer line (a long label) is cut there and ends in " ...".
    static constexpr size_t kMaxLineBytes = 4096;

    // Whether a further line may start; the first refusal appends the cut note.
    bool begin_line() {
        if (cut_) return false;
        if (text_.size() >= kMaxBytes) {
            cut_ = true;
            fmt::format_to(std::back_inserter(text_), "... (cut after {} lines)\n", lines_);
            return false;
        }
        ++lines_;
        line_start_ = text_.size();
        return true;
    }
    // Ends the line begun last, cutting it (on a character boundary) when it is too long.
    void end_line() {
        if (text_.size() - line_start_ > kMaxLineBytes) {
            size_t end = line_start_ + kMaxLineBytes;
            while (end > line_start_ && (static_cast<uint8_t>(text_[end]) & 0xC0) == 0x80) --end;
            text_.resize(end);
            text_ += " ...";
        }
        text_ += '\n';
    }
    bool cut() const { return cut_; }
    std::string& text() { return text_; }

private:
    std::string text_;
    size_t lines_ = 0;
    size_t line_start_ = 0;
    bool cut_ = false;
};

}  // namespace zelv
