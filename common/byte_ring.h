// Single-producer/single-consumer lock-free ring of bytes with an exact capacity, for records of
// variable length (the real-time log). A push copies as much as fits, at once; nothing blocks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace zv {

class ByteRing {
public:
    explicit ByteRing(size_t capacity)
        : capacity_(capacity), data_(std::make_unique<uint8_t[]>(capacity ? capacity : 1)) {}

    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    size_t capacity() const { return capacity_; }

    // Producer side: copies the longest prefix of `bytes` that fits and publishes it in one step,
    // so the consumer never sees part of one push. Returns the number of bytes taken.
    size_t push(std::span<const uint8_t> bytes) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        uint64_t room = capacity_ - (tail - head_cache_);
        if (room < bytes.size()) {
            head_cache_ = head_.load(std::memory_order_acquire);
            room = capacity_ - (tail - head_cache_);
        }
        const size_t n = std::min<size_t>(room, bytes.size());
        if (n == 0) return 0;
        const size_t at = static_cast<size_t>(tail % capacity_);
        const size_t first = std::min(n, capacity_ - at);
        std::memcpy(&data_[at], bytes.data(), first);
        std::memcpy(&data_[0], bytes.data() + first, n - first);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    // Consumer side: one byte, or none when the ring is empty.
    std::optional<uint8_t> pop() {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_cache_) {
            tail_cache_ = tail_.load(std::memory_order_acquire);
            if (head == tail_cache_) return std::nullopt;
        }
        const uint8_t b = data_[head % capacity_];
        head_.store(head + 1, std::memory_order_release);
        return b;
    }

    // Consumer side: as many bytes as are there and fit into `out`; returns the count.
    size_t pop(std::span<uint8_t> out) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (tail_cache_ - head < out.size()) tail_cache_ = tail_.load(std::memory_order_acquire);
        const size_t n = std::min<size_t>(tail_cache_ - head, out.size());
        if (n == 0) return 0;
        const size_t at = static_cast<size_t>(head % capacity_);
        const size_t first = std::min(n, capacity_ - at);
        std::memcpy(out.data(), &data_[at], first);
        std::memcpy(out.data() + first, &data_[0], n - first);
        head_.store(head + n, std::memory_order_release);
        return n;
    }

    // Either side: a snapshot that may be stale by the time it is read.
    size_t size() const {
        return static_cast<size_t>(tail_.load(std::memory_order_acquire) -
                                   head_.load(std::memory_order_acquire));
    }
    bool empty() const { return size() == 0; }

private:
    const size_t capacity_;
    std::unique_ptr<uint8_t[]> data_;
    // Counters only grow; each side caches the other's counter.
    alignas(64) std::atomic<uint64_t> head_{0};
    uint64_t tail_cache_ = 0;
    alignas(64) std::atomic<uint64_t> tail_{0};
    uint64_t head_cache_ = 0;
};

}  // namespace zv
