// The main bus of a process call: where the plug-in finds the host's inputs.
#include "plugin/audio_buffer.h"

#include <cstdint>
#include <cstring>

namespace zelvora::plug {

namespace {

bool overlap(const float* a, const float* b, size_t bytes) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// A direct input stays where the host has it: nothing the framework or the plug-in writes before
// reading it may touch it, so it may be its own output channel but overlap no other.
bool stays_direct(const float* in, uint32_t c, float* const* outputs, uint32_t output_count,
                  size_t bytes) {
    for (uint32_t k = 0; k < output_count; ++k) {
        if (in == outputs[k] ? k != c : overlap(in, outputs[k], bytes)) return false;
    }
    return true;
}

void place(const float* in, float* out, size_t bytes) {
    if (in == out) return;
    // memmove: a host may hand overlapping input and output ranges.
    if (in)
        std::memmove(out, in, bytes);
    else
        std::memset(out, 0, bytes);
}

}  // namespace

AudioBuffer main_bus(const float* const* inputs, uint32_t input_count, float* const* outputs,
                     uint32_t output_count, uint32_t frames, uint32_t direct) {
    const size_t bytes = size_t{frames} * sizeof(float);
    if (!inputs) input_count = 0;
    bool keep[AudioBuffer::kDirectInputs] = {};
    for (uint32_t c = 0; c < direct && c < AudioBuffer::kDirectInputs && c < output_count; ++c) {
        const float* in = c < input_count ? inputs[c] : nullptr;
        keep[c] = !in || stays_direct(in, c, outputs, output_count, bytes);
    }
    std::array<const float*, AudioBuffer::kDirectInputs> in_direct{};
    for (uint32_t c = 0; c < output_count; ++c) {
        const float* in = c < input_count ? inputs[c] : nullptr;
        if (c < AudioBuffer::kDirectInputs) {
            if (keep[c]) {
                in_direct[c] = in;
                continue;
            }
            in_direct[c] = outputs[c];  // placed, so read in place
        }
        place(in, outputs[c], bytes);
    }
    return AudioBuffer(outputs, output_count, frames, in_direct);
}

}  // namespace zelvora::plug
