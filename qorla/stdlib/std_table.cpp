// The std builtins and their table.
#include "qorla/stdlib/std_table.h"

#include <string>

#include "qorla/formatter/formatter.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/selector.h"
#include "qorla/runtime/env.h"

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

// The cell of the match-result variable `\`, or none when the environment has no such global.
VVal match_result_cell(Env& env) {
    return env.global_env->get_var_ref("\\").value_or(VVal());
}

// std:pattern(text, [mode]): "g" visits every match, "s" replaces them, anything else finds
// the first.
VResult std_pattern(Env& env, size_t) {
    const std::string text = env.arg(0).s_raw();
    const std::string mode_text = env.arg(1).s_raw();
    const RegexMode mode = mode_text == "g"   ? RegexMode::ForEach
                           : mode_text == "s" ? RegexMode::Substitute
                                              : RegexMode::Find;
    auto f = create_regex_find_function(text, match_result_cell(env), mode);
    if (f) return std::move(*f);
    return env.new_err("bad pattern: " + f.error().diagnostic() + ", pattern was: /" + text +
                       "/");
}

// std:selector(text): the selector function of a selector text.
VResult std_selector(Env& env, size_t) {
    const std::string text = env.arg(0).s_raw();
    auto f = create_selector_function(text, match_result_cell(env));
    if (f) return std::move(*f);
    return env.new_err("bad selector: " + f.error().diagnostic() + ", selector was: /" + text +
                       "/");
}

constexpr BuiltinDef kStdBuiltins[] = {
    {"formatter", std_formatter, 1, 1, false},
    {"pattern", std_pattern, 1, 2, false},
    {"selector", std_selector, 1, 1, false},
};

}  // namespace

std::span<const BuiltinDef> std_builtins() { return kStdBuiltins; }

}  // namespace qorla
