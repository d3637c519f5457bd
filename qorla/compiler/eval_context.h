// EvalContext: how a host runs Qorla code. It ties a global environment to one top-level
// compile scope and one Env; top-level variables persist from one evaluation to the next.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qorla/compiler/compile_env.h"
#include "qorla/core/global_env.h"
#include "qorla/core/rc.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/symbol_table.h"
#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"

namespace qorla {

// Why an evaluation failed.
struct EvalError {
    struct Io {
        std::string path;
        std::string error;
    };
    struct Parse {
        std::string text;
    };
    // Kind order: Io, Parse, Compile, Runtime.
    using Variant = std::variant<Io, Parse, CompileError, StackAction>;

    static EvalError io(std::string path, std::string error) {
        return {Io{std::move(path), std::move(error)}};
    }
    static EvalError parse(std::string text) { return {Parse{std::move(text)}}; }
    static EvalError compile(CompileError e) { return {std::move(e)}; }
    static EvalError runtime(StackAction a) { return {std::move(a)}; }

    bool is_io() const { return v.index() == 0; }
    bool is_parse() const { return v.index() == 1; }
    bool is_compile() const { return v.index() == 2; }
    bool is_runtime() const { return v.index() == 3; }

    // "IO error: file '...': ... ", "Parse error: ...", "Compile error: ...", "Runtime error: ...".
    std::string to_string() const;

    Variant v;
};

using EvalResult = std::expected<VVal, EvalError>;

// The Env of a context and the top-level runs in progress on it. A run started from inside one
// of them (the evaluation builtin calling itself) cannot use that Env; it runs in a fresh one
// that shares the top-level variables.
struct EvalEnvCell : RcHead {
    explicit EvalEnvCell(Env e) : env(std::move(e)) {}
    Env env;
    struct Run {
        Env* env;
        size_t top;               // the top-level slots of the running program
        std::vector<VVal> extra;  // top-level variables that nested runs added beyond them
    };
    std::vector<Run> runs;
};

class EvalContext {
public:
    // A context with an empty vector as user object, which also defines "std:eval".
    static EvalContext create(Rc<GlobalEnv> global);
    // A new top-level scope and Env over global and user; defines nothing.
    static EvalContext new_with_user_impl(Rc<GlobalEnv> global, Rc<EnvUserData> user);
    // Defines the global "std:eval", evaluating in a context of its own over the same global
    // environment and user object.
    static EvalContext register_self_eval(EvalContext ctx);

    // Compiles the statements of a [Block, ...] tree in the top-level scope and runs them.
    EvalResult eval_ast(const VVal& tree);
    EvalResult eval_string(std::string_view code, std::string_view file);
    EvalResult eval_file(const std::string& path);

    // Calls a function in the context's Env (which must not be running code).
    VResult call(const VVal& fun, std::span<const VVal> args);
    std::optional<VVal> get_global_var(std::string_view name) const;
    // A copy of what export statements stored.
    SymbolTable get_exports() const;

    const Rc<GlobalEnv>& global() const { return global_; }
    const Rc<CompileEnv>& compile_env() const { return compile_env_; }
    const Rc<EnvUserData>& user() const { return user_; }
    // The context's Env (a host sets its standard input and output here).
    Env& env() const { return env_->env; }

private:
    EvalContext(Rc<GlobalEnv> global, Rc<CompileEnv> ce, Rc<EnvUserData> user, Rc<EvalEnvCell> env)
        : global_(std::move(global)),
          compile_env_(std::move(ce)),
          user_(std::move(user)),
          env_(std::move(env)) {}

    friend struct SelfEval;

    Rc<GlobalEnv> global_;
    Rc<CompileEnv> compile_env_;
    Rc<EnvUserData> user_;
    Rc<EvalEnvCell> env_;
};

}  // namespace qorla
