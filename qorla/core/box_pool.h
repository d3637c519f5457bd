// A per-thread free list for the small payload boxes that scripts make and drop by the million
// (strings and symbols): a box taken from the list is reused without a trip through the general
// allocator.
#pragma once

#include <cstddef>

namespace qorla {

// The size of every pooled block; a box that uses the pool must fit in it.
inline constexpr size_t kBoxBlock = 64;

namespace box_pool_detail {

struct FreeBlock {
    FreeBlock* next;
};

// One thread's list. Trivially destructible and constant-initialised, so the hot paths reach it
// without a guard, and a box dropped during thread exit still finds it (torn down).
struct FreeList {
    FreeBlock* head = nullptr;
    size_t count = 0;
    // Set once the thread's teardown is registered; cleared again by the teardown.
    bool armed = false;
    bool torn_down = false;
};
extern constinit thread_local FreeList t_free;

// Blocks a thread keeps for reuse; the rest go back to the general allocator, so a burst of
// drops does not pin its memory to the thread for good.
inline constexpr size_t kMaxFree = 4096;

// AddressSanitizer sees reuse of a freed box only when every box goes through the allocator.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif

void* alloc_slow();
void free_slow(void* p) noexcept;

}  // namespace box_pool_detail

// A block of kBoxBlock bytes, from the current thread's free list when it has one.
inline void* box_block_alloc() {
    using namespace box_pool_detail;
    FreeList& f = t_free;
    if (kPooled && f.head) {
        FreeBlock* b = f.head;
        f.head = b->next;
        --f.count;
        return b;
    }
    return alloc_slow();
}

// Gives a block back to the current thread's free list (any thread may free any block; a full
// list, or a thread past its teardown, hands it to the general allocator).
inline void box_block_free(void* p) noexcept {
    using namespace box_pool_detail;
    FreeList& f = t_free;
    if (kPooled && f.armed && f.count < kMaxFree) {
        auto* b = static_cast<FreeBlock*>(p);
        b->next = f.head;
        f.head = b;
        ++f.count;
        return;
    }
    free_slow(p);
}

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
