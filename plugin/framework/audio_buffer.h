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
    // Whether input(c) is one of the channels, decided with the bus so that a plug-in need not
    // compare pointers every block.
    bool input_in_place(uint32_t c) const { return (in_place_ >> c) & 1u; }
    bool any_input_in_place() const { return in_place_ != 0; }

private:
    friend class MainBusMemo;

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

// The main bus of each process call of one instance. Most hosts hand the same buffers block after
// block, so when the last block's host pointers, channel counts and length come again, the stereo
// bus decided then is used without looking at the buffers again. Any other block is decided
// afresh, with its output pointers checked.
class MainBusMemo {
public:
    // For a plug-in that reads `direct` channels' inputs itself (its direct_inputs).
    explicit MainBusMemo(uint32_t direct) : direct_(direct) {}

    // main_bus of the host's buffers (frames above zero; `inputs` may be null only when
    // input_count is zero), or null when an output pointer is null. It stays valid until the next
    // call.
    const AudioBuffer* bus(const float* const* inputs, uint32_t input_count, float* const* outputs,
                           uint32_t output_count, uint32_t frames) {
        const float* in0 = input_count > 0 ? inputs[0] : nullptr;
        const float* in1 = input_count > 1 ? inputs[1] : nullptr;
        // frames_ is zero while nothing is remembered, and a remembered output is never null. A
        // remembered bus has the host's inputs as given.
        if (frames == frames_ && output_count == 2 && outputs[0] == out_[0] &&
            outputs[1] == out_[1] && in0 == bus_.inputs_[0] && in1 == bus_.inputs_[1]) {
            // The host may have moved the array that holds the same pointers.
            bus_.channels_ = outputs;
            return &bus_;
        }
        return decide(inputs, input_count, outputs, output_count, frames);
    }

private:
    const AudioBuffer* decide(const float* const* inputs, uint32_t input_count,
                              float* const* outputs, uint32_t output_count, uint32_t frames);

    const uint32_t direct_;
    uint32_t frames_ = 0;
    AudioBuffer bus_;
    float* out_[2] = {};
};

}  // namespace zelvora::plug
