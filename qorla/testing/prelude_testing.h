// Test support for the builtin tables: calling a builtin by name through the call machinery,
// and a one-line outcome text that case tables compare against. Each case row also carries the
// same call as script text, so the tables can be run through the evaluator as well.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/builtins/prelude.h"
#include "qorla/core/stack_action.h"
#include "qorla/parser/parser.h"
#include "qorla/testing/testing.h"

namespace qorla::testing {

// A builtin table written out for its test: argument limits and error flag per family of names.
struct TableLimits {
    ArgLimit min;
    ArgLimit max;
    bool err_ok;
};
using TableFamilies = std::vector<std::pair<TableLimits, std::vector<std::string_view>>>;

// "integer 3", "float 2.5", "string \"a\"" for a value (type name and literal text; an error
// value as its payload's raw text, without the position, which depends on where it was made);
// "panic " + the panic value's literal text; "return " + label + " " + value; "break " + value;
// "next".
inline std::string outcome(const VResult& r) {
    if (r && r->is_err()) return "error " + r->err_box().v.s_raw();
    if (r) return std::string(r->type_name()) + " " + r->s();
    const StackAction& a = r.error();
    switch (a.kind()) {
        case StackAction::Kind::Panic: return "panic " + a.value().s();
        case StackAction::Kind::Return: return "return " + a.label().s() + " " + a.value().s();
        case StackAction::Kind::Break: return "break " + a.value().s();
        case StackAction::Kind::Next: return "next";
    }
    return "";
}

// Value shorthands for case tables.
namespace vals {
inline VVal N() { return VVal(); }
inline VVal B(bool b) { return VVal::new_bol(b); }
inline VVal I(int64_t i) { return VVal::new_int(i); }
inline VVal F(double f) { return VVal::new_flt(f); }
inline VVal S(std::string_view s) { return VVal::new_str(s); }
inline VVal Sym(std::string_view s) { return VVal::new_sym(s); }
inline VVal Opt(VVal v) { return VVal::new_opt(std::move(v)); }
inline VVal Opt0() { return VVal::opt_none(); }
// An error value without a position.
inline VVal Err(VVal v) { return VVal::new_err(std::move(v), SynPos::empty()); }
inline VVal Vec(std::initializer_list<VVal> v) { return VVal::new_lst(std::vector<VVal>(v)); }
inline VVal Pair(VVal a, VVal b) { return VVal::new_pair(std::move(a), std::move(b)); }
inline VVal It(VVal v) { return VVal::new_iter(v.iter()); }
}  // namespace vals

// One call of a builtin: `code` is the call as a script writes it, `fn` and `args` the same
// call from C++, `want` its outcome().
struct BuiltinCase {
    std::string_view code;
    std::string_view fn;
    std::vector<VVal> args;
    std::string_view want;
};

// A test environment with the core table.
struct CoreEnv : TestEnv {
    CoreEnv() : core(core_builtin_map()) {}

    VVal fn(std::string_view name) const {
        auto it = core.find(s2sym(name));
        EXPECT_NE(it, core.end()) << "no builtin " << name;
        return it == core.end() ? VVal() : it->second;
    }

    // Calls the builtin with args and checks the environment is left as it was found.
    VResult call(std::string_view name, std::span<const VVal> args) {
        const VVal f = fn(name);
        EnvSnapshot before(env);
        VResult r = f.call(env, args);
        EXPECT_TRUE(before.unchanged_in(env)) << name;
        return r;
    }
    VResult call(std::string_view name, std::initializer_list<VVal> args) {
        return call(name, std::span<const VVal>(args.begin(), args.size()));
    }

    // Runs every row and reports each mismatch with its script text, which must parse.
    void run(const std::vector<BuiltinCase>& cases) {
        for (const BuiltinCase& c : cases) {
            EXPECT_EQ(outcome(call(c.fn, c.args)), c.want) << c.code;
            expect_parses(c.code);
        }
    }

    static void expect_parses(std::string_view code) {
        auto tree = parser::parse(code, "<case>");
        EXPECT_TRUE(tree) << code << "\n" << (tree ? "" : tree.error());
    }

    VValMap core;
};

// A native function value (no limits unless given) from a C++ body.
inline VVal native_fn(std::function<VResult(Env&, size_t)> f, ArgLimit min = {}, ArgLimit max = {},
                      bool err_ok = true) {
    return VValFun::new_fun([f = std::move(f)](Env& e, size_t n) { return f(e, n); }, min, max,
                            err_ok);
}

}  // namespace qorla::testing
