// The global environment: the globals shared by all code compiled against it, the registry of
// named modules, the module resolver and the thread creator.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qorla/core/rc.h"
#include "qorla/core/vval.h"

namespace qorla {

struct SymbolTable;
struct ThreadCreatorCell;
// The thread creator of a family of global environments: shared across threads, one mutex.
using ThreadCreatorHandle = std::shared_ptr<ThreadCreatorCell>;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A module resolver as a global environment holds it: owned and shared here, resolving in
// qorla/compiler (ModuleResolver derives from this).
class ModuleResolverBase : public RcHead {
public:
    virtual ~ModuleResolverBase() = default;
};

// A module of builtins whose values are made when first looked up: the default environment
// registers hundreds and a script uses a few. One instance serves every environment.
class LazyTable {
public:
    virtual ~LazyTable() = default;
    virtual size_t size() const = 0;
    // The entry of that name (the last registered, when a name repeats); size() when absent.
    virtual size_t find(std::string_view name) const = 0;
    virtual VVal make(size_t i) const = 0;
};

// Always handled shared (Rc<GlobalEnv>) and single-threaded; only the thread creator is seen by
// other threads.
class GlobalEnv : public RcHead {
public:
    // Empty globals, no modules, no resolver, no thread creator. Prefer create().
    GlobalEnv();
    virtual ~GlobalEnv();
    GlobalEnv(const GlobalEnv&) = delete;
    GlobalEnv& operator=(const GlobalEnv&) = delete;

    static Rc<GlobalEnv> create();
    // The core table registered as module "qorla", the std table as "std", the default thread
    // creator, a new LocalFileModuleResolver and the global `\` (none). Imports nothing.
    static Rc<GlobalEnv> new_empty_default();
    // new_empty_default with the core module imported bare and the std module under "std".
    static Rc<GlobalEnv> new_default();

    // Defines a variable (a new reference cell) or stores into the existing entry's cell; an
    // entry that is a plain value (an imported symbol, a constant) is left unchanged.
    void set_var(std::string_view name, const VVal& value);
    // The value behind the entry (a cell's content); absent when not defined.
    std::optional<VVal> get_var(std::string_view name) const;
    // The entry itself (a variable's shared cell); absent when not defined.
    std::optional<VVal> get_var_ref(std::string_view name) const;
    // The entry, in `globals` or imported from a lazy module; null when not defined. Valid until
    // the environment changes.
    const VVal* find_global(std::string_view name) const;

    void set_module(std::string_view name, SymbolTable table);
    // A module whose values are made as they are first used; the table outlives every
    // environment.
    void set_lazy_module(std::string_view name, const LazyTable& table);
    // Copies the registered module's symbols into the globals as plain values, each under the
    // prefix followed by ":" (no prefix when it is empty, or for "qorla" imported as "qorla").
    // False, changing nothing, when no module of that name is registered. A lazy module's
    // symbols are not copied but looked up there (find_global), as if they were; entries of
    // `globals` they replace are removed.
    bool import_module_as(std::string_view module_name, std::string_view prefix);
    // Inserts every symbol under prefix + its text (the prefix used exactly as given).
    void import_from_symtbl(std::string_view prefix, SymbolTable table);
    // The other environment's resolver (when it has one) and copies of all its modules.
    void import_modules_from(const GlobalEnv& other);

    void set_resolver(Rc<ModuleResolverBase> resolver);
    const Rc<ModuleResolverBase>& resolver() const { return resolver_; }
    void set_thread_creator(ThreadCreatorHandle creator);
    const ThreadCreatorHandle& thread_creator() const { return thread_creator_; }

    // Name -> a strong reference cell (variables) or a plain value (constants, imports). Lazy
    // modules' imports are not in here: look names up with find_global.
    TextMap<VVal> globals;

    // The last strong handle drops the contents; the memory stays while weak handles remain
    // (the "std:eval" function holds its environment weakly, or it would keep itself alive).
    static void release_strong_last(GlobalEnv* p);

private:
    struct Modules;
    struct LazyModule;
    struct LazyImport;
    void drop_contents();

    std::unique_ptr<Modules> modules_;
    // In import order: a later import hides an earlier one.
    std::vector<LazyImport> lazy_imports_;
    Rc<ModuleResolverBase> resolver_;
    ThreadCreatorHandle thread_creator_;
};

// A handle that does not keep a global environment's contents alive.
class WeakGlobalEnv {
public:
    WeakGlobalEnv() = default;
    explicit WeakGlobalEnv(const Rc<GlobalEnv>& g) : p_(g.get()) {
        if (p_) p_->inc_weak();
    }
    WeakGlobalEnv(const WeakGlobalEnv& o) : p_(o.p_) {
        if (p_) p_->inc_weak();
    }
    WeakGlobalEnv& operator=(const WeakGlobalEnv& o) {
        WeakGlobalEnv tmp(o);
        std::swap(p_, tmp.p_);
        return *this;
    }
    ~WeakGlobalEnv();
    // A strong handle while the environment lives; empty afterwards.
    Rc<GlobalEnv> upgrade() const;

private:
    GlobalEnv* p_ = nullptr;
};

}  // namespace qorla
