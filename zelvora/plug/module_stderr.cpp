// The standard error stream as the modules' code sees it. The system's asmjit archive is built as
// position-independent executable code, whose one reference to libc's `stderr` cannot be bound
// inside a shared object; the modules are therefore linked with `stderr` as an alias of this
// variable (see CMakeLists.txt), which is set to the process's own stream when the module loads.
#include <dlfcn.h>

#include <cstdio>

extern "C" {
__attribute__((visibility("hidden"))) FILE* zelvora_module_stderr = nullptr;
}

namespace {

// Runs before the module's other initialisers, which may already write diagnostics.
__attribute__((constructor(101))) void bind_module_stderr() {
    void* sym = dlsym(RTLD_DEFAULT, "stderr");
    if (sym) zelvora_module_stderr = *static_cast<FILE**>(sym);
}

}  // namespace
