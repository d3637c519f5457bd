// Module resolution: how an import statement finds a module that no host registered by name.
// The default resolver evaluates module sources (preloaded or from files) once per path.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"
#include "qorla/core/rc.h"
#include "qorla/core/symbol_table.h"

namespace qorla {

struct ModuleResolveError {
    struct NotFound {
        std::string paths;  // every path tried, joined by ";"
    };
    struct EvalFailed {
        EvalError error;
    };
    struct ResolveFailed {
        std::string msg;
    };
    std::variant<NotFound, EvalFailed, ResolveFailed> v;
};

// Shared by a global environment and the environments made for its modules.
class ModuleResolver : public ModuleResolverBase {
public:
    virtual ~ModuleResolver() = default;
    // The exports of the module at path (the module name split at ":"), imported into code of
    // `global` from import_file (absent when the code has no file).
    virtual std::expected<SymbolTable, ModuleResolveError> resolve(
        const Rc<GlobalEnv>& global, const std::vector<std::string>& path,
        const std::optional<std::string>& import_file) = 0;
};

// Module "a:b" is the source "a/b.qo": preloaded by the host, else a file relative to the
// working directory or beside the importing file. Each module is evaluated once, in a global
// environment of its own; its exports are cached.
class LocalFileModuleResolver : public ModuleResolver {
public:
    static Rc<LocalFileModuleResolver> create();
    // How a module's global environment starts: qorla/embed's empty default set-up
    // (GlobalEnv::new_empty_default), which it installs at start-up.
    static void set_module_env_maker(Rc<GlobalEnv> (*make)());

    // Stores a source under a path ("qolib/editor.qo"), replacing an earlier one.
    void preload(std::string_view path, std::string source);

    std::expected<SymbolTable, ModuleResolveError> resolve(
        const Rc<GlobalEnv>& global, const std::vector<std::string>& path,
        const std::optional<std::string>& import_file) override;

    // The exported values of every module evaluated so far, and forgetting them: a host tearing
    // its environment down frees what the modules hold (their environments refer back to this
    // resolver).
    std::vector<VVal> cached_exports() const;
    void clear_cache() { module_cache_.clear(); }

private:
    std::optional<TextMap<std::string>> preloaded_sources_;
    TextMap<SymbolTable> module_cache_;
    // The module paths being evaluated, outermost first: an import of one of them is a cycle.
    std::vector<std::string> loading_;
};

}  // namespace qorla
