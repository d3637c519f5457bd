// Fuzz entry point of the compiler and the virtual machine. The first byte chooses: mostly a
// program made by the generator from the other bytes, which always ends quickly, is run twice in
// the default environment; otherwise the bytes are source text, compiled only (running it could
// take any time). Checked besides crashes, sanitizer reports and leaks: every value a run leaves
// prints, two runs of one program print the same, and a tree compiles to the same ops twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qorla/compiler/compiler.h"
#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"
#include "qorla/embed/testing/program_generator.h"
#include "qorla/parser/parser.h"
#include "qorla/runtime/cycle_breaker.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

// The printed outcome of one run in a fresh context, with what it printed; the values it left
// are emptied afterwards, so that the leak check sees only what the runtime itself lost.
std::string run(std::string_view code) {
    EvalContext ctx = EvalContext::create(GlobalEnv::new_default());
    Rc<StringWriter> printed = Rc<StringWriter>::make();
    ctx.env().stdio.write = Rc<StdWriter>(Rc<StringWriter>(printed));
    EvalResult r = ctx.eval_string(code, "fuzz.qo");
    std::vector<VVal> roots;
    std::string text;
    if (r) {
        text = r->s();
        roots.push_back(*r);
    } else {
        text = r.error().to_string();
        if (const auto* a = std::get_if<StackAction>(&r.error().v)) {
            roots.push_back(a->value());
            roots.push_back(a->label());
            for (const BacktraceEntry& b : a->backtrace()) roots.push_back(b.args);
        }
    }
    for (const VVal& v : ctx.env().stack) {
        text += v.s();
        roots.push_back(v);
    }
    for (const auto& [name, v] : ctx.global()->globals) roots.push_back(v);
    break_reference_cycles(roots);
    return text + printed->text;
}

// The ops of a tree's top-level program. A symbol the compiler makes (not one of the tree's) is
// interned afresh each time, at another address: ops print symbols without theirs.
std::string compiled(const VVal& tree) {
    CompileResult w = compile_stmts(tree, 1, CompileEnv::create_top(GlobalEnv::new_default()));
    if (!w) return w.error().msg;
    Prog p;
    w->eval_into(p, ResPos::value(ResValue::Ret));
    std::string text;
    for (const Op& op : p.ops) {
        std::string s = op.to_string();
        for (size_t at = s.find("Symbol("); at != std::string::npos;
             at = s.find("Symbol(", at + 1)) {
            const size_t from = at + 7;
            size_t to = from;
            while (to < s.size() && s[to] >= '0' && s[to] <= '9') ++to;
            if (to < s.size() && s[to] == ':') s.erase(from, to + 1 - from);
        }
        text += s + ";";
    }
    return text;
}

void compile_twice(std::string_view code) {
    // Imports would read files while compiling.
    if (code.find("import") != std::string_view::npos) return;
    auto tree = parser::parse_tree(code, "fuzz.qo");
    if (!tree) return;
    if (compiled(*tree) != compiled(*tree)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] % 8 == 7) {
        compile_twice(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        return 0;
    }
    const testing::GeneratedProgram p = testing::ProgramGenerator::generate(rest);
    compile_twice(p.code);
    const std::string first = run(p.code);
    if (first.empty()) std::abort();
    if (!p.map_order && run(p.code) != first) std::abort();
    return 0;
}
