// The window shell on xcb, Xlib and GLX, and the frame loop that drives a WindowUI.
#include "zelvtk/window.h"

#include <algorithm>
#include <cstdio>

#include "common/float_text.h"

namespace zelvtk {

std::string FrameTimeMeasurement::report() const {
    uint64_t mn = 99'999'999, mx = 0, sum = 0;
    for (uint64_t s : samples_) {
        mn = std::min(mn, s);
        mx = std::max(mx, s);
        sum += s;
    }
    uint64_t avg = sum / kSlots;
    auto ms = [](uint64_t us) { return zv::fixed(static_cast<float>(us) / 1000.0f, 5, 3); };
    std::string label = label_;
    if (label.size() < 10) label.resize(10, ' ');
    return "Frame time [" + label + "]: min=" + ms(mn) + ", max=" + ms(mx) + ", avg=" + ms(avg);
}

void FrameTimeMeasurement::end_measure() {
    if (!start_) return;
    auto elapsed = std::chrono::steady_clock::now() - *start_;
    start_.reset();
    uint64_t us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    ++index_;
    if (index_ >= kSlots) {
        std::printf("%s\n", report().c_str());
        index_ = 0;
    }
    samples_[index_] = us;
}

}  // namespace zelvtk
