// Evaluation contexts: persistence of top-level variables, the failure displays, reading
// files, the evaluation builtin (also re-entered from the code it evaluates), host calls, and
// trees that scripts build.
#include "qorla/compiler/eval_context.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "qorla/vm/vm.h"

namespace qorla {
namespace {

using testing::outcome;
using testing::ScriptContext;

// The process id in the directory name keeps test processes that run at the same time apart. The
// directory is created on each call, which is harmless when it exists already, but the file itself
// is not: a name that no test writes, such as "missing.qo", is a path to nothing.
std::string temp_path(const std::string& name) {
    const auto dir =
        std::filesystem::path(::testing::TempDir()) / ("qorla_eval_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(EvalContext, TopLevelVariablesPersistBetweenEvaluations) {
    ScriptContext s;
    EXPECT_EQ(s.run("!a = 40"), "$n");
    EXPECT_EQ(s.run("!b = a + 1"), "$n");
    EXPECT_EQ(s.run("!f = { a + b + _ }"), "$n");
    // f refers to the variable a itself and not to the value a had when f was made: with a now 1,
    // b still 41 and an argument of 0, the sum is 1 + 41 + 0 = 42.
    EXPECT_EQ(s.run(".a = 1; f 0"), "42");
    // Between runs the stack pointer rests just above the top-level slots. A higher value would
    // mean that a run left operands behind, a lower one that the next run could overwrite
    // variables.
    EXPECT_EQ(s.ctx.env().sp, s.ctx.compile_env()->local_count);
    ScriptContext other;
    EXPECT_EQ(other.run("a"), "Compile error: t.qo:1:2 Compilation Error: Variable 'a' undefined");
}

TEST(EvalContext, FailuresAreReportedWithTheirKindAndLeaveTheContextUsable) {
    ScriptContext s;
    const std::string parse = s.run("!x = (");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // parser's own wording after the position is left unchecked.
    EXPECT_EQ(parse.rfind("Parse error: t.qo:1:7 ", 0), 0u) << parse;
    EXPECT_EQ(s.run("!:global g = 1; panic :stop"),
              "Runtime error: Panic: :stop\n     $n\n    t.qo:1:23 Call [:stop]\n");
    EXPECT_EQ(s.run("g"), "1");  // definitions before a runtime failure stay
    // A failed compilation may still have declared variables; they read as none.
    EXPECT_EQ(s.run("!v = 1; !w = nope"),
              "Compile error: t.qo:1:18 Compilation Error: Variable 'nope' undefined");
    EXPECT_EQ(s.run("v"), "$n");
    // The slots of variables declared by the failed compilation count too: the Env has to make
    // room for them although their code never ran, or later programs would use slots above the
    // stack pointer.
    EXPECT_EQ(s.ctx.env().sp, s.ctx.compile_env()->local_count);
    // Control flow that finds nothing to catch it at the top level comes back as a runtime error
    // that keeps its value, so a host can tell it from a panic.
    EXPECT_EQ(s.run("return 3"), "Runtime error: Return[lbl=$n] 3");
    EXPECT_EQ(s.run("break 3"), "Runtime error: Break: 3");
    EXPECT_EQ(s.run("next[]"), "Runtime error: Next");
}

TEST(EvalContext, FilesThatCannotBeReadAreIoErrors) {
    ScriptContext s;
    const std::string missing = temp_path("missing.qo");
    // The system's part of the message is built with strerror here as well, so the test does not
    // depend on how the C library words it.
    EXPECT_EQ(outcome(s.ctx.eval_file(missing)),
              "IO error: file '" + missing + "': " + std::strerror(ENOENT) + " ");
    const std::string dir = temp_path("");
    // The path exists, so this covers a failure other than a missing file: a directory cannot be
    // read as a source.
    EXPECT_EQ(outcome(s.ctx.eval_file(dir)),
              "IO error: file '" + dir + "': " + std::strerror(EISDIR) + " ");
    const std::string bad = temp_path("bad.qo");
    // The byte 0xff occurs in no valid UTF-8 sequence. The text is refused while the file is being
    // read, hence an IO error and not a parse error.
    std::ofstream(bad) << "\"\xff\"";
    EXPECT_EQ(outcome(s.ctx.eval_file(bad)),
              "IO error: file '" + bad + "': stream did not contain valid UTF-8 ");
    const std::string good = temp_path("good.qo");
    std::ofstream(good) << "!x = 2;\nx * 3";
    EXPECT_EQ(outcome(s.ctx.eval_file(good)), "6");
}

TEST(EvalContext, TheEvaluationBuiltinKeepsAScopeOfItsOwn) {
    ScriptContext s;
    // ev is made global because the evaluated code has a scope of its own and could not see a
    // local. The first call leaves a = 10 in that scope, and the second finds it there: 10 + 1 =
    // 11.
    EXPECT_EQ(s.run("!:global ev = std:eval; !mine = 1; ev \"!a = 10\"; ev \"a + 1\""), "11");
    // The caller's locals are not visible there; the globals are.
    EXPECT_EQ(s.run("ev \"mine\""),
              "$e \"Compile error: <qorla::eval>:1:5 Compilation Error: Variable \\'mine\\' "
              "undefined\"");
    // The evaluated code looks ev up in the same global environment as the caller, so both hold
    // the very same function.
    EXPECT_EQ(s.run("(ev \"ev\") == ev"), "$true");
    // The builtin hands a failure back as an error value and does not panic, which is why
    // unwrap_err can get at its text.
    const std::string parse = s.run("unwrap_err (std:eval \"(\")");
    EXPECT_EQ(parse.rfind("\"Parse error: <qorla::eval>:1:2 ", 0), 0u) << parse;
}

TEST(EvalContext, ANestedEvaluationSeesAndKeepsTheTopLevelVariables) {
    ScriptContext s;
    // The inner ev starts while the outer one is still running on the context's Env, so it runs in
    // a fresh Env that shares the variables. It reads a = 1 from the outer run and yields b = 2.
    EXPECT_EQ(s.run("!:global ev = std:eval; ev \"!a = 1\"; ev \"ev \\\"!b = a + 1; b\\\"\""), "2");
    // What the nested run defined, and what it assigned, stays for later evaluations.
    EXPECT_EQ(s.run("ev \"$[a, b]\""), "$[1,2]");
    EXPECT_EQ(s.run("ev \"ev \\\".a = 5\\\"; a\""), "5");
    // Three runs deep, with a = 5 from the step before: the innermost sets e = 5 * 3 = 15, which
    // becomes d; the middle one returns 15 + 1 = 16, which becomes c. Each level declares a
    // variable while the levels around it are unfinished, and the next check finds all of them in
    // place.
    EXPECT_EQ(s.run("ev \"!c = ev \\\"!d = ev \\\\\\\"!e = a * 3; e\\\\\\\"; d + 1\\\"; c\""),
              "16");
    EXPECT_EQ(s.run("ev \"$[a, b, c, d, e]\""), "$[5,2,16,15,15]");
}

TEST(EvalContext, TheDebugPrintNamesItsPosition) {
    ScriptContext s;
    auto out = Rc<StringWriter>::make();
    // The writer gets a handle of its own, so out still refers to the same StringWriter and the
    // test can read the text afterwards.
    s.ctx.env().stdio.write = Rc<StdWriter>(Rc<StringWriter>(out));
    EXPECT_EQ(s.run("!x = 1;\n  $DEBUG x \"s\""), "\"s\"");
    EXPECT_EQ(out->text, "(t.qo:[2:5]) DEBUG: 1(integer) \"s\"(string)\n");
}

TEST(EvalContext, AnEvaluationStartedFromAHostCallRunsBesideIt) {
    ScriptContext s;
    // The lambda below keeps a reference to this context, so the context must outlive every call
    // of host_eval; here s lives to the end of the test.
    EvalContext& ctx = s.ctx;
    Rc<GlobalEnv> g = ctx.global();
    g->set_var("host_eval", VValFun::new_fun(
                                [&ctx](Env& env, size_t) -> VResult {
                                    EvalResult r = ctx.eval_string(env.arg(0).s_raw(), "h.qo");
                                    // A failure becomes a plain string, so it would show up in the
                                    // vector compared below.
                                    return r ? *r : VVal::new_str(r.error().to_string());
                                },
                                1, 1, false));
    EXPECT_EQ(s.run("!a = 2; !f = { !x = _ * 10; $[x, host_eval \"!b = a + 1; b\", x] }; 0"), "0");
    // Top-level variables take stack slots in the order of their declaration: a has slot 0 and f
    // slot 1.
    const VVal f = ctx.env().stack[1];
    const VVal args[] = {VVal::new_int(4)};
    // No run is in progress at this point, as call requires. Inside f, x is 4 * 10 = 40, and
    // host_eval then starts a top-level program that adds b = 2 + 1 = 3. Reading x again after it
    // shows that the new variable did not land on the slots of the function still running.
    VResult r = ctx.call(f, args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->s(), "$[40,3,40]");
    // The variable declared during the host call belongs to the top-level scope and outlives the
    // call.
    EXPECT_EQ(s.run("$[a, b]"), "$[2,3]");
}

TEST(EvalContext, HostsCallFunctionsAndReadGlobalsAndExports) {
    ScriptContext s;
    EXPECT_EQ(s.run("!:global add = { _ + _1 }; !@export half = { _ / 2 }; 0"), "0");
    const VVal add = s.ctx.get_global_var("add").value();
    const VVal args[] = {VVal::new_int(2), VVal::new_int(3)};
    VResult r = s.ctx.call(add, args);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->s(), "5");
    EXPECT_FALSE(s.ctx.get_global_var("nope"));
    SymbolTable exports = s.ctx.get_exports();
    ASSERT_EQ(exports.entries.size(), 1u);
    const VVal half = exports.entries.at(s2sym("half"));
    const VVal ten[] = {VVal::new_int(10)};
    EXPECT_EQ(s.ctx.call(half, ten)->s(), "5");
    // Calling with too few arguments is reported through the result as a panic; nothing is thrown
    // at the host.
    VResult failed = s.ctx.call(add, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is_panic());
}

TEST(EvalContext, ProgramsBeyondTheOperandLimitsAreCompileErrors) {
    std::string code;
    // The numbers all differ, so sharing equal constants could not bring the 70000 of them under
    // the limit of 65535.
    for (int i = 0; i < 70000; ++i) code += std::to_string(i) + ";";
    const std::string r = testing::run(code);
    EXPECT_NE(r.find("Compile error: "), std::string::npos) << r.substr(0, 200);
    // The constants have no positions of their own; the error still says where: the block.
    EXPECT_NE(r.find(":1:1 Compilation Error: Program too large: a data index exceeds 65535"),
              std::string::npos)
        << r.substr(0, 200);
    // In a function, the function's own position.
    const std::string in_fun = testing::run("!f = {\n" + code + "}");
    // Column 6 is the opening brace in "!f = {", the start of the function and not of the block
    // around it.
    EXPECT_NE(in_fun.find(":1:6 Compilation Error: Program too large"), std::string::npos)
        << in_fun.substr(0, 200);
}

TEST(EvalContext, DeepExpressionsAreRefusedInsteadOfExhaustingTheStack) {
    std::string code = "1";
    // The operator groups to the left, so each further " + 1" wraps the tree so far in one more
    // level: 5000 of them go far beyond the limit of 1000.
    for (int i = 0; i < 5000; ++i) code += " + 1";
    const std::string r = testing::run(code);
    EXPECT_NE(r.find("Nested too deeply: more than 1000 levels"), std::string::npos) << r;
    std::string ok = "1";
    // 900 levels stay below the limit, and the result is 1 + 900 = 901. This guards against a
    // limit that refuses reasonable code.
    for (int i = 0; i < 900; ++i) ok += " + 1";
    EXPECT_EQ(testing::run(ok), "901");
}

// A syntax value of the kind at line 1, column 1 of "s.qo".
VVal syn(Syntax k) { return VVal::new_syn(SynPos(k, 1, 1, FileRef("s.qo"))); }

TEST(EvalContext, MalformedTreesFromScriptsAreCompileErrors) {
    // A well-formed node, so that in the GetSym2 case the fault is the missing operand and not the
    // operand given.
    const VVal x = VVal::vec2(syn(Syntax::Var), VVal::new_sym("x"));
    const struct {
        VVal node;
        const char* error;
    } cases[] = {
        {VVal::vec1(syn(Syntax::Def)), "bad input: $[$%:Def]"},
        {VVal::vec3(syn(Syntax::Def), VVal::new_int(5), VVal::new_int(1)),
         "bad input: $[$%:Def,5,1]"},
        {VVal::vec3(syn(Syntax::Assign), VVal::vec(), VVal::new_int(1)),
         "bad input: $[$%:Assign,$[],1]"},
        {VVal::vec1(syn(Syntax::Var)), "bad input: $[$%:Var]"},
        {VVal::vec2(syn(Syntax::Var), VVal::new_int(3)), "bad input: $[$%:Var,3]"},
        {VVal::vec1(syn(Syntax::Call)), "bad input: $[$%:Call]"},
        {VVal::vec2(syn(Syntax::GetSym2), x), "bad input: $[$%:GetSym2,$[$%:Var,:x]]"},
        {VVal::vec2(syn(Syntax::Map), VVal::new_int(1)), "bad input: $[$%:Map,1]"},
        {VVal::vec3(syn(Syntax::Accum), VVal::new_sym("nope"), VVal::new_int(1)),
         "COMPILER ERROR: BAD ACCUM SYM"},
        {VVal::vec1(syn(Syntax::Func)), "bad input: $[$%:Func]"},
        {VVal::vec2(syn(Syntax::Import), VVal()), "bad input: $[$%:Import,$n]"},
        {VVal::vec2(syn(Syntax::BinOpAdd), VVal::new_int(1)), "bad input: $[$%:BinOpAdd,1]"},
        {VVal::vec2(syn(Syntax::Lst), VVal::vec1(syn(Syntax::VecSplice))),
         "bad input: $[$%:VecSplice]"},
        {VVal::vec1(syn(Syntax::GlobVar)), "bad input: $[$%:GlobVar]"},
    };
    for (const auto& c : cases) {
        // A fresh context for each case keeps whatever a failed compilation declared from reaching
        // the next one.
        ScriptContext s;
        const VVal tree = VVal::vec2(syn(Syntax::Block), c.node);
        EvalResult r = s.ctx.eval_ast(tree);
        ASSERT_FALSE(r) << c.node.s();
        ASSERT_TRUE(r.error().is_compile()) << r.error().to_string();
        // Only the message is compared. The position is kept apart from it in the error.
        EXPECT_EQ(std::get<CompileError>(r.error().v).msg, c.error);
    }
    // A tree that contains itself is refused at the nesting limit.
    ScriptContext s;
    VVal loop = VVal::vec1(syn(Syntax::Block));
    // The vector now holds a reference to itself, so a compiler walking it without a depth limit
    // would never come to an end.
    loop.push(loop);
    const std::string r = outcome(s.ctx.eval_ast(VVal::vec2(syn(Syntax::Block), loop)));
    EXPECT_NE(r.find("Nested too deeply"), std::string::npos) << r.substr(0, 200);
    // Taking the element out breaks the reference cycle. Reference counting alone would never free
    // a vector that holds itself.
    VVal old = loop.pop();
}

TEST(EvalContext, APlainValueAsTreeIsACompileError) {
    ScriptContext s;
    // A plain number carries no syntax position, so the error is placed at ?:0:0.
    EXPECT_EQ(outcome(s.ctx.eval_ast(VVal::new_int(3))),
              "Compile error: ?:0:0 Compilation Error: bad input: 3");
}

TEST(EvalContext, ValuesPastTheSizeLimitEndInAPanicAndTheContextGoesOn) {
    ScriptContext s;
    // The limit is 2^28 bytes. A string that starts with one byte and doubles each round gets
    // there in about 28 rounds, so these loops end quickly although their condition is always
    // true.
    const std::pair<const char*, const char*> cases[] = {
        {"!t = \"x\"; while $t { .t = t t }", "value would grow past 268435456 bytes"},
        {"!t = \"x\"; while $t { .t = t +> t }", "value would grow past 268435456 bytes"},
        {"!b = $b\"x\"; while $t { .b = b +> b }", "value would grow past 268435456 bytes"},
        {"!v = $[]; while $t { std:push v 1 }", "value would grow past 268435456 bytes"},
        // Thrown three runs deep: the thread's count of runs goes back with the context.
        {"!g = { !t = \"x\"; while $t { .t = t t } }; !f = { g[] }; f[]",
         "value would grow past 268435456 bytes"},
        // Thrown from calls that run in the calling run's dispatch loop, past the nested runs.
        {"!f = $n; .f = { ? _ == 0 { !t = \"x\"; while $t { .t = t t } } { f _ - 1 } }; f 200",
         "value would grow past 268435456 bytes"},
    };
    for (const auto& [code, want] : cases) {
        // Both counters are read before the run and compared after it. The failure leaves nested
        // runs without their normal return, and a count left too high would add up over later
        // failures in this thread.
        const size_t runs = vm_run_depth();
        const size_t native_runs = vm_native_runs();
        EXPECT_EQ(s.run(code), std::string("Runtime error: Panic: \"out of memory: ") + want + "\"")
            << code;
        EXPECT_EQ(vm_run_depth(), runs) << code;
        EXPECT_EQ(vm_native_runs(), native_runs) << code;
        EXPECT_EQ(s.run("1 + 2"), "3") << code;
    }
}

// Runs `code` in a child whose address space is limited to what it uses now and `spare` bytes
// more; the child exits 0 when the run ended in an out-of-memory panic and a later run worked.
void expect_panic_under_memory_limit(std::string_view code, size_t spare) {
    // EXPECT_EXIT runs this in a child process, so the lowered limit never applies to the test
    // program itself.
    const auto child = [&] {
        // The context is made before the memory in use is measured, so its set-up does not eat
        // into the spare bytes.
        ScriptContext s;
        long pages = 0;
        // The first field of statm is the total size of the address space in pages, the same
        // quantity that RLIMIT_AS limits; multiplied by the page size it gives bytes.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize());
        struct rlimit lim{};
        lim.rlim_cur = lim.rlim_max = now + spare;
        // Status 2 tells a limit that could not be set from status 1, a script that did not behave
        // as expected.
        if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(2);
        const std::string got = s.run(code);
        const bool panicked = got.starts_with("Runtime error: Panic: \"out of memory: ");
        // The second run happens under the same limit, so it also shows that the memory of the
        // failed value was released. _Exit ends the child at once, without destructors or the exit
        // handlers inherited from the test program.
        std::_Exit(panicked && s.run("1 + 2") == "3" ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << code;
}

// Sanitizers reserve far more address space than they use: an address-space limit would stop
// them, not the script.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(EvalContext, AFailedAllocationEndsInAPanicAndTheContextGoesOn) {
    // A doubling string and a growing vector, under 96 MiB to spare: the limit of the address
    // space is met before the size limit of a value.
    expect_panic_under_memory_limit("!t = \"x\"; while $t { .t = t t }", size_t{96} << 20);
    expect_panic_under_memory_limit("!v = $[]; while $t { std:push v 1 }", size_t{96} << 20);
}
#endif

}  // namespace
}  // namespace qorla
