// Iterating a value in an Env: a function is called once per item.
#pragma once

#include "qorla/core/iter.h"
#include "qorla/core/vval.h"

namespace qorla {

class Env;

// As VVal::iter, but a function is called once per item (in an Env derived from env), also as
// the second part of a pair.
ValueIter iter_env(const VVal& v, Env& env);

}  // namespace qorla
