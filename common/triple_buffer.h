// Triple buffer: a writer publishes complete value sets and a reader always gets the newest
// complete one, neither side ever waiting for the other. The engine's output feedback uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace zv {

namespace triple_buffer_detail {

template <typename T>
struct Shared {
    explicit Shared(const T& initial) : bufs{initial, initial, initial} {}
    T bufs[3];
    // Index of the buffer between the two sides, with kDirty set while it holds a set the reader
    // has not taken yet.
    alignas(64) std::atomic<uint8_t> middle{1};
};

inline constexpr uint8_t kIndex = 0x3;
inline constexpr uint8_t kDirty = 0x4;

}  // namespace triple_buffer_detail

template <typename T>
class TripleBufferWriter;
template <typename T>
class TripleBufferReader;
template <typename T>
std::pair<TripleBufferWriter<T>, TripleBufferReader<T>> make_triple_buffer(const T& initial);

template <typename T>
class TripleBufferWriter {
public:
    TripleBufferWriter() = default;

    bool valid() const { return shared_ != nullptr; }

    // The set being written; it becomes visible to the reader with `publish`.
    T& input() { return shared_->bufs[index_]; }

    void publish() {
        const uint8_t prev = shared_->middle.exchange(static_cast<uint8_t>(index_ | kDirty),
                                                      std::memory_order_acq_rel);
        index_ = prev & kIndex;
    }

private:
    using Shared = triple_buffer_detail::Shared<T>;
    static constexpr uint8_t kIndex = triple_buffer_detail::kIndex;
    static constexpr uint8_t kDirty = triple_buffer_detail::kDirty;

    template <typename U>
    friend std::pair<TripleBufferWriter<U>, TripleBufferReader<U>> make_triple_buffer(const U&);
    explicit TripleBufferWriter(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}

    std::shared_ptr<Shared> shared_;
    uint8_t index_ = 0;
};

template <typename T>
class TripleBufferReader {
public:
    TripleBufferReader() = default;

    bool valid() const { return shared_ != nullptr; }

    // True when a set was published since the last update.
    bool updated() const { return (shared_->middle.load(std::memory_order_relaxed) & kDirty) != 0; }

    // Switches to the newest published set, if there is one; returns whether it switched.
    bool update() {
        if (!updated()) return false;
        const uint8_t prev = shared_->middle.exchange(index_, std::memory_order_acq_rel);
        index_ = prev & kIndex;
        return true;
    }

    // The set taken by the last update (the initial value before any).
    const T& output() const { return shared_->bufs[index_]; }

private:
    using Shared = triple_buffer_detail::Shared<T>;
    static constexpr uint8_t kIndex = triple_buffer_detail::kIndex;
    static constexpr uint8_t kDirty = triple_buffer_detail::kDirty;

    template <typename U>
    friend std::pair<TripleBufferWriter<U>, TripleBufferReader<U>> make_triple_buffer(const U&);
    explicit TripleBufferReader(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}

    std::shared_ptr<Shared> shared_;
    uint8_t index_ = 2;
};

// The two halves of a new triple buffer whose three sets start as copies of `initial`.
template <typename T>
std::pair<TripleBufferWriter<T>, TripleBufferReader<T>> make_triple_buffer(const T& initial) {
    auto shared = std::make_shared<triple_buffer_detail::Shared<T>>(initial);
    return {TripleBufferWriter<T>(shared), TripleBufferReader<T>(shared)};
}

}  // namespace zv
