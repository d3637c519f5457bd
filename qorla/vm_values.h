// Value operations the virtual machine needs that the value layer does not offer yet: making a
// generator that calls a function value, and the two lookups of the object scheme.
#pragma once

#include <optional>
#include <string_view>

#include "qorla/iter.h"
#include "qorla/str_int.h"
#include "qorla/vval.h"

namespace qorla {

class Env;

// As VVal::iter, except that a function value becomes a generator calling it once per item in
// an Env derived from env (an optional gives its content, the empty optional ends, a non-local
// exit is reported on that Env's output and ends).
ValueIter iter_env(const VVal& v, Env& env);

// The method of an object: a map's own entry, else along its "_proto" chain; a vector object's
// class (element 0); optionals and references looked through; absent otherwise.
std::optional<VVal> proto_lookup(const VVal& obj, const Symbol& key);
std::optional<VVal> proto_lookup(const VVal& obj, std::string_view key);

// The data part of an object: element 1 of a vector object, the "_data" entry of a map.
VVal proto_data(const VVal& obj);

}  // namespace qorla
