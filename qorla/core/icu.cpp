// Binding of ICU's functions by their versioned names (the headers rename each function to
// name_VERSION; the macro below takes the renamed name as text).
#include "qorla/core/icu.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <string>

#include "common/panic.h"

#define QORLA_ICU_TEXT(name) #name
#define QORLA_ICU_NAME(name) QORLA_ICU_TEXT(name)

namespace qorla {

namespace {

constexpr const char* kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;

template <class F>
void bind(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    if (!f) zv::panic(std::string("ICU function missing: ") + name);
}

IcuFunctions load() {
    // Never closed: the functions stay in use until the process ends.
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) zv::panic(std::string("ICU library cannot be loaded: ") + kLibrary);
    IcuFunctions f{};
    bind(lib, f.has_binary_property, QORLA_ICU_NAME(u_hasBinaryProperty));
    bind(lib, f.char_type, QORLA_ICU_NAME(u_charType));
    bind(lib, f.str_to_lower, QORLA_ICU_NAME(u_strToLower));
    bind(lib, f.str_to_upper, QORLA_ICU_NAME(u_strToUpper));
    bind(lib, f.casemap_open, QORLA_ICU_NAME(ucasemap_open));
    bind(lib, f.casemap_close, QORLA_ICU_NAME(ucasemap_close));
    bind(lib, f.casemap_utf8_to_lower, QORLA_ICU_NAME(ucasemap_utf8ToLower));
    bind(lib, f.casemap_utf8_to_upper, QORLA_ICU_NAME(ucasemap_utf8ToUpper));
    return f;
}

}  // namespace

const IcuFunctions& icu() {
    static const IcuFunctions f = load();
    return f;
}

}  // namespace qorla
