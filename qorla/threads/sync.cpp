// The shared value cell, the channel and the slot, and their script methods.
#include "qorla/threads/sync.h"

#include <limits>
#include <string>

namespace qorla {

// Lets threads hand values over through cells that their handles share. The write, swap and send
// methods make the AVal copy before taking a lock, so a refused value leaves the cell as it was;
// receiving and reading build a new script value from the stored copy. Channel receivers take
// recv_end and then queue_lock, while senders need queue_lock alone. The call_method functions map
// script names to these operations and panic on a wrong call, whereas a refused value is an
// ordinary error result. Timed waits get their end from deadline_after.
std::optional<std::chrono::steady_clock::time_point> deadline_after(Duration d) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now);
    // Strictly below the whole seconds left, so that the nanoseconds cannot pass the end either.
    const auto secs_left = static_cast<uint64_t>(left.count() / 1000000000);
    // Compared before the cast to a signed count, which a huge d.secs would not fit. With 10.4 s
    // left, secs_left is 10: 9 s and 999999999 ns still fit, while 10 s already counts as no
    // deadline.
    if (d.secs >= secs_left) return std::nullopt;
    return now + std::chrono::seconds(static_cast<int64_t>(d.secs)) +
           std::chrono::nanoseconds(d.nanos);
}

namespace {

std::unexpected<StackAction> method_panic(std::string_view msg, const Env& env) {
    return std::unexpected(StackAction::panic_str(msg, std::nullopt, env.argv()));
}

// The duration argument of a method, or the panic carrying to_duration's error value.
std::expected<Duration, StackAction> duration_arg(const Env& env) {
    auto d = env.arg(0).to_duration();
    if (!d) return std::unexpected(StackAction::panic(std::move(d.error()), std::nullopt, VVal()));
    return *d;
}

}  // namespace

// --- Shared value cell ---------------------------------------------------------------------

VVal AtomicAVal::read() const {
    // Readers share the lock, so several can convert at once. It is held until the new value is
    // complete, since a write would replace the copy being read.
    std::shared_lock lk(cell_->lock);
    return cell_->value.to_vval();
}

void AtomicAVal::store(AVal v) const {
    std::unique_lock lk(cell_->lock);
    // The swap leaves the old content in v, which goes after the unlock, so freeing a large value
    // does not hold up other threads.
    std::swap(cell_->value, v);
    lk.unlock();
}

VVal AtomicAVal::write(const VVal& v) const {
    auto copy = AVal::from_vval(v);
    if (!copy) return aval_refused(copy.error());
    store(std::move(*copy));
    return v;
}

VVal AtomicAVal::swap(const VVal& v) const {
    auto copy = AVal::from_vval(v);
    if (!copy) return aval_refused(copy.error());
    // One exclusive lock spans the read and the replacement, so no other write can fall between
    // them and go missing from the returned values.
    std::unique_lock lk(cell_->lock);
    VVal old = cell_->value.to_vval();
    std::swap(cell_->value, *copy);
    lk.unlock();
    return old;
}

VResult AtomicAVal::call_method(std::string_view name, Env& env) {
    if (name == "read") return read();
    if (name == "write" || name == "swap") {
        // Arguments after the first are ignored here, while the channel and slot methods that take
        // an argument insist on exactly one.
        if (env.arg_count == 0)
            return method_panic(std::string(name) + " method expects 1 argument", env);
        return name == "write" ? write(env.arg(0)) : swap(env.arg(0));
    }
    return method_panic("Unknown method called: " + std::string(name), env);
}

// --- Channel -------------------------------------------------------------------------------

VVal AValChannel::send(const VVal& v) const {
    auto copy = AVal::from_vval(v);
    if (!copy) return aval_refused(copy.error());
    {
        std::lock_guard lk(cell_->queue_lock);
        cell_->queue.push_back(std::move(*copy));
    }
    // One wake-up is enough: receivers hold recv_end while they wait, so at most one of them waits
    // here.
    cell_->arrived.notify_one();
    return VVal::new_bol(true);
}

VVal AValChannel::recv() const {
    std::lock_guard end(cell_->recv_end);
    std::unique_lock lk(cell_->queue_lock);
    // The wait gives up queue_lock but keeps recv_end, so senders can add messages while other
    // receivers queue up behind this one.
    cell_->arrived.wait(lk, [&] { return !cell_->queue.empty(); });
    AVal m = std::move(cell_->queue.front());
    cell_->queue.pop_front();
    // The message has left the queue, so building the script value need not hold up senders.
    lk.unlock();
    return m.to_vval();
}

VVal AValChannel::recv_timeout(Duration d) const {
    std::lock_guard end(cell_->recv_end);
    std::unique_lock lk(cell_->queue_lock);
    const auto deadline = deadline_after(d);
    // Tested before the first wait and again at the deadline, so a message already queued is
    // delivered even with a zero duration.
    auto ready = [&] { return !cell_->queue.empty(); };
    if (!deadline) {
        cell_->arrived.wait(lk, ready);
    } else if (!cell_->arrived.wait_until(lk, *deadline, ready)) {
        return VVal::opt_none();
    }
    AVal m = std::move(cell_->queue.front());
    cell_->queue.pop_front();
    lk.unlock();
    // The optional tells a received none, which comes as an optional holding none, from no message
    // at all.
    return VVal::new_opt(m.to_vval());
}

