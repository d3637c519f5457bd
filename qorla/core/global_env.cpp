// The global environment: globals, module registry and imports, and the weak handle the
// evaluation builtin holds. The default set-up with the builtin tables is qorla/embed's.
#include "qorla/core/global_env.h"

#include "qorla/core/symbol_table.h"

namespace qorla {

// A lazy module's values made so far, shared by the environments that copy the module (as a
// table's values are), so that each builtin has one identity among them.
struct GlobalEnv::LazyModule {
    explicit LazyModule(const LazyTable& t) : table(t), made(t.size()) {}
    const LazyTable& table;
    std::vector<VVal> made;

    // The value of the entry, or null when the module has no such name.
    const VVal* get(std::string_view name) {
        const size_t i = table.find(name);
        if (i >= made.size()) return nullptr;
        if (made[i].is_none()) made[i] = table.make(i);
        return &made[i];
    }
};

struct GlobalEnv::LazyImport {
    std::string key_prefix;
    std::shared_ptr<LazyModule> module;
};

struct GlobalEnv::Modules {
    TextMap<SymbolTable> tables;
    TextMap<std::shared_ptr<LazyModule>> lazy;
};

GlobalEnv::GlobalEnv() : modules_(std::make_unique<Modules>()) {}

GlobalEnv::~GlobalEnv() = default;

Rc<GlobalEnv> GlobalEnv::create() { return Rc<GlobalEnv>::make(); }

void GlobalEnv::drop_contents() {
    // Moved out first: dropping a value can run a script (a drop function).
    TextMap<VVal> g = std::move(globals);
    globals.clear();
    std::unique_ptr<Modules> m = std::move(modules_);
    std::vector<LazyImport> imports = std::move(lazy_imports_);
    lazy_imports_.clear();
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
    // An imported symbol: a plain value, left unchanged.
    if (find_global(name)) return;
    globals.emplace(std::string(name), value.to_ref());
}

std::optional<VVal> GlobalEnv::get_var(std::string_view name) const {
    const VVal* v = find_global(name);
    if (!v) return std::nullopt;
    return v->deref();
}

std::optional<VVal> GlobalEnv::get_var_ref(std::string_view name) const {
    const VVal* v = find_global(name);
    if (!v) return std::nullopt;
    return *v;
}

const VVal* GlobalEnv::find_global(std::string_view name) const {
    auto it = globals.find(name);
    if (it != globals.end()) return &it->second;
    for (auto imp = lazy_imports_.rbegin(); imp != lazy_imports_.rend(); ++imp) {
        if (!name.starts_with(imp->key_prefix)) continue;
        if (const VVal* v = imp->module->get(name.substr(imp->key_prefix.size()))) return v;
    }
    return nullptr;
}

void GlobalEnv::set_module(std::string_view name, SymbolTable table) {
    if (auto it = modules_->lazy.find(name); it != modules_->lazy.end()) modules_->lazy.erase(it);
    modules_->tables.insert_or_assign(std::string(name), std::move(table));
}

void GlobalEnv::set_lazy_module(std::string_view name, const LazyTable& table) {
    if (auto it = modules_->tables.find(name); it != modules_->tables.end())
        modules_->tables.erase(it);
    modules_->lazy.insert_or_assign(std::string(name), std::make_shared<LazyModule>(table));
}

bool GlobalEnv::import_module_as(std::string_view module_name, std::string_view prefix) {
    std::string key_prefix;
    if (!prefix.empty() && !(module_name == "qorla" && prefix == "qorla")) {
        key_prefix = std::string(prefix) + ":";
    }
    if (auto lazy = modules_->lazy.find(module_name); lazy != modules_->lazy.end()) {
        // The globals the import replaces go now, as a copy would overwrite them.
        std::vector<VVal> replaced;
        for (auto g = globals.begin(); g != globals.end();) {
            const std::string_view name = g->first;
            if (name.starts_with(key_prefix) &&
                lazy->second->table.find(name.substr(key_prefix.size())) <
                    lazy->second->table.size()) {
                replaced.push_back(std::move(g->second));
                g = globals.erase(g);
            } else {
                ++g;
            }
        }
        // The same import again hides the earlier one entirely: one entry is enough.
        std::erase_if(lazy_imports_, [&](const LazyImport& i) {
            return i.module == lazy->second && i.key_prefix == key_prefix;
        });
        lazy_imports_.push_back({std::move(key_prefix), lazy->second});
        return true;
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
    for (const auto& [name, module] : other.modules_->lazy) {
        modules_->tables.erase(name);
        modules_->lazy.insert_or_assign(name, module);
    }
}

void GlobalEnv::set_resolver(Rc<ModuleResolverBase> resolver) { resolver_ = std::move(resolver); }

void GlobalEnv::set_thread_creator(ThreadCreatorHandle creator) {
    thread_creator_ = std::move(creator);
}

}  // namespace qorla
