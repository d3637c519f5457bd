// The host's 18 automatable parameters A1 .. F3 as the engine reads them.
#pragma once

#include <array>
#include <cstddef>

namespace zelv {

// Implemented by the plug-in's parameter set. Every read is one atomic load without smoothing,
// safe to call from the audio thread at any time; values lie in 0..1.
class ExternalParams {
public:
    // Index 0 is A1, 1 A2, 2 A3, 3 B1 ... 17 F3: group g (A = 0 .. F = 5), member m at 3 * g + m.
    static constexpr size_t kCount = 18;

    virtual ~ExternalParams() = default;
    // The parameter at `index`, which is below kCount.
    virtual float value(size_t index) const = 0;
};

// Values fixed at construction, for drivers without a host (the offline renderer): all 0 by
// default, as a new instance's parameters are.
class FixedExternalParams final : public ExternalParams {
public:
    FixedExternalParams() = default;
    explicit FixedExternalParams(const std::array<float, kCount>& values) : v_(values) {}

    float value(size_t index) const override { return v_[index]; }

private:
    std::array<float, kCount> v_{};
};

}  // namespace zelv