VVal AValChannel::try_recv() const {
    std::lock_guard end(cell_->recv_end);
    std::unique_lock lk(cell_->queue_lock);
    if (cell_->queue.empty()) return VVal::opt_none();
    AVal m = std::move(cell_->queue.front());
    cell_->queue.pop_front();
    lk.unlock();
    return VVal::new_opt(m.to_vval());
}

VResult AValChannel::call_method(std::string_view name, Env& env) {
    if (name == "send") {
        if (env.arg_count != 1) return method_panic("send method expects 1 argument", env);
        return send(env.arg(0));
    }
    if (name == "recv") return recv();
    if (name == "try_recv") return try_recv();
    if (name == "recv_timeout") {
        if (env.arg_count != 1) return method_panic("recv_timeout method expects 1 argument", env);
        auto d = duration_arg(env);
        if (!d) return std::unexpected(std::move(d.error()));
        return recv_timeout(*d);
    }
    return method_panic("unknown method called: " + std::string(name), env);
}

// --- Slot ----------------------------------------------------------------------------------

void AtomicAValSlot::send_aval(AVal v) const {
    std::unique_lock lk(cell_->lock);
    std::swap(cell_->value, v);
    // A flag of its own, because none is itself a value that can be sent. It stays true when a
    // send replaces an unread value: after sends of 1 and 2, the next receive gives 2.
    cell_->filled = true;
    lk.unlock();
    cell_->put.notify_one();
    // v, the value replaced (read or not), goes here, outside the lock.
}

VVal AtomicAValSlot::send(const VVal& v) const {
    auto copy = AVal::from_vval(v);
    if (!copy) return aval_refused(copy.error());
    send_aval(std::move(*copy));
    return VVal::new_bol(true);
}

// Every receive of the slot ends here. The conversion comes first because the reset drops the
// stored copy and the handles in it. The caller keeps the lock until its result is built, so a
// thread woken through taken goes on only after that.
VVal AtomicAValSlot::take_locked() const {
    VVal v = cell_->value.to_vval();
    cell_->value = AVal();
    cell_->filled = false;
    cell_->taken.notify_one();
    return v;
}

VVal AtomicAValSlot::recv() const {
    std::unique_lock lk(cell_->lock);
    cell_->put.wait(lk, [&] { return cell_->filled; });
    return take_locked();
}

VVal AtomicAValSlot::recv_timeout(Duration d) const {
    std::unique_lock lk(cell_->lock);
    // A wake-up that finds the slot still empty (another receiver was quicker) waits again for
    // the whole duration.
    while (!cell_->filled) {
        const auto deadline = deadline_after(d);
        if (!deadline) {
            cell_->put.wait(lk);
        } else if (cell_->put.wait_until(lk, *deadline) == std::cv_status::timeout) {
            return VVal::opt_none();
        }
    }
    return VVal::new_opt(take_locked());
}

VVal AtomicAValSlot::try_recv() const {
    std::unique_lock lk(cell_->lock);
    if (!cell_->filled) return VVal::opt_none();
    return VVal::new_opt(take_locked());
}

bool AtomicAValSlot::check_empty() const {
    std::lock_guard lk(cell_->lock);
    // The answer holds for the moment of the lock; a send or receive on another thread can change
    // it before the caller acts.
    return !cell_->filled;
}

void AtomicAValSlot::wait_empty() const {
    std::unique_lock lk(cell_->lock);
    cell_->taken.wait(lk, [&] { return !cell_->filled; });
}

bool AtomicAValSlot::wait_empty_timeout(Duration d) const {
    std::unique_lock lk(cell_->lock);
    // As in recv_timeout, a wake-up that finds the slot filled again starts a new wait of the full
    // duration.
    while (cell_->filled) {
        const auto deadline = deadline_after(d);
        if (!deadline) {
            cell_->taken.wait(lk);
        } else if (cell_->taken.wait_until(lk, *deadline) == std::cv_status::timeout) {
            return false;
        }
    }
    return true;
}

VResult AtomicAValSlot::call_method(std::string_view name, Env& env) {
    if (name == "send") {
        if (env.arg_count != 1) return method_panic("send method expects 1 argument", env);
        return send(env.arg(0));
    }
    if (name == "recv") return recv();
    if (name == "try_recv") return try_recv();
    if (name == "check_empty") return VVal::new_bol(check_empty());
    if (name == "wait_empty") {
        wait_empty();
        return VVal::new_bol(true);
    }
    if (name == "recv_timeout" || name == "wait_empty_timeout") {
        if (env.arg_count != 1) {
            return method_panic(std::string(name) + " method expects 1 argument", env);
        }
        // Both timed methods read their duration here, so a bad one panics before a wait starts.
        auto d = duration_arg(env);
        if (!d) return std::unexpected(std::move(d.error()));
        if (name == "recv_timeout") return recv_timeout(*d);
        return VVal::new_bol(wait_empty_timeout(*d));
    }
    return method_panic("unknown method called: " + std::string(name), env);
}

}  // namespace qorla
