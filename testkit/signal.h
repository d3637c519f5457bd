// Measurements of rendered signals for tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace testkit {

// Frequency in Hz from the first and last rising zero crossings in [from, to), each placed
// between its two samples; 0 when there are fewer than two.
inline double rising_crossing_hz(std::span<const float> s, double rate, size_t from = 0,
                                 size_t to = static_cast<size_t>(-1)) {
    double first = -1.0;
    double last = -1.0;
    size_t count = 0;
    to = std::min(to, s.size());
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            const double t = double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0.0 : double(count - 1) * rate / (last - first);
}

}  // namespace testkit
