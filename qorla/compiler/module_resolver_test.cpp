// Module resolution: where modules are looked for, preloaded sources, evaluating each module
// once, failures and what is cached after them, and modules that import themselves.
#include "qorla/compiler/module_resolver.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

namespace fs = std::filesystem;
using testing::outcome;

// Runs each test in a directory of its own, which is the working directory meanwhile.
class ModuleResolve : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name make the directory unique among tests running at
        // once; anything left in it by an earlier run is removed first.
        dir_ = fs::path(::testing::TempDir()) /
               ("qorla_mod_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The resolver looks for relative paths below the working directory, so that is what the
        // tests move. The old one is kept for TearDown.
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The working directory must change back before the removal, or the process would be left
        // standing in a deleted directory.
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    static void write(const std::string& path, const std::string& text) {
        // A bare name such as "m.qo" has an empty parent path, which create_directories would not
        // accept as a directory, so "." takes its place.
        fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".")
                                                                    : fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // A global environment with a host module "count" whose function counts its calls.
    Rc<GlobalEnv> counting_env() {
        Rc<GlobalEnv> g = GlobalEnv::new_default();
        SymbolTable t;
        t.fun(
            "hit",
            [this](Env&, size_t) -> VResult {
                // The function returns the count after adding one, 1 for the first call. It
                // reaches the counter through the fixture, which must therefore outlive the
                // environment.
                ++hits_;
                return VVal::new_int(hits_);
            },
            0, 0, false);
        g->set_module("count", t);
        return g;
    }

    fs::path dir_;
    fs::path old_cwd_;
    int hits_ = 0;
};

TEST_F(ModuleResolve, ModulesAreFilesBelowTheWorkingDirectory) {
    // The module imports std for itself, since it is evaluated in a global environment of its own
    // and not in the importer's.
    write("lib/util.qo", "!@import std; !@export twice = { _ * 2 }; !@export name = \"util\";");
    testing::ScriptContext s;
    EXPECT_EQ(s.run("!@import lib:util; $[lib:util:twice 21, lib:util:name]"), "$[42,\"util\"]");
    EXPECT_EQ(s.run("!@import u lib:util; u:twice 1"), "2");
}

TEST_F(ModuleResolve, PreloadedSourcesWinOverFiles) {
    write("m.qo", "!@export v = :file;");
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    auto r = LocalFileModuleResolver::create();
    // Source and file share one path and differ only in the value of v, so the result tells which
    // of them was evaluated.
    r->preload("m.qo", "!@export v = :preloaded;");
    g->set_resolver(Rc<LocalFileModuleResolver>(r));
    testing::ScriptContext s(g);
    EXPECT_EQ(s.run("!@import m; m:v"), ":preloaded");
}

TEST_F(ModuleResolve, AModuleIsEvaluatedOnceForAllWhoImportIt) {
    write("c.qo", "!@import count; !@export n = count:hit[];");
    write("a.qo", "!@import c; !@export n = c:n;");
    write("b.qo", "!@import c; !@export n = c:n;");
    testing::ScriptContext s(counting_env());
    // c is wanted three times: by a, by b and by the program. A second evaluation would call hit
    // again, and one of the numbers would be 2.
    EXPECT_EQ(s.run("!@import a; !@import b; !@import c; $[a:n, b:n, c:n]"), "$[1,1,1]");
    EXPECT_EQ(hits_, 1);
}

TEST_F(ModuleResolve, AMissingModuleReportsThePathsTried) {
    testing::ScriptContext s;
    // With "?" as the file name the error lists a single path, so no directory of an importing
    // file was searched.
    EXPECT_EQ(outcome(s.ctx.eval_string("!@import x:y", "?")),
              "Compile error: ?:1:13 Compilation Error: Couldn't find module 'x:y' in paths: "
              "x/y.qo");
    // Beside an importing file that exists: its directory.
    write("sub/main.qo", "!@import nope");
    // sub/main.qo exists, so its parent directory "sub" gives the second candidate.
    EXPECT_EQ(outcome(s.ctx.eval_file("sub/main.qo")),
              "Compile error: sub/main.qo:1:14 Compilation Error: Couldn't find module 'nope' in "
              "paths: nope.qo;sub/nope.qo");
    // An importing path that names a directory, or nothing, is the directory itself.
    EXPECT_EQ(outcome(s.ctx.eval_string("!@import nope", "sub")),
              "Compile error: sub:1:14 Compilation Error: Couldn't find module 'nope' in paths: "
              "nope.qo;sub/nope.qo");
    // Nothing named "gone" exists, yet the path is still taken as a directory and shows up among
    // those tried.
    EXPECT_EQ(outcome(s.ctx.eval_string("!@import nope", "gone")),
              "Compile error: gone:1:14 Compilation Error: Couldn't find module 'nope' in paths: "
              "nope.qo;gone/nope.qo");
}

