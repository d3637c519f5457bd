// Single DSP values shared between the audio thread and the GUI without a lock.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>

namespace sorvix {

// A float in one atomic word; loads and stores are relaxed (no ordering towards other memory).
class AtomicFloat {
public:
    AtomicFloat() = default;
    explicit AtomicFloat(float v) : bits_(std::bit_cast<uint32_t>(v)) {}

    float get() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void set(float v) { bits_.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> bits_{0};
};

// Two floats in one atomic word, so a reader always sees both halves of one write.
class AtomicFloatPair {
public:
    AtomicFloatPair() = default;

    std::pair<float, float> get() const {
        const uint64_t w = word_.load(std::memory_order_relaxed);
        return {std::bit_cast<float>(static_cast<uint32_t>(w >> 32)),
                std::bit_cast<float>(static_cast<uint32_t>(w))};
    }
    void set(std::pair<float, float> v) {
        const uint64_t w =
            (uint64_t{std::bit_cast<uint32_t>(v.first)} << 32) | std::bit_cast<uint32_t>(v.second);
        word_.store(w, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> word_{0};
};

}  // namespace sorvix
