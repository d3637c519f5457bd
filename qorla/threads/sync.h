// The objects through which script threads exchange values: the shared value cell (a value
// behind a read-write lock), the unbounded channel and the one-value slot, and the script values
// that hold handles on them. What goes in is an AVal copy; what comes out is built anew on the
// receiving thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"
#include "qorla/threads/aval.h"

namespace qorla {

// When a wait of the duration d that starts now ends; nothing when it would lie beyond what the
// clock can count (such a wait has no end).
std::optional<std::chrono::steady_clock::time_point> deadline_after(Duration d);

struct AtomCell {
    std::shared_mutex lock;
    AVal value;
};

struct ChannelCell {
    // Held by a receiver for its whole receive, the wait included.
    std::mutex recv_end;
    std::mutex queue_lock;
    std::condition_variable arrived;
    std::deque<AVal> queue;
};

struct SlotCell {
    std::mutex lock;
    std::condition_variable put;
    std::condition_variable taken;
    AVal value;
    bool filled = false;
};

// The handle of a shared value cell.
class AtomicAVal : public UserDataOf<AtomicAVal> {
public:
    AtomicAVal() : cell_(std::make_shared<AtomCell>()) {}
    explicit AtomicAVal(AtomShare cell) : cell_(std::move(cell)) {}

    // The content as a new value of this thread.
    VVal read() const;
    // Stores the copy of v; gives v, or an error value when v cannot cross threads.
    VVal write(const VVal& v) const;
    // Stores the copy of v; gives the previous content.
    VVal swap(const VVal& v) const;
    // Stores a copy that is made already.
    void store(AVal v) const;

    VResult call_method(std::string_view name, Env& env) override;
    const AtomShare& share() const { return cell_; }

private:
    AtomShare cell_;
};

// The handle of an unbounded first-in-first-out channel; every handle can send and receive.
class AValChannel : public UserDataOf<AValChannel> {
public:
    AValChannel() : cell_(std::make_shared<ChannelCell>()) {}
    explicit AValChannel(ChannelShare cell) : cell_(std::move(cell)) {}

    // True, or an error value when v cannot cross threads. Never waits.
    VVal send(const VVal& v) const;
    // The next message, waiting until there is one, or up to the deadline: an optional then.
    VVal recv() const;
    VVal recv_timeout(Duration d) const;
    // An optional: the next message, or empty when none is queued.
    VVal try_recv() const;

    VResult call_method(std::string_view name, Env& env) override;
    const ChannelShare& share() const { return cell_; }

private:
    ChannelShare cell_;
};

// The handle of a one-value mailbox: a send replaces what is there, a receive takes it out.
class AtomicAValSlot : public UserDataOf<AtomicAValSlot> {
public:
    AtomicAValSlot() : cell_(std::make_shared<SlotCell>()) {}
    explicit AtomicAValSlot(SlotShare cell) : cell_(std::move(cell)) {}

    // True, or an error value when v cannot cross threads. Never waits.
    VVal send(const VVal& v) const;
    // Stores a copy that is made already.
    void send_aval(AVal v) const;
    VVal recv() const;
    // An optional: the value, or empty when none came in time.
    VVal recv_timeout(Duration d) const;
    VVal try_recv() const;
    bool check_empty() const;
    void wait_empty() const;
    // Whether the slot was empty or became empty in time.
    bool wait_empty_timeout(Duration d) const;

    VResult call_method(std::string_view name, Env& env) override;
    const SlotShare& share() const { return cell_; }

private:
    // Takes the value out, with the lock held and the slot filled.
    VVal take_locked() const;

    SlotShare cell_;
};

}  // namespace qorla
