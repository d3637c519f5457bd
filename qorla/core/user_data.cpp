// The defaults of the host-object interface.
#include "qorla/core/user_data.h"

#include <fmt/format.h>

namespace qorla {

std::string VValUserData::s() const {
    return fmt::format("$<userdata:{}>", static_cast<const void*>(this));
}

char32_t VValUserData::c() const {
    // Only the low 32 bits of i() count. The default -1 becomes 0xFFFFFFFF, which is past 0x10FFFF
    // and so gives '?'; surrogate codes give '?' too, as they are not characters.
    const auto code = static_cast<uint32_t>(static_cast<uint64_t>(i()));
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return U'?';
    return code;
}

VStatus VValUserData::set_key(const VVal& key, VVal v) { return {}; }
VResult VValUserData::delete_key(const VVal& key) { return VVal(); }
VResult VValUserData::call_method(std::string_view name, Env& env) { return VVal(); }
VResult VValUserData::call(Env& env) { return VVal(); }

}  // namespace qorla
