// The per-thread free list behind PooledBox.
#include "qorla/box_pool.h"

#include <new>
#include <utility>

namespace qorla {

namespace {

// Blocks a thread keeps for reuse; the rest go back to the general allocator, so a burst of
// drops does not pin its memory to the thread for good.
constexpr size_t kMaxFree = 4096;

struct FreeBlock {
    FreeBlock* next;
};

// Trivially destructible, so a box dropped during thread exit still finds it (and finds it
// torn down) after the owner below has run.
struct FreeList {
    FreeBlock* head = nullptr;
    size_t count = 0;
    bool torn_down = false;
    bool armed = false;
};
thread_local FreeList t_free;

struct FreeListOwner {
    bool armed = false;
    ~FreeListOwner() {
        FreeList& f = t_free;
        while (f.head) ::operator delete(std::exchange(f.head, f.head->next));
        f.count = 0;
        f.torn_down = true;
    }
};
thread_local FreeListOwner t_owner;

// AddressSanitizer sees reuse of a freed box only when every box goes through the allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

}  // namespace

void* box_block_alloc() {
    FreeList& f = t_free;
    if (kPooled && f.head) {
        FreeBlock* b = f.head;
        f.head = b->next;
        --f.count;
        return b;
    }
    return ::operator new(kBoxBlock);
}

void box_block_free(void* p) noexcept {
    FreeList& f = t_free;
    if (!kPooled || f.torn_down || f.count >= kMaxFree) {
        ::operator delete(p);
        return;
    }
    if (!f.armed) {
        f.armed = true;
        t_owner.armed = true;  // the first use registers the owner's destructor for this thread
    }
    auto* b = static_cast<FreeBlock*>(p);
    b->next = f.head;
    f.head = b;
    ++f.count;
}

}  // namespace qorla
