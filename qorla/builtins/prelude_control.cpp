// The logic and control builtins: truth, panics, labelled returns and blocks, error-value
// handling, break and next. Most do their work by returning a StackAction.
#include "qorla/builtins/prelude_core.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"

namespace qorla::core {

namespace {

// "[label,] value": one argument is the value (label none), two are label and value.
struct Labelled {
    // None when no label was given, which lets an unlabelled return match an unlabelled block.
    VVal label;
    VVal value;
};

Labelled labelled(const Env& env, size_t argc) {
    if (argc >= 2) return {env.arg(0), env.arg(1)};
    return {VVal(), env.arg(0)};
}

}  // namespace

VResult not_(Env& env, size_t) { return VVal::new_bol(!arg_at(env, 0).b()); }

VResult panic(Env& env, size_t) { return std::unexpected(env.new_panic(env.arg(0))); }

// Calls the function without arguments and turns a return with an equal label into a plain result.
// A return of 5 to :x ends at block :x but passes through block :y, as do breaks, nexts and
// panics.
VResult block(Env& env, size_t argc) {
    const Labelled l = labelled(env, argc);
    VResult r = l.value.call_internal(env, 0);
    if (!r && r.error().kind() == StackAction::Kind::Return && r.error().label().eqv(l.label)) {
        return r.error().take_value();
    }
    return r;
}

// An error value leaves as a return that carries the error itself, up to the block with that
// label; other values pass through.
VResult err_return(Env& env, size_t argc) {
    Labelled l = labelled(env, argc);
    if (l.value.is_err()) return std::unexpected(StackAction::ret(l.label, l.value));
    return l.value;
}

VResult unwrap_err(Env& env, size_t) {
    const VVal& v = arg_at(env, 0);
    if (v.is_err()) return v.err_box().v;
    return std::unexpected(StackAction::panic_msg("unwrap_err on non error value: " + v.s()));
}

VResult unwrap(Env& env, size_t) {
    const VVal& v = arg_at(env, 0);
    if (v.is_err()) {
        const ErrBox& e = v.err_box();
        // The panic gets the position stored in the error value, not that of the unwrap call.
        return std::unexpected(StackAction::panic_str("unwrap error: " + e.v.s(), e.pos, e.v));
    }
    if (v.is_opt()) {
        // Opens one layer only: an error inside the optional is returned, not raised.
        if (v.opt_box()) return v.opt_box()->v;
        return std::unexpected(
            StackAction::panic_str("unwrap empty option!", std::nullopt, VVal()));
    }
    return v;
}

// The handler comes first and the value second. It receives the error's content, line, column and
// file name.
VResult on_error(Env& env, size_t) {
    const VVal v = env.arg(1);
    if (!v.is_err()) return v;
    const VVal handler = env.arg(0);
    const ErrBox& e = v.err_box();
    return handler.call(env, {e.v, VVal::new_int(e.pos.line()), VVal::new_int(e.pos.col()),
                              VVal::new_str(e.pos.file().text())});
}

VResult return_(Env& env, size_t argc) {
    Labelled l = labelled(env, argc);
    return std::unexpected(StackAction::ret(std::move(l.label), std::move(l.value)));
}

VResult break_(Env& env, size_t) { return std::unexpected(StackAction::brk(env.arg(0))); }

VResult next(Env&, size_t) { return std::unexpected(StackAction::next()); }

// Both choices are already evaluated; neither is called here.
VResult pick(Env& env, size_t) { return arg_at(env, 0).b() ? env.arg(1) : env.arg(2); }

}  // namespace qorla::core
