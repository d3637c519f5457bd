// Script threads and the objects they share: std:thread:spawn and std:thread:sleep, and the
// constructors of shared value cells, channels and slots.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "qorla/core/iter.h"
#include "qorla/stdlib/std_bodies.h"
#include "qorla/threads/sync.h"
#include "qorla/threads/thread_creator.h"

namespace qorla::stdlib {

namespace {

std::unexpected<StackAction> spawn_panic(std::string_view msg, const Env& env) {
    return std::unexpected(StackAction::panic_str(msg, std::nullopt, env.argv()));
}

}  // namespace

// thread:spawn(code, [globals]): a vector's elements become THREAD_ARG0, THREAD_ARG1, ...; a
// map's values the globals named by their keys.
VResult thread_spawn(Env& env, size_t argc) {
    std::unique_ptr<ThreadGlobals> globals;
    if (argc > 1) {
        globals = std::make_unique<ThreadGlobals>();
        ValueIter it = env.arg(1).iter();
        for (size_t pos = 0;; ++pos) {
            std::optional<IterItem> item = it.next();
            if (!item) break;
            auto copy = AVal::from_vval(item->value);
            if (!copy) return aval_refused(copy.error());
            AtomicAVal cell;
            cell.store(std::move(*copy));
            std::string name = item->key ? item->key->s_raw() : "THREAD_ARG" + std::to_string(pos);
            globals->vars.emplace_back(std::move(name), std::move(cell));
        }
    }
    const ThreadCreatorHandle creator = env.global_env->thread_creator();
    if (!creator) return spawn_panic("This global environment does not provide threads.", env);
    std::lock_guard lk(creator->mutex);
    return creator->creator->spawn(creator, env.arg(0).s_raw(), std::move(globals));
}

// thread:sleep(duration): true after the duration; a huge one sleeps for good.
VResult thread_sleep(Env& env, size_t) {
    auto d = env.arg(0).to_duration();
    if (!d) return std::move(d.error());
    const auto deadline = deadline_after(*d);
    if (!deadline) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_until(*deadline);
    return VVal::new_bol(true);
}

VResult sync_atom_new(Env& env, size_t) {
    auto copy = AVal::from_vval(env.arg(0));
    if (!copy) return aval_refused(copy.error());
    AtomicAVal cell;
    cell.store(std::move(*copy));
    return VVal::new_usr(std::move(cell));
}

VResult sync_mpsc_new(Env&, size_t) { return VVal::new_usr(AValChannel()); }

VResult sync_slot_new(Env&, size_t) { return VVal::new_usr(AtomicAValSlot()); }

}  // namespace qorla::stdlib
