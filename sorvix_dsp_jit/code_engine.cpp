// Upload and return paths between the GUI-side code engine and its audio-side backend.

// g++ 12 takes the moved-from payloads of the popped messages for uninitialised (a known false
// alarm with std::variant inside std::optional); it must be silenced before the headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "sorvix_dsp_jit/code_engine.h"

#include "sorvix_dsp_jit/jit.h"
#include "sorvix_dsp_jit/standard_library.h"

namespace sorvix::jit {

// The rings are shared with the engine that made them: this side pops updates and pushes returns.
// The function must not be null, because installing buffers and setting the sample rate
// dereference it unchecked.
CodeEngineBackend::CodeEngineBackend(std::unique_ptr<DSPFunction> fun,
                                     std::shared_ptr<CodeUpdateRing> updates,
                                     std::shared_ptr<CodeReturnRing> returns)
    : function(std::move(fun)),
      update_cons_(std::move(updates)),
      return_prod_(std::move(returns)) {}

void CodeEngineBackend::give_back(CodeReturnMsg msg) {
    // A full return ring leaves the object in the rejected message, freed here.
    (void)return_prod_->push(std::move(msg));
}

// Used for a new sample rate and for a ResetState message. The next sample then reads $reset as 1
// and persistent values start over.
void CodeEngineBackend::reset_running_function() {
    function->reset_pending = true;
    function->reset_states_and_persistents();
}

// Drains the ring in sending order, so after several queued uploads the last function is the one
// that runs. Each function on the way is still initialised from its predecessor, which carries
// states and persistent values along the chain.
void CodeEngineBackend::process_updates() {
    while (auto m = update_cons_->pop()) {
        std::visit(
            [this](auto& u) {
                using U = std::decay_t<decltype(u)>;
                if constexpr (std::is_same_v<U, CodeUpdateMsg::UpdateFun>) {
                    // The old function has to outlive init, which reads from it; it is handed back
                    // afterwards.
                    std::unique_ptr<DSPFunction> prev = std::move(function);
                    function = std::move(u.fun);
                    function->init(prev.get(), static_cast<double>(sample_rate));
                    give_back(CodeReturnMsg{CodeReturnMsg::DestroyFun{std::move(prev)}});
                } else if constexpr (std::is_same_v<U, CodeUpdateMsg::UpdateBuffer>) {
                    auto& bufs = function->state->buffers;
                    // An index out of range or an empty buffer is refused. After a swap u.buffer
                    // holds the replaced buffer, after a refusal the one that was sent, and either
                    // is returned below.
                    if (u.index < bufs.len() && !u.buffer.empty()) bufs.swap(u.index, u.buffer);
                    give_back(CodeReturnMsg{CodeReturnMsg::DestroyBuffer{std::move(u.buffer)}});
                } else if constexpr (std::is_same_v<U, CodeUpdateMsg::UpdateTable>) {
                    auto& tables = function->state->tables;
                    // The pointer is tested before the table's size, since a message may carry a
                    // null table.
                    if (u.index < tables.len() && u.table && !u.table->empty()) {
                        tables.swap(u.index, u.table);
                    }
                    give_back(CodeReturnMsg{CodeReturnMsg::DestroyTable{std::move(u.table)}});
                } else {
                    reset_running_function();
                }
            },
            m->msg);
    }
}

void CodeEngineBackend::set_sample_rate(float srate) {
    // Kept in the backend too, because functions installed later receive the rate through init.
    sample_rate = srate;
    DSPState* st = function->state;
    st->srate = static_cast<double>(srate);
    // The reciprocal is stored beside the rate, 1/48000 for 48000, and both are mirrored into the
    // function's aux values.
    st->israte = 1.0 / static_cast<double>(srate);
    function->aux[0] = st->srate;
    function->aux[1] = st->israte;
    reset_running_function();
}

// The rings exist from the start, so upload can queue functions before a backend is requested;
// get_backend later replaces them.
CodeEngine::CodeEngine(DSPNodeTypeLibraryRef lib, DSPNodeContextRef ctx)
    : dsp_ctx_(std::move(ctx)),
      lib_(std::move(lib)),
      update_prod_(std::make_shared<CodeUpdateRing>(kCodeRingCapacity)),
      return_cons_(std::make_shared<CodeReturnRing>(kCodeRingCapacity)) {}

CodeEngine CodeEngine::new_with_lib(DSPNodeTypeLibraryRef lib) {
    return CodeEngine(std::move(lib), DSPNodeContext::new_ref());
}

CodeEngine CodeEngine::new_stdlib() { return new_with_lib(get_standard_library()); }

// A moved-from engine has no context left to free.
void CodeEngine::release() {
    if (dsp_ctx_.use_count() > 0) dsp_ctx_.borrow_mut()->free();
}

CodeEngine& CodeEngine::operator=(CodeEngine&& o) noexcept {
    if (this != &o) {
        // The old context must be freed before its reference is overwritten. The self-assignment
        // test matters for the same reason: release would free the context that is to be kept.
        release();
        dsp_ctx_ = std::move(o.dsp_ctx_);
        lib_ = std::move(o.lib_);
        update_prod_ = std::move(o.update_prod_);
        return_cons_ = std::move(o.return_cons_);
        ast_dump_ = std::move(o.ast_dump_);
    }
    return *this;
}

CodeEngineBackend CodeEngine::get_backend() {
    // An earlier backend still shares the previous rings, so they live on with it, but this engine
    // no longer pushes to or pops from them.
    update_prod_ = std::make_shared<CodeUpdateRing>(kCodeRingCapacity);
    return_cons_ = std::make_shared<CodeReturnRing>(kCodeRingCapacity);
    return CodeEngineBackend(get_nop_function(lib_, dsp_ctx_), update_prod_, return_cons_);
}

std::expected<void, JITCompileError> CodeEngine::upload(ASTNodePtr tree) {
    JIT jit(lib_, dsp_ctx_);
    // The dump has to be taken here, as the next statement moves the tree away.
    if (dsp_ctx_.borrow()->debug) ast_dump_ = tree->dump(0);
    auto fun = jit.compile(ASTFun(std::move(tree)));
    if (!fun) return std::unexpected(fun.error());

    auto pushed = update_prod_->push(CodeUpdateMsg{CodeUpdateMsg::UpdateFun{std::move(*fun)}});
    if (!pushed) {
        // Nothing of this upload may stay committed: its states and buffers are still to come.
        auto& rejected = std::get<CodeUpdateMsg::UpdateFun>(pushed.error().msg);
        const auto ctx = dsp_ctx_.borrow_mut();
        // Reverting needs the function's contents, so it comes before the reset. A buffer 2 that
        // this upload would have lengthened from 16 to 64 counts as 16 again, and the next upload
        // sends it anew.
        ctx->revert_dsp_function(*rejected.fun);
        rejected.fun.reset();
        return std::unexpected(JITCompileError::UpdateRingFull{});
    }
    return {};
}

void CodeEngine::query_returns() {
    while (auto m = return_cons_->pop()) {
        if (auto* f = std::get_if<CodeReturnMsg::DestroyFun>(&m->msg)) {
            // The function is destroyed while the context is borrowed. Returned buffers and tables
            // need no branch: they go with the message at the end of each pass.
            const auto ctx = dsp_ctx_.borrow_mut();
            f->fun.reset();
        }
    }
}

}  // namespace sorvix::jit
