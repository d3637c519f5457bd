// A settable stand-in for the host parameters, for tests of the engine and its nodes.
#pragma once

#include <array>
#include <cstddef>

#include "sorvix_dsp/atomic_float.h"
#include "zelvdsp/dsp/external_params.h"

namespace zelv {

class FakeExternalParams final : public ExternalParams {
public:
    // index 0 is A1, 1 A2, 2 A3, 3 B1 ... 17 F3; any thread may set while the audio thread reads.
    void set(size_t index, float v) { values_[index].set(v); }

    float a1() const override { return values_[0].get(); }
    float a2() const override { return values_[1].get(); }
    float a3() const override { return values_[2].get(); }
    float b1() const override { return values_[3].get(); }
    float b2() const override { return values_[4].get(); }
    float b3() const override { return values_[5].get(); }
    float c1() const override { return values_[6].get(); }
    float c2() const override { return values_[7].get(); }
    float c3() const override { return values_[8].get(); }
    float d1() const override { return values_[9].get(); }
    float d2() const override { return values_[10].get(); }
    float d3() const override { return values_[11].get(); }
    float e1() const override { return values_[12].get(); }
    float e2() const override { return values_[13].get(); }
    float e3() const override { return values_[14].get(); }
    float f1() const override { return values_[15].get(); }
    float f2() const override { return values_[16].get(); }
    float f3() const override { return values_[17].get(); }

private:
    std::array<sorvix::AtomicFloat, 18> values_{};
};

}  // namespace zelv
