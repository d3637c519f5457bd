// Input placement for in-place processing.
#include "plugin/audio_buffer.h"

#include <cstring>

namespace zelvora::plug {

void place_inputs_in_outputs(const float* const* inputs, uint32_t input_count,
                             float* const* outputs, uint32_t output_count, uint32_t frames) {
    const size_t bytes = size_t{frames} * sizeof(float);
    for (uint32_t c = 0; c < output_count; ++c) {
        const float* in = (inputs && c < input_count) ? inputs[c] : nullptr;
        float* out = outputs[c];
        if (in == out) continue;
        // memmove: a host may hand overlapping input and output ranges.
        if (in)
            std::memmove(out, in, bytes);
        else
            std::memset(out, 0, bytes);
    }
}

}  // namespace zelvora::plug
