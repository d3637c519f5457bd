// Calling data values: slicing, joining, lookups, tests and traversal by argument kind.
// Not built yet: until then such a call gives none.
#include "qorla/call.h"

#include "qorla/env.h"

namespace qorla {

VResult call_data_value(const VVal& callee, Env& env, size_t argc) { return VVal(); }

}  // namespace qorla
