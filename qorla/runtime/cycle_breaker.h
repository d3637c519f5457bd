// Teardown of a script environment: reference counting cannot free values that refer to each
// other (a closure capturing the variable that holds it, a controller object whose listeners
// capture the controller), so an environment that is done empties them first.
#pragma once

#include <span>

#include "qorla/core/vval.h"

namespace qorla {

// Empties every reference cell, list, map and closure (its captured values) reachable from the
// roots through lists, maps, pairs, optionals, error values, closures' upvalues and strong
// cells, so that the cycles among them, also those through host objects that hold closures,
// are freed when their last outside handles go. Weak references, iterators and host objects
// are not entered. Only for values nothing will use again: their contents are gone afterwards.
void break_reference_cycles(std::span<const VVal> roots);

}  // namespace qorla
