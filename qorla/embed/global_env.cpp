// The default global environment with the builtin tables, and what the layers below reach of it
// at run time: the environments of modules and of drop functions.
#include "qorla/core/global_env.h"

#include <algorithm>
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

// A builtin table as a lazy module: each function value made when an environment first looks
// it up.
class BuiltinTable final : public LazyTable {
public:
    BuiltinTable(std::span<const BuiltinDef> defs, std::span<const uint16_t> by_name)
        : defs_(defs), by_name_(by_name) {}
    size_t size() const override { return defs_.size(); }
    size_t find(std::string_view name) const override {
        // The last of equal names: registering a name again replaces it.
        auto it =
            std::upper_bound(by_name_.begin(), by_name_.end(), name,
                             [&](std::string_view n, uint16_t i) { return n < defs_[i].name; });
        if (it == by_name_.begin() || defs_[*(it - 1)].name != name) return defs_.size();
        return *(it - 1);
    }
    VVal make(size_t i) const override { return builtin_fun(defs_[i]); }

private:
    std::span<const BuiltinDef> defs_;
    std::span<const uint16_t> by_name_;
};

const BuiltinTable& core_table() {
    static const BuiltinTable t(core_builtins(), core_builtins_by_name());
    return t;
}

const BuiltinTable& std_table() {
    static const BuiltinTable t(std_builtins(), std_builtins_by_name());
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

Rc<GlobalEnv> GlobalEnv::new_empty_default() {
    Rc<GlobalEnv> g = create();
    g->set_lazy_module("qorla", core_table());
    g->set_lazy_module("std", std_table());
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
