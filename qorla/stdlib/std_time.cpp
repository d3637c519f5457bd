// The wall clock and calendar text: the time since 1970 in a unit, and timestamps written as
// UTC or local dates.
#include <time.h>

#include <string>

#include "qorla/core/stack_action.h"
#include "qorla/stdlib/date_format.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// %f prints the nanoseconds as nine digits, so whole-second timestamps end in .000000000.
constexpr std::string_view kDefaultFormat = "%Y-%m-%d %H:%M:%S.%f";

struct timespec realtime_now() {
    struct timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// The format argument when it is a string, else the default.
std::string format_of(const VVal& v) { return v.is_str() ? v.str() : std::string(kDefaultFormat); }

// Both failures become error values a script can unwrap, not panics. The range is tested first, so
// a bad format goes unreported when the time has no date.
VResult format_or_err(Env& env, const std::optional<DateTime>& t, const std::string& format) {
    if (!t) return env.new_err("Couldn't format date: the time is out of the calendar's range");
    auto text = format_date(*t, format);
    if (!text) return env.new_err("Couldn't format date with '" + format + "': " + text.error());
    return VVal::new_str(std::move(*text));
}

}  // namespace

VResult time_now(Env& env, size_t argc) {
    const struct timespec ts = realtime_now();
    // This must come before the unsigned cast below, which would turn -1 into 2^64 - 1 seconds.
    if (ts.tv_sec < 0)
        return std::unexpected(StackAction::panic_msg("SystemTime before UNIX EPOCH!"));
    const Duration d{static_cast<uint64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
    // A missing argument and an explicit none value both select milliseconds.
    const VVal unit = argc > 0 ? env.arg(0) : VVal();
    return duration_to_vval(d, unit.tag() == VTag::None ? "ms" : unit.s_raw());
}

VResult chrono_timestamp(Env& env, size_t argc) {
    // One reading supplies both seconds and nanoseconds, so the two cannot come from different
    // sides of a second boundary.
    const struct timespec ts = realtime_now();
    return format_or_err(env, local_date_time(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec)),
                         format_of(argc > 0 ? env.arg(0) : VVal()));
}

VResult chrono_format_utc(Env& env, size_t argc) {
    // i() drops the fraction toward zero, so 1.9 becomes 1 and -1.9 becomes -1; the nanoseconds
    // are therefore 0.
    return format_or_err(env, utc_date_time(env.arg(0).i(), 0),
                         format_of(argc > 1 ? env.arg(1) : VVal()));
}

VResult chrono_format_local(Env& env, size_t argc) {
    return format_or_err(env, local_date_time(env.arg(0).i(), 0),
                         format_of(argc > 1 ? env.arg(1) : VVal()));
}

}  // namespace qorla::stdlib
