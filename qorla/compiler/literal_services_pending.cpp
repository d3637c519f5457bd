// Stand-ins for the selector and structure-pattern services until those subsystems exist; each
// definition goes when its real one lands. The literals compile, and calling their function
// panics; structure patterns do not compile.
#include "qorla/compiler/literal_services.h"

#include <string>

#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

namespace {

VVal unavailable(std::string what) {
    return VValFun::new_fun(
        [what = std::move(what)](Env&, size_t) -> VResult {
            return std::unexpected(StackAction::panic_msg(what + " are not available yet"));
        },
        std::nullopt, std::nullopt, true);
}

CompileError no_struct_patterns(const VVal& pattern) {
    return pattern.compile_err("Structure patterns are not available yet");
}

}  // namespace

parser::PResult<VVal> create_selector_function(std::string_view, const VVal&) {
    return unavailable("Selectors");
}

std::expected<VVal, CompileError> create_struct_pattern_function(const VVal& pattern, const VVal&,
                                                                 const VVal&) {
    return std::unexpected(no_struct_patterns(pattern));
}

std::expected<StructPatternsCtor, CompileError> create_struct_patterns_direct_fun(
    const VVal& patterns, const VVal&) {
    return std::unexpected(no_struct_patterns(patterns.v_(0)));
}

}  // namespace qorla
