// The shared buffers of one Scope node: three channels of 512 (high, low) pairs written on the
// audio thread and drawn by the editor, with per-channel display settings. Every field is an
// independent atomic word; a reader may see a block half written, which only affects the picture.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "sorvix_dsp/atomic_float.h"

namespace zelv {

class ScopeHandle {
public:
    static constexpr size_t kLen = 512;
    static constexpr size_t kChannels = 3;

    static std::shared_ptr<ScopeHandle> new_shared() { return std::make_shared<ScopeHandle>(); }

    // Channels are taken modulo 3 and positions modulo 512 everywhere, except that
    // write_oversampled stops at the end instead of wrapping.
    void write(size_t channel, size_t pos, std::pair<float, float> high_low) {
        bufs_[channel % kChannels][pos % kLen].set(high_low);
    }
    void write_oversampled(size_t channel, size_t start, size_t count, float v) {
        auto& buf = bufs_[channel % kChannels];
        const size_t end = start + count < start ? kLen : std::min(start + count, kLen);
        for (size_t p = start; p < end; ++p) buf[p].set({v, v});
    }
    std::pair<float, float> read(size_t channel, size_t pos) const {
        return bufs_[channel % kChannels][pos % kLen].get();
    }

    void set_offs_gain(size_t channel, float offset, float gain) {
        offs_gain_[channel % kChannels].set({offset, gain});
    }
    std::pair<float, float> get_offs_gain(size_t channel) const {
        return offs_gain_[channel % kChannels].get();
    }

    // The value is stored before the flag is raised.
    void set_threshold(std::optional<float> t) {
        if (t) {
            threshold_.set(*t);
            has_threshold_.store(true, std::memory_order_relaxed);
        } else {
            has_threshold_.store(false, std::memory_order_relaxed);
        }
    }
    std::optional<float> get_threshold() const {
        if (!has_threshold_.load(std::memory_order_relaxed)) return std::nullopt;
        return threshold_.get();
    }

    // Channel i is shown exactly when bit i of the mask is set.
    void set_active_from_mask(uint64_t mask) {
        for (size_t i = 0; i < kChannels; ++i) {
            active_[i].store(((mask >> i) & 1) != 0, std::memory_order_relaxed);
        }
    }
    bool is_active(size_t channel) const {
        return active_[channel % kChannels].load(std::memory_order_relaxed);
    }

    size_t len() const { return kLen; }

private:
    std::array<std::array<sorvix::AtomicFloatPair, kLen>, kChannels> bufs_{};
    std::array<sorvix::AtomicFloatPair, kChannels> offs_gain_{};
    std::atomic<bool> has_threshold_{false};
    sorvix::AtomicFloat threshold_;
    std::array<std::atomic<bool>, kChannels> active_{};
};

}  // namespace zelv
