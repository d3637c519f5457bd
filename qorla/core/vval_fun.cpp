// Function objects: construction, argument limits and copies; the runner of drop functions.
#include "qorla/core/vval_fun.h"

namespace qorla {

namespace {

// Builds function objects by two routes, one for a native body and one for a compiled program;
// both fill the common fields in one helper and then set their own body handle. Limits go through
// set_arity on each route and in copies, so the range test agrees with the optional limits. The
// pointer below is shared by the whole program and must be set before a drop function runs.
void (*g_drop_fun_runner)(DropFunBox&) = nullptr;

// A function with what native and compiled ones share; the caller gives it its body.
Rc<VValFun> make_fun(std::vector<VVal> upvalues, size_t local_size, ArgLimit min_args,
                     ArgLimit max_args, bool err_arg_ok, std::optional<SynPos> syn_pos,
                     Rc<UpvalueList> upvalue_pos) {
    auto f = Rc<VValFun>::make();
    f->upvalue_pos = std::move(upvalue_pos);
    f->upvalues = std::move(upvalues);
    f->local_size = local_size;
    f->set_arity(min_args, max_args);
    f->err_arg_ok = err_arg_ok;
    f->syn_pos = std::move(syn_pos);
    return f;
}

}  // namespace

VVal VValFun::new_val(Rc<NativeFun> fun, std::vector<VVal> upvalues, size_t local_size,
                      ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                      std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos) {
    Rc<VValFun> f = make_fun(std::move(upvalues), local_size, min_args, max_args, err_arg_ok,
                             std::move(syn_pos), std::move(upvalue_pos));
    f->native = std::move(fun);
    return VVal::new_fun(std::move(f));
}

VVal VValFun::new_prog(Rc<Prog> prog, std::vector<VVal> upvalues, size_t local_size,
                       ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                       std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos, VVal label) {
    Rc<VValFun> f = make_fun(std::move(upvalues), local_size, min_args, max_args, err_arg_ok,
                             std::move(syn_pos), std::move(upvalue_pos));
    f->prog = std::move(prog);
    f->label = std::move(label);
    return VVal::new_fun(std::move(f));
}

void VValFun::set_arity(ArgLimit min, ArgLimit max) {
    min_args = min;
    max_args = max;
    // A missing limit becomes the widest bound, so with neither given the span is SIZE_MAX and
    // every count passes.
    const size_t low = min.value_or(0);
    const size_t high = max.value_or(SIZE_MAX);
    // Reversed limits need their own case: 3 and 1 would wrap the span to SIZE_MAX - 1 and let in
    // every count but 2.
    if (high < low) {
        // No count passes: a range that only a count of SIZE_MAX would enter, which a stack
        // never holds.
        arity_low = SIZE_MAX;
        arity_span = 0;
    } else {
        // Limits 2 and 4 give low 2 and span 2: a count of 4 yields 2 and passes, 5 yields 3 and
        // fails, 1 wraps to SIZE_MAX and fails.
        arity_low = low;
        arity_span = high - low;
    }
}

Rc<VValFun> VValFun::clone() const {
    auto f = Rc<VValFun>::make();
    f->native = native;
    f->prog = prog;
    f->upvalue_pos = upvalue_pos;
    f->upvalues = upvalues;
    f->local_size = local_size;
    f->set_arity(min_args, max_args);
    f->err_arg_ok = err_arg_ok;
    f->syn_pos = syn_pos;
    f->label = label;
    return f;
}

VVal VVal::disable_function_arity() const {
    if (tag_ != VTag::Fun) return *this;
    // Other handles may share this function object, so the limits are lifted on a copy and theirs
    // stay in force.
    Rc<VValFun> f = fun().clone();
    f->set_arity(std::nullopt, std::nullopt);
    return new_fun(std::move(f));
}

// Replaces any earlier runner; passing null makes the next run_drop_fun fatal.
void set_drop_fun_runner(void (*run)(DropFunBox& box)) { g_drop_fun_runner = run; }

void run_drop_fun(DropFunBox& box) {
    if (!g_drop_fun_runner) fatal("A drop function without a runner (qorla/embed installs it)");
    g_drop_fun_runner(box);
}

}  // namespace qorla
