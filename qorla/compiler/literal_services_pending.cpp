// Stand-ins for the structure-pattern services until that subsystem exists; each definition
// goes when its real one lands. Structure patterns do not compile.
#include "qorla/compiler/literal_services.h"

namespace qorla {

namespace {

CompileError no_struct_patterns(const VVal& pattern) {
    return pattern.compile_err("Structure patterns are not available yet");
}

}  // namespace

std::expected<VVal, CompileError> create_struct_pattern_function(const VVal& pattern, const VVal&,
                                                                 const VVal&) {
    return std::unexpected(no_struct_patterns(pattern));
}

std::expected<StructPatternsCtor, CompileError> create_struct_patterns_direct_fun(
    const VVal& patterns, const VVal&) {
    return std::unexpected(no_struct_patterns(patterns.v_(0)));
}

}  // namespace qorla
