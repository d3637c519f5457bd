// Runs test code on a thread with a stack of a given size: code that must not recurse without
// bound is tried where a runaway recursion would crash at once.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "testkit/sanitized.h"

namespace testkit {

// The sanitizers' frames are several times larger: their tests get the default stack of a thread.
inline constexpr size_t kSmallStack = kSanitized ? 8u << 20 : 1u << 20;

// Runs fn on a new thread whose stack is `bytes` large and waits for it.
inline void run_on_stack(size_t bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t t;
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &fn), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace testkit
