// Edge detectors that turn a signal into trigger events, the pulses and gates they start, and the
// clocks that measure the time between triggers.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/sat_cast.h"

namespace sorvix {

// Fires when the signal rises above 0.5; re-arms once it falls to 0.25 or below.
class Trigger {
public:
    Trigger() = default;

    bool check_trigger(float x) {
        if (!triggered_) {
            if (x > 0.5f) {
                triggered_ = true;
                return true;
            }
        } else if (x <= 0.25f) {
            triggered_ = false;
        }
        return false;
    }

    // Used by clocks that must not take a signal that is high from the start as a trigger.
    static Trigger armed() {
        Trigger t;
        t.triggered_ = true;
        return t;
    }

private:
    bool triggered_ = false;
};

// The same with thresholds of the caller's choice.
class CustomTrigger {
public:
    CustomTrigger(float low, float high) : low_(low), high_(high) {}

    void set_threshold(float low, float high) {
        low_ = low;
        high_ = high;
    }

    bool check_trigger(float x) {
        if (!triggered_) {
            if (x > high_) {
                triggered_ = true;
                return true;
            }
        } else if (x <= low_) {
            triggered_ = false;
        }
        return false;
    }

private:
    float low_;
    float high_;
    bool triggered_ = false;
};

// A 2 ms pulse of 1.0 per trigger.
class TrigSignal {
public:
    TrigSignal() = default;

    void set_sample_rate(float sample_rate) {
        length_ = pulse_length(sample_rate);
        counter_ = 0;
    }
    void trigger() { counter_ = length_; }
    float next() {
        if (counter_ > 0) {
            --counter_;
            return 1.0f;
        }
        return 0.0f;
    }

    // Samples of 2 ms at the rate, rounded up.
    static uint32_t pulse_length(float sample_rate) {
        return zv::sat_cast<uint32_t>(std::ceil(2.0f * sample_rate / 1000.0f));
    }

private:
    uint32_t length_ = 89;  // 2 ms at 44100 Hz
    uint32_t counter_ = 0;
};

// A gate that stays open for a given time after each trigger.
class GateSignal {
public:
    GateSignal() = default;

    void set_sample_rate(float sample_rate) { ms_per_sample_ = 1000.0f / sample_rate; }
    void trigger() { timer_ = 0.0001f; }
    float next(float length_ms) {
        if (timer_ > 0.0f) {
            const float t = timer_ + ms_per_sample_;
            timer_ = t - 0.0001f > length_ms ? 0.0f : t;
            return 1.0f;
        }
        return 0.0f;
    }

private:
    float ms_per_sample_ = 1000.0f / 44100.0f;
    float timer_ = 0.0f;
};

// A 2 ms pulse whenever the value changes.
class ChangeTrig {
public:
    ChangeTrig() = default;

    void set_sample_rate(float sample_rate) {
        length_ = TrigSignal::pulse_length(sample_rate);
        counter_ = 0;
    }
    float next(float v) {
        if (std::fabs(v - last_) > 1.1920929e-7f) {
            counter_ = length_;
            last_ = v;
        }
        if (counter_ > 0) {
            --counter_;
            return 1.0f;
        }
        return 0.0f;
    }

private:
    uint32_t length_ = 89;
    uint32_t counter_ = 0;
    float last_ = -100.0f;
};

// The period between triggers, in samples. The trigger starts armed, so a signal that is high
// from the start is not taken as a trigger.
class TriggerSampleClock {
public:
    TriggerSampleClock() = default;

    uint32_t next(float x) {
        if (trigger_.check_trigger(x)) {
            period_ = counter_;
            counter_ = 0;
        }
        ++counter_;
        return period_;
    }

private:
    Trigger trigger_ = Trigger::armed();
    uint32_t period_ = 0;
    uint32_t counter_ = 0;
};

// The clock state of the tracker sequencer, which derives a running phase from clock triggers; its
// stepping is part of that node.
struct TriggerPhaseClock {
    double phase = 0.0;
    double inc = 0.0;
    uint32_t clock_samples = 0;
    Trigger trigger = Trigger::armed();
};

}  // namespace sorvix
