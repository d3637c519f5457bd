// The global environment: variables and their cells, module registration and imports, the
// default set-up, and that the evaluation builtin does not keep its environment alive.
#include "qorla/core/global_env.h"

#include <gtest/gtest.h>

#include "qorla/builtins/prelude.h"
#include "qorla/compiler/eval_context.h"
#include "qorla/core/symbol_table.h"
#include "qorla/stdlib/std_table.h"

namespace qorla {
namespace {

SymbolTable table_of(std::initializer_list<std::pair<const char*, int64_t>> entries) {
    SymbolTable t;
    for (const auto& [k, v] : entries) t.set(k, VVal::new_int(v));
    return t;
}

TEST(GlobalEnv, EmptyDefaultRegistersModulesAndDefinesOnlyTheMatchCell) {
    Rc<GlobalEnv> g = GlobalEnv::new_empty_default();
    ASSERT_EQ(g->globals.size(), 1u);
    const VVal cell = g->get_var_ref("\\").value();
    EXPECT_EQ(cell.tag(), VTag::Ref);
    EXPECT_TRUE(cell.deref().is_none());
    EXPECT_TRUE(g->resolver());
    EXPECT_TRUE(g->import_module_as("qorla", ""));
    EXPECT_TRUE(g->import_module_as("std", "std"));
}

TEST(GlobalEnv, DefaultImportsCoreFunctionsBareAndStdFunctionsPrefixed) {
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    for (const BuiltinDef& d : core_builtins()) {
        auto v = g->get_var_ref(d.name);
        ASSERT_TRUE(v) << d.name;
        EXPECT_TRUE(v->is_fun()) << d.name;  // a plain value, not a variable's cell
    }
    for (const BuiltinDef& d : std_builtins()) {
        auto v = g->get_var_ref("std:" + std::string(d.name));
        ASSERT_TRUE(v) << d.name;
        EXPECT_TRUE(v->is_fun()) << d.name;
    }
    // The builtins are looked up in their modules, not copied into the globals.
    EXPECT_EQ(g->globals.size(), 1u);
    EXPECT_FALSE(g->get_var("std:no_such_builtin"));
    EXPECT_FALSE(g->get_var("no_such_builtin"));
}

// The default modules make each value when it is first looked up and behave as copied tables:
// one identity per builtin, also in environments that copy the modules, an import replaces the
// globals it names, and a global defined after the import hides it.
TEST(GlobalEnv, DefaultModulesBehaveAsCopiedTables) {
    Rc<GlobalEnv> g = GlobalEnv::new_empty_default();
    g->set_var("std:str:len", VVal::new_int(1));
    g->set_var("kept", VVal::new_int(2));
    ASSERT_TRUE(g->import_module_as("std", "std"));
    const VVal len = g->get_var_ref("std:str:len").value();
    ASSERT_TRUE(len.is_fun());
    EXPECT_FALSE(g->globals.contains("std:str:len"));
    EXPECT_EQ(g->get_var("kept")->s(), "2");
    EXPECT_EQ(g->get_var_ref("std:str:len")->payload_ptr(), len.payload_ptr());

    Rc<GlobalEnv> module_env = GlobalEnv::create();
    module_env->import_modules_from(*g);
    ASSERT_TRUE(module_env->import_module_as("std", ""));
    EXPECT_EQ(module_env->get_var_ref("str:len")->payload_ptr(), len.payload_ptr());

    // A plain value: set_var leaves it alone; a definition replaces it.
    g->set_var("std:str:len", VVal::new_int(3));
    EXPECT_EQ(g->get_var_ref("std:str:len")->payload_ptr(), len.payload_ptr());
    EvalContext ctx = EvalContext::create(g);
    auto r = ctx.eval_string("!:global std:str:len = 4; std:str:len", "t.qo");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->s(), "4");
    EXPECT_EQ(g->get_var("std:str:len")->s(), "4");

