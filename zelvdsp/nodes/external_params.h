// The host's 18 automatable parameters A1 .. F3 as the engine reads them.
#pragma once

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

} // namespace zelv
