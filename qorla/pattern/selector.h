// Selectors over nested data: a selector tree compiled once into a chain of steps, each calling
// the next for every value it selects; the last step collects. `$S(...)` and std:selector.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"
#include "qorla/pattern/pattern_matcher.h"

namespace qorla {

// The one-argument function of a selector text: the vector of selected values, or none; each
// call stores its result into `cell` (a reference, or none to store nothing).
parser::PResult<VVal> create_selector_function(std::string_view selector, const VVal& cell);

namespace pattern {

// One compiled step: true when it, or a step after it, selected at least one value. Conditions
// have the same shape and ignore `out`.
class SelectorStep {
public:
    virtual ~SelectorStep() = default;
    virtual bool run(const VVal& v, SelectorState& st, const VVal& out) const = 0;
};
using StepPtr = std::unique_ptr<SelectorStep>;

// A Path tree compiled; with no_collect the last step selects without collecting.
StepPtr compile_selector(const VVal& path, bool no_collect);

// The evaluation of a selector text: the selection of a value (none when empty), also stored
// into `cell`; nothing when a key or value pattern ran past its budget of steps.
using SelectorFn = std::function<std::optional<VVal>(const VVal&)>;
parser::PResult<SelectorFn> create_selector(std::string_view selector, const VVal& cell);

}  // namespace pattern
}  // namespace qorla
