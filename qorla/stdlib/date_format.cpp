// Calendar arithmetic of Unix timestamps and the date formatter.
#include "qorla/stdlib/date_format.h"

#include <time.h>

#include <array>
#include <limits>

namespace qorla::stdlib {

namespace {

// Turns Unix timestamps into broken-down dates and writes those dates as text. A timestamp goes
// either through utc_date_time, which uses integer arithmetic alone, or through local_date_time,
// which asks the C library for the zone's rules; both fill the same DateTime. format_date then
// walks a format once and copies fields out of that struct, without computing a date itself, so
// weekday, month and offset must already agree with each other. Nothing here keeps state between
// calls. The two name tables are indexed directly by the weekday (0 is Sunday) and by the month
// minus one.
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

// Rounds towards minus infinity, where C++ division rounds towards zero: floor_div(-1, 400) is -1,
// not 0. Dates before 1970 and years before 0 depend on this.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (years of 400 with a
// fixed day count, March first so that the leap day ends a year).
int64_t days_from_civil(int64_t y, int m, int d) {
    // January and February count as months of the year before, since the counted year begins in
    // March.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // The day within the March-based year, from 0. The fraction 153/5 spreads the 30- and 31-day
    // months: March 1 gives 0, and January 1 gives (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day 0 to 1970-01-01: that date has era 4 and doe 135080, and 4 * 146097 +
    // 135080 is 719468.
    return era * 146097 + doe - 719468;
}

// Appends n in decimal, at least width digits, padded with pad; a minus sign goes before the
// padding.
void append_num(std::string& out, int64_t n, int width, char pad = '0') {
    const bool neg = n < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char buf[24];
    int len = 0;
    // Digits come out lowest first and are written back in reverse. The body runs at least once,
    // so 0 still gives one digit.
    do {
        buf[len++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (neg) out += '-';
    for (int i = len; i < width; ++i) out += pad;
    while (len > 0) out += buf[--len];
}

// Midnight and noon both read 12, and 13 reads 1.
int hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }

}  // namespace

DateTime utc_date_time(int64_t unix_seconds, uint32_t nanos) {
    DateTime t;
    t.unix_seconds = unix_seconds;
    t.nanos = nanos;
    // Floor division by hand: days * 86400 of the lowest timestamps is below the 64-bit range.
    int64_t days = unix_seconds / 86400;
    int64_t secs = unix_seconds % 86400;
    // Keeps the time of day in 0..86399. For -1 the division gives day 0 and second -1, which
    // becomes day -1 and second 86399, or 23:59:59 on 1969-12-31.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    // The remainder of days + 4 by 7, kept in 0..6 for negative days too. Day 0 gives 4, a
    // Thursday.
    t.weekday = static_cast<int>(days - floor_div(days + 4, 7) * 7 + 4);
    // The civil date of a day count (the inverse of days_from_civil).
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The correction terms matter at the end of an
    // era: its last day, 146096, gives 145999 / 365 = 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which line up with
    // the next calendar year below.
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2);
    t.yday = static_cast<int>(days - days_from_civil(t.year, 1, 1));
    return t;
}

std::optional<DateTime> local_date_time(int64_t unix_seconds, uint32_t nanos) {
    // Matters where time_t is narrower than 64 bits; there the cast below would change the value.
    if (unix_seconds < std::numeric_limits<time_t>::min() ||
        unix_seconds > std::numeric_limits<time_t>::max()) {
        return std::nullopt;
    }
    const time_t tt = static_cast<time_t>(unix_seconds);
    struct tm tm{};
    // The call fails when the year does not fit the int in struct tm.
    if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
    DateTime t;
    t.unix_seconds = unix_seconds;
    t.nanos = nanos;
    // Widened before the addition, because tm_year near the top of int would overflow.
    t.year = int64_t{tm.tm_year} + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.weekday = tm.tm_wday;
    t.yday = tm.tm_yday;
    t.utc_offset = tm.tm_gmtoff;
    // The text is copied into the DateTime, so it does not depend on the C library's storage.
    t.zone = tm.tm_zone ? tm.tm_zone : "";
    return t;
}

std::expected<std::string, std::string> format_date(const DateTime& t, std::string_view format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Steps onto the directive's letter. On an error the text built so far is dropped.
        if (++i == format.size()) return std::unexpected("a lone '%' ends the format");
        switch (format[i]) {
            case 'Y': append_num(out, t.year, 4); break;
            case 'C': append_num(out, floor_div(t.year, 100), 2); break;
            // Floored, so the result stays in 0..99: year -1 gives century -1 and year 99 of it.
            case 'y': append_num(out, t.year - floor_div(t.year, 100) * 100, 2); break;
            case 'm': append_num(out, t.month, 2); break;
            case 'd': append_num(out, t.day, 2); break;
            case 'e': append_num(out, t.day, 2, ' '); break;
            case 'j': append_num(out, t.yday + 1, 3); break;
            case 'H': append_num(out, t.hour, 2); break;
            case 'k': append_num(out, t.hour, 2, ' '); break;
            case 'I': append_num(out, hour12(t.hour), 2); break;
            case 'l': append_num(out, hour12(t.hour), 2, ' '); break;
            case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
            case 'M': append_num(out, t.minute, 2); break;
            case 'S': append_num(out, t.second, 2); break;
            case 'f': append_num(out, t.nanos, 9); break;
            case 's': append_num(out, t.unix_seconds, 1); break;
            // Appends just the first three characters of the full name, so no table of short names
            // is needed.
            case 'a': out.append(kWeekdays[t.weekday], 3); break;
            case 'A': out += kWeekdays[t.weekday]; break;
            case 'b':
            case 'h': out.append(kMonths[t.month - 1], 3); break;
            case 'B': out += kMonths[t.month - 1]; break;
            case 'u': append_num(out, t.weekday == 0 ? 7 : t.weekday, 1); break;
            case 'w': append_num(out, t.weekday, 1); break;
            case 'z': {
                // The sign is written once by itself and the parts come from the magnitude;
                // otherwise both could carry a minus. An offset of -12600 gives "-0330", and
                // seconds beyond whole minutes are dropped.
                const int64_t off = t.utc_offset < 0 ? -t.utc_offset : t.utc_offset;
                out += t.utc_offset < 0 ? '-' : '+';
                append_num(out, off / 3600, 2);
                append_num(out, off / 60 % 60, 2);
                break;
            }
            case 'Z': out += t.zone; break;
            case 'F': {
                append_num(out, t.year, 4);
                out += '-';
                append_num(out, t.month, 2);
                out += '-';
                append_num(out, t.day, 2);
                break;
            }
            case 'T':
            case 'R': {
                append_num(out, t.hour, 2);
                out += ':';
                append_num(out, t.minute, 2);
                // Both directives share the hour and minute; 'T' alone goes on to the seconds.
                if (format[i] == 'T') {
                    out += ':';
                    append_num(out, t.second, 2);
                }
                break;
            }
            case 'D': {
                append_num(out, t.month, 2);
                out += '/';
                append_num(out, t.day, 2);
                out += '/';
                append_num(out, t.year - floor_div(t.year, 100) * 100, 2);
                break;
            }
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '%': out += '%'; break;
            default: {
                // The directive's whole character (it may be a multi-byte one).
                size_t end = i + 1;
                while (end < format.size() &&
                       (static_cast<unsigned char>(format[end]) & 0xC0) == 0x80) {
                    ++end;
                }
                return std::unexpected("unknown directive '%" +
                                       std::string(format.substr(i, end - i)) + "'");
            }
        }
    }
    return out;
}

}  // namespace qorla::stdlib
