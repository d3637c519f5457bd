// A settable stand-in for the host parameters, for tests of the engine and its nodes.
#pragma once

#include <array>
#include <cstddef>

#include "sorvix_dsp/atomic_float.h"
#include "zelvdsp/dsp/external_params.h"

namespace zelv {

class FakeExternalParams final : public ExternalParams {
public:
    // Indices as ExternalParams counts them; any thread may set while the audio thread reads.
    void set(size_t index, float v) { values_[index].set(v); }

    float value(size_t index) const override { return values_[index].get(); }

private:
    std::array<sorvix::AtomicFloat, kCount> values_{};
};

}  // namespace zelv
