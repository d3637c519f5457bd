// The runtime memory that compiled code and node functions reach through "&state": sample rate,
// shared atom slots, sample buffers and tables.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sorvix_dsp/atomic_float.h"

namespace sorvix::jit {

// Owned f64 vectors plus the address and length arrays that compiled code indexes directly.
// The arrays never change size; a vector is only replaced as a whole, together with its entries.
struct LockedMutPtrs {
    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
    std::vector<size_t> lengths;

    explicit LockedMutPtrs(std::vector<std::vector<double>> vectors);
    size_t len() const { return data.size(); }
    // Exchanges vector i with v (i must be below len()).
    void swap(size_t i, std::vector<double>& v);
};

using SharedTable = std::shared_ptr<const std::vector<float>>;

// The same for shared, read-only f32 tables.
struct LockedPtrs {
    std::vector<SharedTable> data;
    std::vector<const float*> pointers;
    std::vector<size_t> lengths;

    explicit LockedPtrs(std::vector<SharedTable> tables);
    size_t len() const { return data.size(); }
    void swap(size_t i, SharedTable& t);
};

// One per context. srate is the first member: compiled code that reads "&state" as a number
// sees the sample rate.
struct DSPState {
    double srate = 44100.0;
    double israte = 1.0 / 44100.0;
    std::vector<std::shared_ptr<AtomicFloat>> atoms;
    LockedMutPtrs buffers;
    LockedPtrs tables;

    DSPState(std::vector<std::shared_ptr<AtomicFloat>> atoms, LockedMutPtrs buffers,
             LockedPtrs tables)
        : atoms(std::move(atoms)), buffers(std::move(buffers)), tables(std::move(tables)) {}
};

}  // namespace sorvix::jit
