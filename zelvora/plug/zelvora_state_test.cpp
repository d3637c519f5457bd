#include "zelvora/plug/zelvora_state.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "zelvdsp/engine.h"
#include "zelvdsp/starter_patch.h"
#include "zelvora/plug/testing/test_patches.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELVORA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVORA_SANITIZED 1
#endif

// Without a sanitizer (which brings its own allocator) this binary's plain operator new can be
// told to fail once, on this thread, at the n-th call from now.
#ifndef ZELVORA_SANITIZED
namespace {
thread_local long fail_countdown = -1;
}

void* operator new(std::size_t n) {
    if (fail_countdown >= 0 && fail_countdown-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace zelvora::plug {
namespace {

// Memory running out at any point of a restore: either the new patch is in whole, or the
// restore fails and the old patch stays, never a half-built or an emptied matrix.
TEST(ZelvoraState, ARestoreThatRunsOutOfMemoryLeavesTheOldPatch) {
#ifdef ZELVORA_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
#else
    const std::string voice = testing::patch_text(testing::place_midi_voice);
    const std::string starter = testing::patch_text(zelv::place_starter_patch);
    ZelvoraState state(std::make_shared<SharedMatrix>(zelv::init_zelvora().matrix));
    ASSERT_TRUE(state.load_patch(voice));
    int failures = 0;
    // Allocation numbers spread over the whole restore, denser at its start.
    for (long a = 0, b = 1;; std::tie(a, b) = std::pair(b, a + b)) {
        SCOPED_TRACE(a);
        fail_countdown = a;
        auto r = state.load_patch(starter);
        const bool failed_alloc = fail_countdown < 0;
        fail_countdown = -1;
        if (r) {
            EXPECT_TRUE(state.save_patch() == starter);
            ASSERT_TRUE(state.load_patch(voice));
            if (!failed_alloc) break;
            continue;
        }
        ++failures;
        EXPECT_TRUE(state.save_patch() == voice);
    }
    EXPECT_GT(failures, 3);
#endif
}

}  // namespace
}  // namespace zelvora::plug
