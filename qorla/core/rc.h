// Single-threaded intrusive reference counting and run-time borrow tracking for script values.
// Every shared payload of a VVal starts with an RcHead, so copying any value is one increment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace qorla {

// Ends the process with a fixed message on standard error: broken invariants of the runtime.
[[noreturn]] void fatal(const char* msg);

// The counts of one shared payload. `strong` keeps the payload; `weak` keeps only the memory
// (used by symbols and reference cells). `borrow` tracks borrows that are held while script code
// runs: > 0 shared borrows, -1 one exclusive borrow. Borrows that run no script code need no
// tracking (values are single-threaded), so only such long-lived borrows register here.
struct RcHead {
    uint32_t strong = 1;
    uint32_t weak = 0;
    int32_t borrow = 0;

    [[gnu::always_inline]] void inc_strong() {
        if (++strong == 0) fatal("reference count overflow");
    }
    void inc_weak() {
        if (++weak == 0) fatal("reference count overflow");
    }
};

// Releases one strong reference of a payload of type T; the last one deletes it. Types with weak
// handles provide `static void release_strong_last(T*)` to drop their content and keep memory.
template <class T>
inline void rc_release(T* p) {
    if (--p->strong != 0) return;
    if constexpr (requires { T::release_strong_last(p); }) {
        T::release_strong_last(p);
    } else {
        delete p;
    }
}

// An owning strong handle to an RcHead-derived T (never null unless moved from or default).
template <class T>
class Rc {
public:
    Rc() = default;
    // Takes over a fresh payload (strong count 1).
    static Rc adopt(T* p) {
        Rc r;
        r.p_ = p;
        return r;
    }
    // Adds a reference to an existing payload.
    static Rc share(T* p) {
        p->inc_strong();
        return adopt(p);
    }
    template <class... A>
    static Rc make(A&&... a) {
        return adopt(new T(std::forward<A>(a)...));
    }
    Rc(const Rc& o) : p_(o.p_) {
        if (p_) p_->inc_strong();
    }
    Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Rc(Rc<U>&& o) noexcept : p_(o.release()) {}
    Rc& operator=(const Rc& o) {
        Rc tmp(o);
        std::swap(p_, tmp.p_);
        return *this;
    }
    Rc& operator=(Rc&& o) noexcept {
        Rc tmp(std::move(o));
        std::swap(p_, tmp.p_);
        return *this;
    }
    ~Rc() {
        if (p_) rc_release(p_);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool ptr_eq(const Rc& o) const { return p_ == o.p_; }
    // Gives up ownership without releasing.
    T* release() { return std::exchange(p_, nullptr); }
    // Takes over p (a count the caller held) and gives up the old payload without releasing it:
    // its count passes to the caller.
    T* exchange_adopt(T* p) { return std::exchange(p_, p); }

private:
    T* p_ = nullptr;
};

// A registered borrow of a payload's cell, released on destruction. Made by try_borrow /
// try_borrow_mut, which fail (give an empty guard) on a conflicting registered borrow.
class BorrowGuard {
public:
    BorrowGuard() = default;
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    BorrowGuard(BorrowGuard&& o) noexcept : h_(std::exchange(o.h_, nullptr)), excl_(o.excl_) {}
    ~BorrowGuard() { reset(); }
    void reset() {
        if (!h_) return;
        if (excl_) {
            h_->borrow = 0;
        } else {
            --h_->borrow;
        }
        h_ = nullptr;
    }
    explicit operator bool() const { return h_ != nullptr; }

    static BorrowGuard try_shared(RcHead* h) {
        BorrowGuard g;
        if (h->borrow < 0) return g;
        ++h->borrow;
        g.h_ = h;
        g.excl_ = false;
        return g;
    }
    static BorrowGuard try_exclusive(RcHead* h) {
        BorrowGuard g;
        if (h->borrow != 0) return g;
        h->borrow = -1;
        g.h_ = h;
        g.excl_ = true;
        return g;
    }

private:
    RcHead* h_ = nullptr;
    bool excl_ = false;
};

}  // namespace qorla
