// The audio a plug-in processes: the main bus as a list of channels of equal length, which must
// hold the plug-in's output on return, and the host's inputs of its first two channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvora::plug {

class AudioBuffer {
public:
    // The most input channels a plug-in can read apart from the output channels.
    static constexpr uint32_t kDirectInputs = 2;

    AudioBuffer() = default;
    // The host's inputs are in the channels themselves.
    AudioBuffer(float* const* channels, uint32_t channel_count, uint32_t frames)
        : channels_(channels), channel_count_(channel_count), frames_(frames) {
        for (uint32_t c = 0; c < kDirectInputs && c < channel_count; ++c) {
            inputs_[c] = channels[c];
            in_place_ |= uint8_t(1u << c);
        }
    }
    // The inputs of the first two channels as given: each is null (silence), one of the channels
    // (in place) or a run of `frames` samples that overlaps no channel.
    AudioBuffer(float* const* channels, uint32_t channel_count, uint32_t frames,
                const std::array<const float*, kDirectInputs>& inputs)
        : channels_(channels), channel_count_(channel_count), frames_(frames), inputs_(inputs) {
        for (uint32_t c = 0; c < kDirectInputs; ++c)
            for (uint32_t k = 0; k < channel_count; ++k)
                if (inputs[c] && inputs[c] == channels[k]) in_place_ |= uint8_t(1u << c);
    }

    uint32_t channels() const { return channel_count_; }
    uint32_t frames() const { return frames_; }
    // Channel pointers are never null.
    float* channel(uint32_t c) const { return channels_[c]; }
    // The host's input for channel c (below kDirectInputs); null for silence. It may be one of
    // the channels, so it is to be read before that channel is written.
    const float* input(uint32_t c) const { return inputs_[c]; }
    // Whether input(c) is one of the channels (then it must be copied aside before that channel
    // is written).
    bool input_in_place(uint32_t c) const { return (in_place_ >> c) & 1u; }
    bool any_input_in_place() const { return in_place_ != 0; }

private:
    float* const* channels_ = nullptr;
    uint32_t channel_count_ = 0;
    uint32_t frames_ = 0;
    std::array<const float*, kDirectInputs> inputs_{};
    uint8_t in_place_ = 0;  // bit c: input(c) is a channel
};

// The main bus of a process call. Each output channel receives the host's input channel of the
// same index, or zeros when there is none (or its pointer is null); inputs and outputs may be the
// same buffers. The first `direct` channels (at most kDirectInputs) are the exception: their
// inputs stay where the host has them and reach the plug-in through `AudioBuffer::input`, unless
// something written before the plug-in reads them would overwrite them (an input that overlaps an
// output channel other than by being exactly one of the direct ones, or that is the output of a
// channel placed after all); those are placed and read in place. Output pointers must be valid.
AudioBuffer main_bus(const float* const* inputs, uint32_t input_count, float* const* outputs,
                     uint32_t output_count, uint32_t frames, uint32_t direct);

}  // namespace zelvora::plug
