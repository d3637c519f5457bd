// Finding characters by position in a text, from marks taken on the way.
#include "qorla/core/char_marks.h"

#include "common/utf8.h"

namespace qorla {

size_t walk_chars(std::string_view s, uint64_t n) {
    size_t i = 0;
    for (uint64_t k = 0; k < n && i < s.size(); ++k) i += zv::utf8::decode(s, i).len;
    return i;
}

void CharMarks::scan_past(std::string_view s, uint64_t n) {
    if (ascii_) {
        while (scanned_ < s.size() && chars_ <= n &&
               static_cast<unsigned char>(s[scanned_]) < 0x80) {
            ++scanned_;
            ++chars_;
        }
        if (scanned_ == s.size() || chars_ > n) return;
        // The first character that is not ASCII: the prefix gets its marks.
        ascii_ = false;
        for (size_t c = 0; c < chars_; c += kStride) marks_.push_back(c);
    }
    while (scanned_ < s.size() && chars_ <= n) {
        if (chars_ % kStride == 0) marks_.push_back(scanned_);
        scanned_ += zv::utf8::decode(s, scanned_).len;
        ++chars_;
    }
}

size_t CharMarks::offset(std::string_view s, uint64_t n) {
    if (bytes_ != s.size()) {
        *this = CharMarks();
        bytes_ = s.size();
    }
    if (n >= chars_) scan_past(s, n);
    if (n >= chars_) return s.size();
    if (ascii_) return static_cast<size_t>(n);
    const size_t k = static_cast<size_t>(n / kStride);
    size_t i = marks_[k];
    for (uint64_t c = k * uint64_t{kStride}; c < n; ++c) i += zv::utf8::decode(s, i).len;
    return i;
}

}  // namespace qorla
