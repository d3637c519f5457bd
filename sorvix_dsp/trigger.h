// Edge detectors that turn a signal into trigger events.
#pragma once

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

} // namespace sorvix
