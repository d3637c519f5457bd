// The audio a plug-in processes: the main bus as a list of channels of equal length, which hold
// the host's input on entry and must hold the plug-in's output on return.
#pragma once

#include <cstdint>

namespace zelvora::plug {

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(float* const* channels, uint32_t channel_count, uint32_t frames)
        : channels_(channels), channel_count_(channel_count), frames_(frames) {}

    uint32_t channels() const { return channel_count_; }
    uint32_t frames() const { return frames_; }
    // Channel pointers are never null.
    float* channel(uint32_t c) const { return channels_[c]; }

private:
    float* const* channels_ = nullptr;
    uint32_t channel_count_ = 0;
    uint32_t frames_ = 0;
};

// Places the host's main inputs in the main outputs: each output channel receives the input
// channel of the same index, or zeros when there is none (or its pointer is null). Inputs and
// outputs may be the same buffers. Output pointers must be valid.
void place_inputs_in_outputs(const float* const* inputs, uint32_t input_count,
                             float* const* outputs, uint32_t output_count, uint32_t frames);

}  // namespace zelvora::plug
