// The std builtins and their table.
#include "qorla/stdlib/std_table.h"

#include <string>

#include "qorla/formatter/formatter.h"

namespace qorla {

namespace {

// std:formatter(format): the formatter function of a format string, or an error value naming
// the rejected format.
VResult std_formatter(Env& env, size_t) {
    const VVal format = env.arg(0);
    auto f = create_formatter_fun(format);
    if (f) return std::move(*f);
    return env.new_err("bad formatter: " + f.error().diagnostic() + ", formatter was: /" +
                       format.s_raw() + "/");
}

constexpr BuiltinDef kStdBuiltins[] = {
    {"formatter", std_formatter, 1, 1, false},
};

}  // namespace

std::span<const BuiltinDef> std_builtins() { return kStdBuiltins; }

}  // namespace qorla
