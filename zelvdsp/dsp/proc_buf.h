// The engine's block buffer: 128 samples in a heap allocation of their own, reached through a
// one-pointer handle that node processing copies freely.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "common/panic.h"

namespace zelv {

inline constexpr size_t kBlockLen = 128;

using ProcBufData = std::array<float, kBlockLen>;

// A handle; it neither owns nor frees the buffer (the node program does, through OwnedProcBuf).
// Frame indices are checked: a frame of 128 or more stops the program.
class ProcBuf {
public:
    constexpr ProcBuf() = default;
    explicit constexpr ProcBuf(ProcBufData* data) : data_(data) {}

    bool is_null() const { return data_ == nullptr; }

    float read(size_t i) const { return (*data_)[checked(i)]; }
    void write(size_t i, float v) { (*data_)[checked(i)] = v; }
    void fill(float v) { data_->fill(v); }

    // Whole-block access for loops whose frame count the caller has checked against kBlockLen.
    float* data() const { return data_->data(); }

    // The first n samples into dst, which holds exactly n (n <= 128).
    void copy_to(size_t n, std::span<float> dst) const {
        if (n > kBlockLen || n != dst.size()) fail("ProcBuf::copy_to: bad length");
        for (size_t i = 0; i < n; ++i) dst[i] = (*data_)[i];
    }

    bool operator==(const ProcBuf&) const = default;

private:
    [[noreturn]] static void fail(const char* what) { zv::panic(what); }
    static size_t checked(size_t i) {
        if (i >= kBlockLen) [[unlikely]]
            fail("ProcBuf: frame index out of the block");
        return i;
    }

    ProcBufData* data_ = nullptr;
};

// One zero-filled block buffer with its owner; handles stay valid while it lives, also when the
// owner is moved or swapped (the samples stay where they are).
class OwnedProcBuf {
public:
    OwnedProcBuf() : data_(std::make_unique<ProcBufData>()) {}

    ProcBuf handle() const { return ProcBuf(data_.get()); }

private:
    std::unique_ptr<ProcBufData> data_;
};

}  // namespace zelv
