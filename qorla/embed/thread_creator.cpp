// Script threads: the default creator, the body every script thread runs and the handle through
// which the parent waits for its ready signal and its result.
#include "qorla/embed/thread_creator.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/user_data.h"

namespace qorla {

namespace {

// What a thread leaves for its joiner; written by the thread before it ends, read after join.
struct ThreadOutcome {
    AVal result;
};

// The operating-system thread until it is joined. A handle dropped without join detaches it:
// the thread runs to its end and its result is discarded.
struct JoinState {
    std::thread thread;
    std::shared_ptr<ThreadOutcome> outcome;
    ~JoinState() {
        if (thread.joinable()) thread.detach();
    }
};

// Copies share the ready slot and the join state: joining through one joins them all. The
// handle has no thread-safe form, so it crosses threads as none.
class DefaultThreadHandle : public UserDataOf<DefaultThreadHandle> {
public:
    DefaultThreadHandle(SlotShare ready, std::shared_ptr<JoinState> join)
        : ready_(std::move(ready)), join_(std::move(join)) {}

    VResult call_method(std::string_view name, Env& env) override {
        if (name == "join") return join();
        if (name == "recv_ready") return AtomicAValSlot(ready_).recv();
        return std::unexpected(StackAction::panic_str("Unknown method called: " + std::string(name),
                                                      std::nullopt, env.argv()));
    }

private:
    VVal join() {
        if (!join_ || !join_->thread.joinable()) {
            return VVal::err_msg("DefaultThreadHandle already joined!");
        }
        join_->thread.join();
        const std::shared_ptr<ThreadOutcome> out = std::move(join_->outcome);
        return out->result.to_vval();
    }

    SlotShare ready_;
    std::shared_ptr<JoinState> join_;
};

// A failure report: an error holding the message, positioned "?".
AVal failure_report(std::string msg) {
    return AVal(AVal::ErrV{std::make_unique<AVal>(std::move(msg)), "?"});
}

// Scripts tie values into cycles through global cells and the top-level stack (recursive
// functions do); emptying those cells lets the environment go when the thread ends.
void release_script_cycles(EvalContext& ctx) {
    for (auto& [name, v] : ctx.global()->globals) {
        if (v.is_ref()) VVal old = v.set_ref(VVal());
    }
    for (VVal& slot : ctx.env().stack) {
        if (slot.tag() == VTag::HRef) VVal old = slot.set_ref(VVal());
    }
}

AVal run_script(const ThreadCreatorHandle& creator, const SlotShare& ready,
                std::unique_ptr<ThreadGlobals> globals, const std::string& code) {
    Rc<GlobalEnv> global;
    {
        std::lock_guard lk(creator->mutex);
        global = creator->creator->new_env();
    }
    global->set_thread_creator(creator);
    global->set_var("_READY", VVal::new_usr(AtomicAValSlot(ready)));
    if (globals) {
        for (const auto& [name, cell] : globals->vars) global->set_var(name, cell.read());
    }
    globals.reset();
    EvalContext ctx = EvalContext::create(std::move(global));
    EvalResult r = ctx.eval_string(code, "<qorla::eval>");
    AVal result;
    if (r) {
        auto copy = AVal::from_vval(*r);
        result =
            copy
                ? std::move(*copy)
                : failure_report("Error in thread: its result: " + aval_refusal_text(copy.error()));
    } else {
        const std::string msg = "Error in thread: " + r.error().to_string();
        std::fprintf(stderr, "%s\n", msg.c_str());
        AtomicAValSlot(ready).send(failure_report(msg).to_vval());
        result = failure_report(msg);
    }
    r = EvalResult();
    release_script_cycles(ctx);
    return result;
}

// Nothing a script does ends the process: a failure outside the script's own error handling
// still reaches the joiner as a report.
void script_thread_body(ThreadCreatorHandle creator, SlotShare ready,
                        std::unique_ptr<ThreadGlobals> globals, std::string code,
                        std::shared_ptr<ThreadOutcome> outcome) {
    try {
        outcome->result = run_script(creator, ready, std::move(globals), code);
    } catch (const std::exception& e) {
        const std::string msg = std::string("Error in thread: ended abnormally: ") + e.what();
        std::fprintf(stderr, "%s\n", msg.c_str());
        outcome->result = failure_report(msg);
    } catch (...) {
        const std::string msg = "Error in thread: ended abnormally";
        std::fprintf(stderr, "%s\n", msg.c_str());
        outcome->result = failure_report(msg);
    }
}

}  // namespace

VVal DefaultThreadCreator::spawn(ThreadCreatorHandle self, std::string code,
                                 std::unique_ptr<ThreadGlobals> globals) {
    SlotShare ready = std::make_shared<SlotCell>();
    auto join = std::make_shared<JoinState>();
    join->outcome = std::make_shared<ThreadOutcome>();
    try {
        join->thread = std::thread(script_thread_body, std::move(self), ready, std::move(globals),
                                   std::move(code), join->outcome);
    } catch (const std::system_error& e) {
        return VVal::err_msg(std::string("Couldn't create thread: ") + e.what());
    }
    return VVal::new_usr(DefaultThreadHandle(std::move(ready), std::move(join)));
}

std::unique_ptr<ThreadCreator> new_default_thread_creator(
    std::unique_ptr<ThreadGlobalEnvCreator> env_creator) {
    return std::make_unique<DefaultThreadCreator>(std::move(env_creator));
}

}  // namespace qorla
