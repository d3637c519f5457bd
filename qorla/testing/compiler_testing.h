// Test support for the compiler and the embedding API: the ops compiled for a statement,
// scripts evaluated to their literal result text, and a context that frees what scripts tie
// into reference cycles.
#pragma once

#include <initializer_list>
#include <regex>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qorla/compiler/compiler.h"
#include "qorla/compiler/eval_context.h"
#include "qorla/parser/parser.h"

namespace qorla::testing {

// The ops of a program, "Mov(Arg(0), Local(1)); Add(...)", symbols without their addresses
// ("Symbol(a)").
inline std::string ops_text(const Prog& p) {
    std::string out;
    for (const Op& op : p.ops) {
        if (!out.empty()) out += "; ";
        out += op.to_string();
    }
    static const std::regex address(R"(Symbol\(\d+:)");
    return std::regex_replace(out, address, "Symbol(");
}

// Compiles every statement of src in one top-level scope over `global`; the statements but the
// last are written into a program that is thrown away, the last one into its own program with
// the sink. Gives that program's ops, or "ERR " and the compile error.
inline std::string emit(std::string_view src, ResultSink sink,
                        Rc<GlobalEnv> global = GlobalEnv::new_default()) {
    auto tree = parser::parse(src, "t.qo");
    if (!tree) return "PARSE " + tree.error();
    Rc<CompileEnv> ce = CompileEnv::create_top(std::move(global));
    Prog before;
    Prog last;
    const size_t n = tree->len();
    for (size_t i = 1; i < n; ++i) {
        CompileResult w = compile(tree->v_(i), ce);
        if (!w) return "ERR " + w.error().msg;
        if (i + 1 < n) {
            w->eval_nul(before);
        } else {
            w->eval(last, sink);
        }
    }
    return ops_text(last);
}

// The text of an evaluation's outcome: the value's literal text or the error's display text.
inline std::string outcome(const EvalResult& r) { return r ? r->s() : r.error().to_string(); }

// Scripts tie values into cycles through global cells and captured top-level variables
// (recursive functions do), which reference counting cannot free. Emptying those cells when
// the test is done lets the leak checker see only real leaks.
inline void break_cycles(EvalContext& ctx) {
    for (auto& [name, v] : ctx.global()->globals) {
        if (v.is_ref()) VVal old = v.set_ref(VVal());
    }
    Env& e = ctx.env();
    for (VVal& slot : e.stack) {
        if (slot.tag() == VTag::HRef) VVal old = slot.set_ref(VVal());
    }
}

// A context over a default global environment that breaks script cycles when it goes.
struct ScriptContext {
    ScriptContext() : ctx(EvalContext::create(GlobalEnv::new_default())) {}
    explicit ScriptContext(Rc<GlobalEnv> g) : ctx(EvalContext::create(std::move(g))) {}
    ~ScriptContext() { break_cycles(ctx); }
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    std::string run(std::string_view code) { return outcome(ctx.eval_string(code, "t.qo")); }

    EvalContext ctx;
};

// The outcome of code evaluated in a context of its own.
inline std::string run(std::string_view code) { return ScriptContext().run(code); }

// A table row of script tests: the code and the literal text of its outcome.
struct ScriptCase {
    const char* code;
    const char* want;
};

// Runs every case in a fresh context and compares the outcomes.
inline void expect_scripts(std::span<const ScriptCase> cases) {
    for (const ScriptCase& c : cases) EXPECT_EQ(run(c.code), c.want) << c.code;
}
inline void expect_scripts(std::initializer_list<ScriptCase> cases) {
    expect_scripts(std::span<const ScriptCase>(cases.begin(), cases.size()));
}

}  // namespace qorla::testing