TEST_F(ModuleResolve, ModulesBesideTheImportingFileAreFound) {
    write("pkg/main.qo", "!@import helper; helper:x");
    write("pkg/helper.qo", "!@export x = 7;");
    testing::ScriptContext s;
    // There is no helper.qo in the working directory, so the first candidate is passed over and
    // pkg/helper.qo is evaluated.
    EXPECT_EQ(outcome(s.ctx.eval_file("pkg/main.qo")), "7");
}

TEST_F(ModuleResolve, AFailedModuleIsNotCachedAndIsTriedAgain) {
    // hit is called before the panic, so even an evaluation that fails leaves its mark in the
    // counter.
    write("bad.qo", "!@import count; !@qorla; count:hit[]; panic :broken;");
    testing::ScriptContext s(counting_env());
    const std::string first = s.run("!@import bad");
    EXPECT_EQ(first.rfind("Compile error: t.qo:1:13 Compilation Error: Error on evaluating "
                          "module 'bad': Runtime error: Panic: :broken",
                          0),
              0u)
        << first;
    EXPECT_EQ(s.run("!@import bad").rfind("Compile error: ", 0), 0u);
    // Two imports made two evaluations, so the failure was not remembered.
    EXPECT_EQ(hits_, 2);
    write("syntax.qo", "!x = (");
    const std::string parse = s.run("!@import syntax");
    // The message holds two positions: first that of the import statement in t.qo, then that of
    // the syntax error inside the module.
    EXPECT_EQ(parse.rfind("Compile error: t.qo:1:16 Compilation Error: Error on evaluating module "
                          "'syntax': Parse error: syntax.qo:1:7 ",
                          0),
              0u)
        << parse;
}

TEST_F(ModuleResolve, ModulesThatImportThemselvesFailNamingTheCycle) {
    write("self.qo", "!@import self;");
    write("a.qo", "!@import b; !@export x = 1;");
    write("b.qo", "!@import a; !@export y = 2;");
    testing::ScriptContext s;
    // self.qo is already marked as loading when its own import is resolved. That inner failure is
    // a compile error of the module, which the outer import then reports as a failed evaluation.
    EXPECT_EQ(s.run("!@import self"),
              "Compile error: t.qo:1:14 Compilation Error: Error on evaluating module 'self': "
              "Compile error: self.qo:1:14 Compilation Error: Error on resolving module 'self': "
              "import cycle: self.qo -> self.qo");
    const std::string r = s.run("!@import a");
    EXPECT_NE(r.find("Error on resolving module 'a': import cycle: a.qo -> b.qo -> a.qo"),
              std::string::npos)
        << r;
    // Nothing stays marked as loading: a module without the cycle imports fine afterwards.
    write("a.qo", "!@export x = 1;");
    // Importing a again works only because the failed attempt neither cached it nor left it in the
    // list of loading modules.
    EXPECT_EQ(s.run("!@import a; a:x"), "1");
}

TEST_F(ModuleResolve, PathComponentsCannotLeaveTheSearchDirectories) {
    // The file really exists one level above the working directory, so a resolver that followed
    // ".." would find it and return exports where an error is expected.
    write("../outside.qo", "!@export x = 1;");
    auto r = LocalFileModuleResolver::create();
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    // The bad component comes first in each path: a plain "..", one that hides its steps behind
    // slashes, and a lone ".".
    for (const std::vector<std::string>& path :
         {std::vector<std::string>{"..", "outside"}, {"a/../..", "outside"}, {"."}}) {
        auto t = r->resolve(g, path, std::nullopt);
        ASSERT_FALSE(t);
        const auto* e = std::get_if<ModuleResolveError::ResolveFailed>(&t.error().v);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->msg, "invalid module path component '" + path[0] + "'");
    }
    // The file lies outside the test's own directory, so TearDown would not remove it.
    fs::remove(dir_ / ".." / "outside.qo");
}

TEST_F(ModuleResolve, ImportsWithoutAResolverFail) {
    // This environment is built with create and gets no resolver, unlike the ones from new_default
    // above. The import then fails with a message of its own that lists no paths.
    Rc<GlobalEnv> g = GlobalEnv::create();
    EvalContext ctx = EvalContext::create(g);
    EXPECT_EQ(outcome(ctx.eval_string("!@import m", "t.qo")),
              "Compile error: t.qo:1:11 Compilation Error: Couldn't resolve module 'm'");
}

}  // namespace
}  // namespace qorla
