// Walking a script value's items with an upper bound: a script may hand over an iterator that
// never ends, and nothing built from it may grow without limit.
#pragma once

#include <cstddef>

#include "qorla/core/iter.h"
#include "qorla/core/vval.h"

namespace zelvora::qoapi {

// Calls f(item value) for at most `limit` items of v (an iterator value is advanced itself).
template <class F>
void for_each_item(const qorla::VVal& v, size_t limit, F&& f) {
    v.with_iter([&](qorla::ValueIter& it) {
        for (size_t n = 0; n < limit; ++n) {
            std::optional<qorla::IterItem> item = it.next();
            if (!item) break;
            f(item->value);
        }
    });
}

}  // namespace zelvora::qoapi
