// A per-thread free list for the small payload boxes that scripts make and drop by the million
// (strings and symbols): popping a list costs a few instructions, a trip through the general
// allocator well over a hundred.
#pragma once

#include <cstddef>

namespace qorla {

// The size of every pooled block; a box that uses the pool must fit in it.
inline constexpr size_t kBoxBlock = 64;

// A block of kBoxBlock bytes, from the current thread's free list when it has one.
void* box_block_alloc();
// Gives a block back to the current thread's free list (any thread may free any block; a full
// list, or a thread already past its teardown, hands it to the general allocator).
void box_block_free(void* p) noexcept;

// Derive a box from this (as `struct StrBox : RcHead, PooledBox<StrBox>`) to allocate it from
// the pool; new and delete of the box then go through the free list.
template <class T>
struct PooledBox {
    static void* operator new(size_t n) {
        static_assert(sizeof(T) <= kBoxBlock, "a pooled box must fit a block");
        (void)n;
        return box_block_alloc();
    }
    static void operator delete(void* p) noexcept { box_block_free(p); }
};

}  // namespace qorla
