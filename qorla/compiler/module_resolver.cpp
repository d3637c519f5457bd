// The file and preload resolver: candidate paths, evaluation in a module's own context, the
// export cache and the detection of modules that import themselves.
#include "qorla/compiler/module_resolver.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "qorla/parser/parser.h"

namespace qorla {

namespace fs = std::filesystem;

namespace {

// One maker serves every resolver in the process. While it is null, resolve can still answer from
// its cache or report a bad path or a cycle, but it stops with a fatal error before evaluating a
// module.
Rc<GlobalEnv> (*g_module_env_maker)() = nullptr;

}  // namespace

Rc<LocalFileModuleResolver> LocalFileModuleResolver::create() {
    return Rc<LocalFileModuleResolver>::make();
}

void LocalFileModuleResolver::set_module_env_maker(Rc<GlobalEnv> (*make)()) {
    g_module_env_maker = make;
}

void LocalFileModuleResolver::preload(std::string_view path, std::string source) {
    // The map is made by the first preload. Replacing a source does not affect a module already
    // evaluated, because resolve looks in the cache first.
    if (!preloaded_sources_) preloaded_sources_.emplace();
    preloaded_sources_->insert_or_assign(std::string(path), std::move(source));
}

namespace {

bool exists(const std::string& p) {
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as absent and nothing is
    // thrown.
    return fs::exists(fs::path(p), ec);
}

// A component that would lead out of the directory it is joined to: a module name is a path
// below the working directory or the importing file's directory, never above or beside them.
bool unsafe_component(std::string_view c) {
    return c == "." || c == ".." || c.find('/') != std::string_view::npos ||
           c.find('\0') != std::string_view::npos;
}

}  // namespace

std::expected<SymbolTable, ModuleResolveError> LocalFileModuleResolver::resolve(
    const Rc<GlobalEnv>& global, const std::vector<std::string>& path,
    const std::optional<std::string>& import_file) {
    // The path {"a", "b"} becomes "a/b.qo", which is the first candidate and also the key for the
    // cache and the cycle check.
    std::string module_path;
    for (size_t i = 0; i < path.size(); ++i) {
        if (unsafe_component(path[i])) {
            return std::unexpected(ModuleResolveError{ModuleResolveError::ResolveFailed{
                "invalid module path component '" + path[i] + "'"}});
        }
        if (i) module_path += '/';
        module_path += path[i];
    }
    module_path += ".qo";

    // The key leaves out the importing file: whichever candidate was evaluated first for this name
    // serves every later importer, even one in another directory.
    if (auto it = module_cache_.find(module_path); it != module_cache_.end()) return it->second;
    if (std::find(loading_.begin(), loading_.end(), module_path) != loading_.end()) {
        std::string chain;
        // The chain starts where the repeated module was first entered and leaves out the
        // importers before it. With main.qo, a.qo and b.qo loading, importing a gives "a.qo ->
        // b.qo -> a.qo".
        auto first = std::find(loading_.begin(), loading_.end(), module_path);
        for (auto it = first; it != loading_.end(); ++it) chain += *it + " -> ";
        chain += module_path;
        return std::unexpected(
            ModuleResolveError{ModuleResolveError::ResolveFailed{"import cycle: " + chain}});
    }

    std::vector<std::string> candidates{module_path};
    if (import_file) {
        const fs::path file(*import_file);
        std::optional<fs::path> dir;
        std::error_code ec;
        // An existing file stands for its parent directory. A directory, or a path that does not
        // exist, is used as the directory itself.
        if (exists(*import_file) && !fs::is_directory(file, ec)) {
            if (!file.empty() && file != file.root_path()) dir = file.parent_path();
        } else {
            dir = file;
        }
        if (dir) {
            fs::path p = *dir;
            for (size_t i = 0; i < path.size(); ++i) {
                // Only the last component gets the extension: {"a", "b"} imported from
                // "sub/main.qo" gives "sub/a/b.qo".
                p /= i + 1 == path.size() ? path[i] + ".qo" : path[i];
            }
            candidates.push_back(p.string());
        }
    }

    if (!g_module_env_maker)
        fatal("Modules without an environment maker (qorla/embed installs it)");
    Rc<GlobalEnv> mod_global = g_module_env_maker();
    mod_global->set_thread_creator(global->thread_creator());
    mod_global->import_modules_from(*global);
    EvalContext ctx = EvalContext::create(mod_global);

    loading_.push_back(module_path);
    // The entry is removed on every way out, failures included. One left behind would make the
    // next import of this module look like a cycle.
    struct Pop {
        std::vector<std::string>& v;
        ~Pop() { v.pop_back(); }
    } pop{loading_};

    // The first candidate found decides. If its evaluation fails, the search ends there and the
    // next candidate is not tried.
    for (const std::string& c : candidates) {
        EvalResult r = VVal();
        if (preloaded_sources_ && preloaded_sources_->contains(c)) {
            // Copied: evaluating the module may preload further sources.
            const std::string source = preloaded_sources_->find(c)->second;
            r = ctx.eval_string(source, c);
        } else if (exists(c)) {
            r = ctx.eval_file(c);
        } else {
            continue;
        }
        if (!r) {
            return std::unexpected(
                ModuleResolveError{ModuleResolveError::EvalFailed{std::move(r.error())}});
        }
        SymbolTable exports = ctx.get_exports();
        // Only a successful evaluation gets here, so a module that failed is evaluated again at
        // its next import.
        module_cache_.insert_or_assign(module_path, exports);
        return exports;
    }
    std::string tried;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i) tried += ';';
        tried += candidates[i];
    }
    return std::unexpected(ModuleResolveError{ModuleResolveError::NotFound{std::move(tried)}});
}

std::vector<VVal> LocalFileModuleResolver::cached_exports() const {
    std::vector<VVal> out;
    for (const auto& [path, table] : module_cache_) {
        for (const auto& e : table.entries) out.push_back(e.second);
    }
    return out;
}

}  // namespace qorla
