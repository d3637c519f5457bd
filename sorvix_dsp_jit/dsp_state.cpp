// Buffer and table arrays of the runtime state.
#include "sorvix_dsp_jit/dsp_state.h"

#include <utility>

namespace sorvix::jit {

LockedMutPtrs::LockedMutPtrs(std::vector<std::vector<double>> vectors) : data(std::move(vectors)) {
    pointers.reserve(data.size());
    lengths.reserve(data.size());
    for (auto& v : data) {
        // Addresses come from the vectors in their final place in data; an empty vector gets
        // length 0.
        pointers.push_back(v.data());
        lengths.push_back(v.size());
    }
}

void LockedMutPtrs::swap(size_t i, std::vector<double>& v) {
    std::swap(data[i], v);
    // Compiled code reads address and length separately, so it must not run until both match the
    // new vector.
    pointers[i] = data[i].data();
    lengths[i] = data[i].size();
}

LockedPtrs::LockedPtrs(std::vector<SharedTable> tables) : data(std::move(tables)) {
    pointers.reserve(data.size());
    lengths.reserve(data.size());
    for (const auto& t : data) {
        // A null table is allowed and looks like an empty one: null address, length 0.
        pointers.push_back(t ? t->data() : nullptr);
        lengths.push_back(t ? t->size() : 0);
    }
}

void LockedPtrs::swap(size_t i, SharedTable& t) {
    std::swap(data[i], t);
    pointers[i] = data[i] ? data[i]->data() : nullptr;
    lengths[i] = data[i] ? data[i]->size() : 0;
}

}  // namespace sorvix::jit
