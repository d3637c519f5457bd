// The default global environment with the builtin tables, and what the layers below reach of it
// at run time: the environments of modules and of drop functions.
#include "qorla/core/global_env.h"

#include <cstdio>
#include <string>

#include "qorla/builtins/prelude.h"
#include "qorla/compiler/module_resolver.h"
#include "qorla/core/symbol_table.h"
#include "qorla/core/vval_fun.h"
#include "qorla/core/vval_payload.h"
#include "qorla/embed/thread_creator.h"
#include "qorla/runtime/env.h"
#include "qorla/stdlib/std_table.h"

namespace qorla {

namespace {

SymbolTable symbol_table_of(std::span<const BuiltinDef> defs) {
    SymbolTable t;
    register_builtins(defs, [&](Symbol name, VVal f) {
        t.entries.insert_or_assign(std::move(name), std::move(f));
    });
    return t;
}

void run_drop_fun_in_default_env(DropFunBox& box) {
    Env env(GlobalEnv::new_default());
    VResult r = box.fun.call_internal(env, 0);
    if (!r) {
        const std::string msg = "Error in drop function: " + r.error().to_string() + "\n";
        std::fwrite(msg.data(), 1, msg.size(), stderr);
    }
}

}  // namespace

// Installed at start-up. The `qorla` library names this symbol, so that every program holding
// the whole language links this file, also one that never names a default environment.
extern "C" const bool qorla_embed_defaults =
    (LocalFileModuleResolver::set_module_env_maker(GlobalEnv::new_empty_default),
     set_drop_fun_runner(run_drop_fun_in_default_env), true);

SymbolTable core_symbol_table() { return symbol_table_of(core_builtins()); }

SymbolTable std_symbol_table() { return symbol_table_of(std_builtins()); }

Rc<GlobalEnv> GlobalEnv::new_empty_default() {
    Rc<GlobalEnv> g = create();
    g->set_module("qorla", core_symbol_table());
    g->set_module("std", std_symbol_table());
    auto creator = new_default_thread_creator(
        std::make_unique<FunctionGlobalEnvCreator>([] { return GlobalEnv::new_default(); }));
    if (creator) g->set_thread_creator(std::make_shared<ThreadCreatorCell>(std::move(creator)));
    g->set_resolver(LocalFileModuleResolver::create());
    g->set_var("\\", VVal());
    return g;
}

Rc<GlobalEnv> GlobalEnv::new_default() {
    Rc<GlobalEnv> g = new_empty_default();
    g->import_module_as("qorla", "");
    g->import_module_as("std", "std");
    return g;
}

}  // namespace qorla
