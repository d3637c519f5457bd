// The main bus of a process call: where the plug-in finds the host's inputs.
#include "plugin/framework/audio_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zelvora::plug {

namespace {

// Whether two runs of `bytes` bytes share any.
bool samples_overlap(const float* a, const float* b, size_t bytes) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// A direct input stays where the host has it, so nothing written before the plug-in reads it may
// touch it: it may be one of the direct channels (whose outputs only the plug-in writes, after
// reading), but overlap no other channel.
bool stays_direct(const float* in, float* const* outputs, uint32_t output_count, uint32_t direct,
                  size_t bytes) {
    for (uint32_t k = 0; k < output_count; ++k) {
        if (in == outputs[k] ? k >= direct : samples_overlap(in, outputs[k], bytes)) return false;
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
    direct = std::min({direct, AudioBuffer::kDirectInputs, output_count});
    const float* in[AudioBuffer::kDirectInputs] = {};
    bool keep[AudioBuffer::kDirectInputs] = {};
    for (uint32_t c = 0; c < direct; ++c) {
        in[c] = c < input_count ? inputs[c] : nullptr;
        keep[c] = !in[c] || stays_direct(in[c], outputs, output_count, direct, bytes);
    }
    // A direct input that is the output of a channel placed after all would be overwritten.
    for (uint32_t pass = 1; pass < direct; ++pass) {
        for (uint32_t c = 0; c < direct; ++c) {
            for (uint32_t k = 0; k < direct; ++k) {
                if (keep[c] && !keep[k] && in[c] == outputs[k]) keep[c] = false;
            }
        }
    }
    std::array<const float*, AudioBuffer::kDirectInputs> in_direct{};
    for (uint32_t c = 0; c < output_count; ++c) {
        const float* host_in = c < input_count ? inputs[c] : nullptr;
        if (c < AudioBuffer::kDirectInputs) {
            if (keep[c]) {
                in_direct[c] = host_in;
                continue;
            }
            in_direct[c] = outputs[c];  // placed, so read in place
        }
        place(host_in, outputs[c], bytes);
    }
    return AudioBuffer(outputs, output_count, frames, in_direct);
}

}  // namespace zelvora::plug
