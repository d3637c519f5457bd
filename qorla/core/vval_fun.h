// Function objects: a native closure or a compiled program, with captured upvalues, argument
// limits, the error-argument flag, the definition position and the return label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qorla/core/prog.h"
#include "qorla/core/rc.h"
#include "qorla/core/var_pos.h"
#include "qorla/core/vval.h"

namespace qorla {

// The shape of every builtin and host function: the Env (arguments on its value stack, read
// with Env::arg / Env::argv) and the argument count; a value or a StackAction. Shared between
// function objects and entered re-entrantly, so it is called through a const handle.
class NativeFun : public RcHead {
public:
    virtual ~NativeFun() = default;
    virtual VResult call(Env& env, size_t argc) const = 0;

    // The body of a builtin that reads nothing but its first direct_argc arguments and cannot
    // fail, for a caller that has checked them against the function's limits and passes at
    // least that many: it runs without a frame, the arguments read where they lie. Null for
    // every other function.
    using Direct = VVal (*)(const VVal* args, size_t argc);
    Direct direct = nullptr;
    size_t direct_argc = 0;

    // Wraps any callable `VResult f(Env&, size_t)` (captured state moves in).
    template <class F>
    static Rc<NativeFun> from(F f);
};

template <class F>
Rc<NativeFun> NativeFun::from(F f) {
    struct Impl : NativeFun {
        explicit Impl(F fn) : f(std::move(fn)) {}
        VResult call(Env& env, size_t argc) const override { return f(env, argc); }
        mutable F f;
    };
    return Rc<NativeFun>::adopt(new Impl(std::move(f)));
}

// The shared list of upvalue positions of a function literal and all its closures.
struct UpvalueList : RcHead {
    UpvalueList() = default;
    explicit UpvalueList(std::vector<VarPos> p) : pos(std::move(p)) {}
    std::vector<VarPos> pos;
};

using ArgLimit = std::optional<size_t>;

// Never changed after construction; copies (clone) are separate objects.
class VValFun : public RcHead {
public:
    // body: exactly one of these is set (FunType::Native / FunType::Compiled).
    Rc<NativeFun> native;
    Rc<Prog> prog;
    Rc<UpvalueList> upvalue_pos;
    std::vector<VVal> upvalues;
    size_t local_size = 0;
    // Set through set_arity, which keeps the call test's form below in step.
    ArgLimit min_args;
    ArgLimit max_args;
    // The limits as one unsigned range test, argc - arity_low <= arity_span (wrapping): the
    // call path tests that instead of the two optionals.
    size_t arity_low = 0;
    size_t arity_span = SIZE_MAX;
    bool err_arg_ok = false;
    std::optional<SynPos> syn_pos;
    VVal label;

    bool is_native() const { return static_cast<bool>(native); }
    void set_arity(ArgLimit min, ArgLimit max);

    // A builtin or host function: no upvalues, no locals, no position, label none.
    template <class F>
    static VVal new_fun(F f, ArgLimit min_args, ArgLimit max_args, bool err_arg_ok) {
        return new_val(NativeFun::from(std::move(f)), {}, 0, min_args, max_args, err_arg_ok, {},
                       Rc<UpvalueList>::make());
    }
    static VVal new_val(Rc<NativeFun> fun, std::vector<VVal> upvalues, size_t local_size,
                        ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                        std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos);
    static VVal new_prog(Rc<Prog> prog, std::vector<VVal> upvalues, size_t local_size,
                         ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                         std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos, VVal label);
    // A separate object sharing body, upvalue positions and position; upvalues copied.
    Rc<VValFun> clone() const;
};

inline VValFun& VVal::fun() const { return *static_cast<VValFun*>(p_); }

// Calls the function of a drop function whose last handle went, through the runner installed
// with set_drop_fun_runner. Running a function needs the layers above the values: qorla/embed
// installs the runner at start-up (the function runs in a default global environment of its own;
// a StackAction is printed to standard error).
void run_drop_fun(DropFunBox& box);
void set_drop_fun_runner(void (*run)(DropFunBox& box));

}  // namespace qorla
