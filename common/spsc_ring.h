// Single-producer/single-consumer lock-free ring with an exact capacity, the one queue type of
// the engine. Storage is allocated once, on construction; push and pop never block or allocate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace zv {

template <typename T>
class SpscRing {
public:
    explicit SpscRing(size_t capacity)
        : capacity_(capacity), slots_(std::make_unique<Slot[]>(capacity ? capacity : 1)) {}

    ~SpscRing() {
        while (pop()) {
        }
    }

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t capacity() const { return capacity_; }

    // Producer side. A full ring hands the element back to the caller.
    [[nodiscard]] std::expected<void, T> push(T value) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_cache_ >= capacity_) {
            head_cache_ = head_.load(std::memory_order_acquire);
            if (tail - head_cache_ >= capacity_) return std::unexpected(std::move(value));
        }
        new (slots_[tail % capacity_].storage) T(std::move(value));
        tail_.store(tail + 1, std::memory_order_release);
        return {};
    }

    // Consumer side.
    std::optional<T> pop() {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_cache_) {
            tail_cache_ = tail_.load(std::memory_order_acquire);
            if (head == tail_cache_) return std::nullopt;
        }
        T* slot = std::launder(reinterpret_cast<T*>(slots_[head % capacity_].storage));
        std::optional<T> out(std::move(*slot));
        slot->~T();
        head_.store(head + 1, std::memory_order_release);
        return out;
    }

    // Either side: a snapshot that may be stale by the time it is read.
    size_t size() const {
        return static_cast<size_t>(tail_.load(std::memory_order_acquire) -
                                   head_.load(std::memory_order_acquire));
    }
    bool empty() const { return size() == 0; }

private:
    struct Slot {
        alignas(T) unsigned char storage[sizeof(T)];
    };

    const size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    // Counters only grow (64 bits never wrap in practice); each side caches the other's counter.
    alignas(64) std::atomic<uint64_t> head_{0};
    uint64_t tail_cache_ = 0;
    alignas(64) std::atomic<uint64_t> tail_{0};
    uint64_t head_cache_ = 0;
};

}  // namespace zv