    // A later import of the module replaces the definition again.
    ASSERT_TRUE(g->import_module_as("std", "std"));
    EXPECT_EQ(g->get_var_ref("std:str:len")->payload_ptr(), len.payload_ptr());
    // Under another prefix, the same values.
    ASSERT_TRUE(g->import_module_as("std", "s"));
    EXPECT_EQ(g->get_var_ref("s:str:len")->payload_ptr(), len.payload_ptr());
    EXPECT_EQ(g->get_var_ref("std:str:len")->payload_ptr(), len.payload_ptr());
}

TEST(GlobalEnv, ImportPrefixes) {
    struct Case {
        const char* module;
        const char* prefix;
        const char* name;
    };
    const Case cases[] = {
        {"m", "", "a"},          {"m", "m", "m:a"},           {"m", "pre", "pre:a"},
        {"qorla", "qorla", "a"}, {"qorla", "core", "core:a"},
    };
    for (const Case& c : cases) {
        Rc<GlobalEnv> g = GlobalEnv::create();
        g->set_module(c.module, table_of({{"a", 1}}));
        EXPECT_TRUE(g->import_module_as(c.module, c.prefix));
        EXPECT_EQ(g->globals.size(), 1u);
        EXPECT_EQ(g->get_var(c.name).value_or(VVal()).s(), "1") << c.module << " " << c.prefix;
    }
}

TEST(GlobalEnv, ImportOfAnUnknownModuleChangesNothing) {
    Rc<GlobalEnv> g = GlobalEnv::create();
    g->set_var("x", VVal::new_int(1));
    EXPECT_FALSE(g->import_module_as("nope", ""));
    EXPECT_EQ(g->globals.size(), 1u);
}

TEST(GlobalEnv, ImportsReplaceEntriesAndVariableCells) {
    Rc<GlobalEnv> g = GlobalEnv::create();
    g->set_var("a", VVal::new_int(0));
    const VVal old_cell = g->get_var_ref("a").value();
    g->set_module("m", table_of({{"a", 1}, {"b", 2}}));
    EXPECT_TRUE(g->import_module_as("m", ""));
    EXPECT_TRUE(g->import_module_as("m", ""));
    EXPECT_EQ(g->globals.size(), 2u);
    EXPECT_EQ(g->get_var_ref("a")->tag(), VTag::Int);  // the cell is gone
    EXPECT_EQ(old_cell.deref().s(), "0");
    // An imported function is a plain value: set_var leaves it alone.
    g->set_var("a", VVal::new_int(5));
    EXPECT_EQ(g->get_var("a")->s(), "1");
}

TEST(GlobalEnv, SetVarStoresIntoTheCellThatHoldersShare) {
    Rc<GlobalEnv> g = GlobalEnv::create();
    EXPECT_FALSE(g->get_var("v"));
    g->set_var("v", VVal::new_int(1));
    EXPECT_EQ(g->get_var("v")->s(), "1");
    const VVal cell = g->get_var_ref("v").value();
    EXPECT_EQ(cell.deref().s(), "1");
    g->set_var("v", VVal::new_int(2));
    EXPECT_EQ(cell.deref().s(), "2");
}

TEST(GlobalEnv, ModulesCopyTheResolverAndRegistrations) {
    Rc<GlobalEnv> a = GlobalEnv::new_empty_default();
    a->set_module("extra", table_of({{"x", 3}}));
    Rc<GlobalEnv> b = GlobalEnv::create();
    b->import_modules_from(*a);
    EXPECT_EQ(b->resolver().get(), a->resolver().get());
    EXPECT_TRUE(b->globals.empty());
    EXPECT_TRUE(b->import_module_as("extra", "e"));
    EXPECT_EQ(b->get_var("e:x")->s(), "3");
}

TEST(GlobalEnv, TheEvaluationBuiltinDoesNotKeepItsEnvironmentAlive) {
    WeakGlobalEnv weak;
    {
        Rc<GlobalEnv> g = GlobalEnv::new_default();
        weak = WeakGlobalEnv(g);
        EvalContext ctx = EvalContext::create(g);
        auto r = ctx.eval_string("std:eval \"!:global kept = 1\"; std:eval \"kept\"", "t.qo");
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->s(), "1");
        EXPECT_TRUE(weak.upgrade());
    }
    EXPECT_FALSE(weak.upgrade());
}

}  // namespace
}  // namespace qorla
