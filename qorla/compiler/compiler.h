// The compiler: syntax trees (as the parser builds them, or as scripts build them) to code
// writers that emit programs of the virtual machine.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "qorla/compiler/compile_env.h"
#include "qorla/compiler/prog_writer.h"
#include "qorla/core/prog.h"
#include "qorla/core/rc.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

using CompileResult = std::expected<ProgWriter, CompileError>;

// How deep compile() may recurse into one tree. The parser bounds bracketed nesting, but long
// left-associative chains and script-built trees are bounded only here.
inline constexpr size_t kMaxCompileDepth = 1000;

// One node of a syntax tree.
CompileResult compile(const VVal& node, const Rc<CompileEnv>& ce);

// Blocks and statements.
CompileResult compile_stmts(const VVal& node, size_t skip, const Rc<CompileEnv>& ce);
CompileResult compile_block(const VVal& node, size_t skip, const Rc<CompileEnv>& ce);
// A function literal as an inline block of the enclosing function; anything else compiled as
// an expression.
CompileResult compile_direct_block(const VVal& node, const Rc<CompileEnv>& ce);

// Variables, definitions, assignments and constants.
CompileResult compile_var(const VVal& node, const Rc<CompileEnv>& ce, bool capture);
CompileResult compile_def(const VVal& node, const Rc<CompileEnv>& ce, bool is_global);
CompileResult compile_assign(const VVal& node, const Rc<CompileEnv>& ce, bool is_ref);
CompileResult compile_const(const VVal& node, const Rc<CompileEnv>& ce);
std::expected<VVal, CompileError> compile_const_value(const VVal& node);

// The arithmetic and comparison operators: 0 .. 9 for Add, Sub, Mul, Div, Mod, Le, Lt, Ge,
// Gt, Eq.
CompileResult compile_binop(const VVal& node, int op, const Rc<CompileEnv>& ce);
// `a != b`, a call of `!=` in the syntax tree: `==` turned, without the call, while the name
// is the environment's constant (the core builtin); else none, and the call is compiled as
// written.
std::optional<CompileResult> compile_ne(const VVal& node, const Rc<CompileEnv>& ce);

// The control forms, called with the whole call node.
CompileResult compile_if(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_while(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_iter(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_break(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_next(const VVal& node);
CompileResult compile_jump(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_match(const VVal& node, const Rc<CompileEnv>& ce);
// The index code, one JmpTbl and the branches, each but the last jumping to the end.
ProgWriter generate_jump_table(std::vector<ProgWriter> branches, SynPos pos, ProgWriter index);

// Function literals, calls and access (dispatched from compile).
CompileResult compile_func(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_call(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_apply(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_set_key(const VVal& node, const Rc<CompileEnv>& ce);
CompileResult compile_access(const VVal& node, const Rc<CompileEnv>& ce);

// A callee that is a field or key access, split into object, access kind (GetKey or GetSym)
// and key node.
struct MethodForm {
    VVal object;
    Syntax kind;
    VVal key;
};
std::optional<MethodForm> fetch_object_key_access(const VVal& node);

// A native body that runs the program in the calling Env (argument count unused).
Rc<NativeFun> compile_vm_fun(Rc<Prog> prog);

}  // namespace qorla
