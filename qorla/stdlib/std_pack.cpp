// std:bytes:pack and std:bytes:unpack: binary records by pack format strings.
#include <string>

#include "qorla/stdlib/pack_format.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

// do_pack hands back either the packed value or an error; the error becomes an error value that
// quotes the format, so the script can handle it.
VResult bytes_pack(Env& env, size_t) {
    const std::string format = env.arg(0).s_raw();
    auto r = do_pack(format, env.arg(1));
    if (!r) return env.new_err("Bad pack '" + format + "': " + r.error().diagnostic());
    return std::move(*r);
}

VResult bytes_unpack(Env& env, size_t) {
    const std::string format = env.arg(0).s_raw();
    // The conversion lets a script pass a plain string too: "A" unpacks with u8 to 65.
    const Bytes data = env.arg(1).as_bytes();
    auto r = do_unpack(format, data);
    if (!r) return env.new_err("Bad (un)pack '" + format + "': " + r.error().diagnostic());
    return std::move(*r);
}

}  // namespace qorla::stdlib
