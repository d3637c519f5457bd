// The cosine table behind fast_sin.
#include "sorvix_dsp/fast_sin.h"

#include <mutex>

namespace sorvix {

std::array<float, 513> FAST_COS_TAB{};

void init_cos_tab() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < 512; ++i) {
            FAST_COS_TAB[i] = std::cos(static_cast<float>(i) * 0.012271847f);
        }
        FAST_COS_TAB[512] = 1.0f;
    });
}

namespace {
// So that no caller can see an empty table, whatever it forgets to call.
const bool table_filled = (init_cos_tab(), true);
}  // namespace

}  // namespace sorvix
