// Runs a call that comes from a host and gives `failure` when it throws: no exception crosses a
// plug-in entry point.
#pragma once

#include <exception>
#include <string>

#include "plugin/framework/diag.h"

namespace zelvora::plug {

template <typename T, typename Fn>
T guarded(T failure, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::exception& e) {
        try {
            diag(std::string("unexpected failure: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            diag("unexpected failure");
        } catch (...) {
        }
    }
    return failure;
}

template <typename Fn>
void guarded_void(Fn&& fn) noexcept {
    guarded(0, [&] {
        fn();
        return 0;
    });
}

}  // namespace zelvora::plug
