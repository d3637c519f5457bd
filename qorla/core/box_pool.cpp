// The per-thread free list behind PooledBox: its slow paths and its teardown.
#include "qorla/core/box_pool.h"

#include <new>
#include <utility>

namespace qorla {

namespace box_pool_detail {

constinit thread_local FreeList t_free;

namespace {

struct FreeListOwner {
    bool armed = false;
    ~FreeListOwner() {
        FreeList& f = t_free;
        f.armed = false;
        f.torn_down = true;
        while (f.head) ::operator delete(std::exchange(f.head, f.head->next));
        f.count = 0;
    }
};
thread_local FreeListOwner t_owner;

}  // namespace

void* alloc_slow() { return ::operator new(kBoxBlock); }

void free_slow(void* p) noexcept {
    FreeList& f = t_free;
    if (!kPooled || f.torn_down || f.count >= kMaxFree) {
        ::operator delete(p);
        return;
    }
    // The first block kept registers the owner's teardown for this thread.
    t_owner.armed = true;
    f.armed = true;
    auto* b = static_cast<FreeBlock*>(p);
    b->next = f.head;
    f.head = b;
    ++f.count;
}

}  // namespace box_pool_detail

}  // namespace qorla
