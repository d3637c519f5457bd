// What the serialisers share: the guard against values that contain themselves or nest deeper
// than the format allows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qorla/core/value_limit.h"
#include "qorla/core/vval.h"

namespace qorla {

// Output past this many bytes is refused: a value whose parts are shared would otherwise be
// written out in full, once for every path to each part (a few KB can stand for 2^40 leaves).
inline constexpr size_t kMaxWriteBytes = kMaxValueBytes;

// The refusal of a value whose writing would take more than kMaxWriteBytes, counting
// `per_value` bytes for every value written (each time it is reached) and the text of strings
// and symbols; nothing when it fits. Counted before writing, each shared part once.
std::optional<std::string> refuse_large_output(const VVal& v, size_t per_value);

// The value of bytes that hold one MessagePack value and nothing after it; bytes left after
// the value fail, where VVal::from_msgpack leaves them unread.
std::expected<VVal, std::string> from_msgpack_whole(std::span<const uint8_t> bytes);

// The payloads on the path from the value being written to its root. Entering one that is on the
// path already means the value contains itself; the format's nesting limit bounds the rest.
class WriteGuard {
public:
    WriteGuard(size_t max_depth, std::string too_deep)
        : max_depth_(max_depth), too_deep_(std::move(too_deep)) {}

    // Nothing, or the description of why the payload cannot be written. `level`: whether the
    // payload becomes a nesting level of the format (references do not).
    std::optional<std::string> enter(const void* payload, bool level) {
        if (std::find(path_.begin(), path_.end(), payload) != path_.end()) {
            return std::string("value contains itself");
        }
        // References add no level, but a chain of them still deepens the walk.
        if ((level && depth_ + 1 > max_depth_) || path_.size() + 1 > 4 * max_depth_) {
            return too_deep_;
        }
        path_.push_back(payload);
        levels_.push_back(level);
        if (level) ++depth_;
        return std::nullopt;
    }
    void leave() {
        if (levels_.back()) --depth_;
        levels_.pop_back();
        path_.pop_back();
    }

private:
    size_t max_depth_;
    std::string too_deep_;
    size_t depth_ = 0;
    std::vector<const void*> path_;
    std::vector<bool> levels_;
};

// Enters on construction (when allowed), leaves on destruction.
class GuardedStep {
public:
    GuardedStep(WriteGuard& g, const void* payload, bool level) : g_(g) {
        failure_ = g.enter(payload, level);
    }
    ~GuardedStep() {
        if (!failure_) g_.leave();
    }
    GuardedStep(const GuardedStep&) = delete;
    GuardedStep& operator=(const GuardedStep&) = delete;
    const std::optional<std::string>& failure() const { return failure_; }

private:
    WriteGuard& g_;
    std::optional<std::string> failure_;
};

// A chain of reference cells, followed in a loop rather than one native frame per cell: each cell
// is entered (references add no level, but a cell met again is a cycle) and stays entered while
// what the chain holds is written. A dead weak reference holds none.
class CellChain {
public:
    CellChain(WriteGuard& g, const VVal& v) : g_(g), held_(&v) {
        while (held_->is_ref()) {
            if (held_->tag() == VTag::WWRef && !held_->weak_alive()) {
                held_ = &none_;
                return;
            }
            failure_ = g.enter(held_->payload_ptr(), false);
            if (failure_) return;
            ++entered_;
            held_ = &held_->ref_box().v;
        }
    }
    ~CellChain() {
        for (; entered_ > 0; --entered_) g_.leave();
    }
    CellChain(const CellChain&) = delete;
    CellChain& operator=(const CellChain&) = delete;
    const std::optional<std::string>& failure() const { return failure_; }
    const VVal& held() const { return *held_; }

private:
    WriteGuard& g_;
    const VVal* held_;
    VVal none_;
    size_t entered_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace qorla
