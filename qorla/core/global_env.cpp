// The global environment: globals, module registry and imports, and the weak handle the
// evaluation builtin holds. The default set-up with the builtin tables is qorla/embed's.
#include "qorla/core/global_env.h"

#include "qorla/core/symbol_table.h"

namespace qorla {

struct GlobalEnv::Modules {
    TextMap<SymbolTable> tables;
};

GlobalEnv::GlobalEnv() : modules_(std::make_unique<Modules>()) {}

GlobalEnv::~GlobalEnv() = default;

Rc<GlobalEnv> GlobalEnv::create() { return Rc<GlobalEnv>::make(); }

void GlobalEnv::drop_contents() {
    // Moved out first: dropping a value can run a script (a drop function).
    TextMap<VVal> g = std::move(globals);
    globals.clear();
    std::unique_ptr<Modules> m = std::move(modules_);
    Rc<ModuleResolverBase> r = std::move(resolver_);
    ThreadCreatorHandle t = std::move(thread_creator_);
}

void GlobalEnv::release_strong_last(GlobalEnv* p) {
    // The weak count held here keeps the memory while the contents go; a weak handle released
    // on the way must not free it underneath.
    p->inc_weak();
    p->drop_contents();
    if (--p->weak == 0) delete p;
}

WeakGlobalEnv::~WeakGlobalEnv() {
    if (p_ && --p_->weak == 0 && p_->strong == 0) delete p_;
}

Rc<GlobalEnv> WeakGlobalEnv::upgrade() const {
    if (!p_ || p_->strong == 0) return {};
    return Rc<GlobalEnv>::share(p_);
}

void GlobalEnv::set_var(std::string_view name, const VVal& value) {
    auto it = globals.find(name);
    if (it != globals.end()) {
        VVal old = it->second.set_ref(value);
        return;
    }
    globals.emplace(std::string(name), value.to_ref());
}

std::optional<VVal> GlobalEnv::get_var(std::string_view name) const {
    auto it = globals.find(name);
    if (it == globals.end()) return std::nullopt;
    return it->second.deref();
}

std::optional<VVal> GlobalEnv::get_var_ref(std::string_view name) const {
    auto it = globals.find(name);
    if (it == globals.end()) return std::nullopt;
    return it->second;
}

void GlobalEnv::set_module(std::string_view name, SymbolTable table) {
    modules_->tables.insert_or_assign(std::string(name), std::move(table));
}

bool GlobalEnv::import_module_as(std::string_view module_name, std::string_view prefix) {
    std::string key_prefix;
    if (!prefix.empty() && !(module_name == "qorla" && prefix == "qorla")) {
        key_prefix = std::string(prefix) + ":";
    }
    auto it = modules_->tables.find(module_name);
    if (it == modules_->tables.end()) return false;
    // A copy: replacing a global may run a drop function that registers modules.
    const SymbolTable table = it->second;
    for (const auto& [sym, v] : table.entries) {
        VVal old;
        auto& slot = globals[key_prefix + sym.deref()];
        old = std::exchange(slot, v);
    }
    return true;
}

void GlobalEnv::import_from_symtbl(std::string_view prefix, SymbolTable table) {
    for (auto& [sym, v] : table.entries) {
        VVal old;
        auto& slot = globals[std::string(prefix) + sym.deref()];
        old = std::exchange(slot, std::move(v));
    }
}

void GlobalEnv::import_modules_from(const GlobalEnv& other) {
    if (other.resolver_) set_resolver(other.resolver_);
    for (const auto& [name, table] : other.modules_->tables) set_module(name, table);
}

void GlobalEnv::set_resolver(Rc<ModuleResolverBase> resolver) { resolver_ = std::move(resolver); }

void GlobalEnv::set_thread_creator(ThreadCreatorHandle creator) {
    thread_creator_ = std::move(creator);
}

}  // namespace qorla
