// A single-thread, reference-counted handle whose shared and exclusive accesses are checked at
// run time: GUI-side objects reached by several owners, where a conflicting access is a bug.
// Back links (a child's parent, a registry's entries) hold a WeakCell, which does not keep the
// object alive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/panic.h"

namespace zv {

template <typename T>
class WeakCell;

template <typename T>
class SharedCell {
    struct Box {
        template <typename... A>
        explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
        ~Box() {
            if (borrows != 0) panic("SharedCell: object dropped while in use");
        }
        T value;
        // Number of shared accesses, or -1 while one exclusive access is active.
        int64_t borrows = 0;
    };

public:
    template <typename... A>
    static SharedCell make(A&&... args) {
        return SharedCell(std::make_shared<Box>(std::forward<A>(args)...));
    }

    // Shared access; ends the program while an exclusive access is active.
    class Ref {
    public:
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --box_->borrows; }
        const T& operator*() const { return box_->value; }
        const T* operator->() const { return &box_->value; }

    private:
        friend class SharedCell;
        explicit Ref(Box* b) : box_(b) {}
        Box* box_;
    };

    // Exclusive access; ends the program while any other access is active.
    class Mut {
    public:
        Mut(const Mut&) = delete;
        Mut& operator=(const Mut&) = delete;
        ~Mut() { box_->borrows = 0; }
        T& operator*() const { return box_->value; }
        T* operator->() const { return &box_->value; }

    private:
        friend class SharedCell;
        explicit Mut(Box* b) : box_(b) {}
        Box* box_;
    };

    Ref borrow() const {
        Box* b = checked();
        if (b->borrows < 0)
            panic("SharedCell: shared access while in exclusive use (already mutably borrowed)");
        ++b->borrows;
        return Ref(b);
    }

    Mut borrow_mut() const {
        Box* b = checked();
        if (b->borrows != 0)
            panic("SharedCell: exclusive access while already in use (already borrowed)");
        b->borrows = -1;
        return Mut(b);
    }

    // Whether both handles reach the same object.
    bool same(const SharedCell& o) const { return box_ == o.box_; }
    // 0 for a moved-from handle.
    long use_count() const { return box_.use_count(); }
    WeakCell<T> weak() const { return WeakCell<T>(box_); }

private:
    friend class WeakCell<T>;
    explicit SharedCell(std::shared_ptr<Box> b) : box_(std::move(b)) {}

    Box* checked() const {
        if (!box_) panic("SharedCell: access through a moved-from handle");
        return box_.get();
    }

    // The count itself is std::shared_ptr's; what matters here is the access check, which is
    // single-threaded.
    std::shared_ptr<Box> box_;
};

// A non-owning link to a SharedCell's object; empty once the last SharedCell has gone.
template <typename T>
class WeakCell {
public:
    WeakCell() = default;
    std::optional<SharedCell<T>> lock() const {
        auto b = box_.lock();
        if (!b) return std::nullopt;
        return SharedCell<T>(std::move(b));
    }
    bool expired() const { return box_.expired(); }

private:
    friend class SharedCell<T>;
    explicit WeakCell(std::weak_ptr<typename SharedCell<T>::Box> b) : box_(std::move(b)) {}
    std::weak_ptr<typename SharedCell<T>::Box> box_;
};

}  // namespace zv
