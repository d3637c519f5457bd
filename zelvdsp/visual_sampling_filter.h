// Display filter for the editor's LED and output values: the recent negative and positive peaks
// of at most one value per editor frame.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zelv {

class VisualSamplingFilter {
public:
    // The caller flips `recalc` once per frame; until it flips again the last result is given back
    // and `value` is ignored. Returns (negative peak, positive peak), both as magnitudes.
    std::pair<float, float> get(bool recalc, float value) {
        if (recalc == recalc_) return last_;
        recalc_ = recalc;
        idx_ = (idx_ + 1) % values_.size();
        values_[idx_] = value;
        float neg = 0.0f;
        float pos = 0.0f;
        for (float v : values_) {
            if (v >= 0.0f) {
                if (v > pos) pos = v;
            } else if (-v > neg) {
                neg = -v;
            }
        }
        last_ = {neg, pos};
        return last_;
    }

private:
    size_t idx_ = 0;
    std::array<float, 10> values_{};
    std::pair<float, float> last_{0.0f, 0.0f};
    bool recalc_ = false;
};

}  // namespace zelv
