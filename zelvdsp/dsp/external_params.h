// The host's 18 automatable parameters A1 .. F3 as the engine reads them.
#pragma once

#include <array>
#include <cstddef>

namespace zelv {

// Implemented by the plug-in's parameter set. Every operation is one atomic load without
// smoothing, safe to call from the audio thread at any time; values lie in 0..1.
class ExternalParams {
public:
    virtual ~ExternalParams() = default;
    virtual float a1() const = 0;
    virtual float a2() const = 0;
    virtual float a3() const = 0;
    virtual float b1() const = 0;
    virtual float b2() const = 0;
    virtual float b3() const = 0;
    virtual float c1() const = 0;
    virtual float c2() const = 0;
    virtual float c3() const = 0;
    virtual float d1() const = 0;
    virtual float d2() const = 0;
    virtual float d3() const = 0;
    virtual float e1() const = 0;
    virtual float e2() const = 0;
    virtual float e3() const = 0;
    virtual float f1() const = 0;
    virtual float f2() const = 0;
    virtual float f3() const = 0;
};

// Values fixed at construction, for drivers without a host (the offline renderer): all 0 by
// default, as a new instance's parameters are.
class FixedExternalParams final : public ExternalParams {
public:
    static constexpr size_t kCount = 18;  // A1, A2, A3, B1 ... F3
    FixedExternalParams() = default;
    explicit FixedExternalParams(const std::array<float, kCount>& values) : v_(values) {}

    float a1() const override { return v_[0]; }
    float a2() const override { return v_[1]; }
    float a3() const override { return v_[2]; }
    float b1() const override { return v_[3]; }
    float b2() const override { return v_[4]; }
    float b3() const override { return v_[5]; }
    float c1() const override { return v_[6]; }
    float c2() const override { return v_[7]; }
    float c3() const override { return v_[8]; }
    float d1() const override { return v_[9]; }
    float d2() const override { return v_[10]; }
    float d3() const override { return v_[11]; }
    float e1() const override { return v_[12]; }
    float e2() const override { return v_[13]; }
    float e3() const override { return v_[14]; }
    float f1() const override { return v_[15]; }
    float f2() const override { return v_[16]; }
    float f3() const override { return v_[17]; }

private:
    std::array<float, kCount> v_{};
};

}  // namespace zelv
