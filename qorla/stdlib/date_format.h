// Calendar dates of Unix timestamps (UTC by our own arithmetic, local time through the C
// library's zone rules) and the strftime-style formatter the time builtins write them with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qorla::stdlib {

// One instant as a calendar date and time of day in some zone.
struct DateTime {
    int64_t unix_seconds = 0;
    int64_t year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60 (a zone's leap second)
    uint32_t nanos = 0;
    int weekday = 4;         // 0 Sunday .. 6 Saturday
    int yday = 0;            // 0..365
    int64_t utc_offset = 0;  // seconds east of UTC
    std::string zone = "UTC";
};

// The instant in UTC; every 64-bit timestamp has one.
DateTime utc_date_time(int64_t unix_seconds, uint32_t nanos);
// The instant in the process's local zone (localtime_r); none where the zone rules cannot
// represent it.
std::optional<DateTime> local_date_time(int64_t unix_seconds, uint32_t nanos);

// The date written by the format: %Y year (four digits at least), %C century, %y year of the
// century, %m month, %d and %e day, %j day of the year, %H and %k hour, %I and %l hour of 12,
// %p AM/PM, %M minute, %S second, %f nanoseconds (nine digits), %s Unix seconds, %a %A %b %B
// %h weekday and month names, %u and %w weekday numbers, %z offset (+hhmm), %Z zone name, %F
// %T %D %R the usual compounds, %n %t %%. Any other directive, or a lone % at the end, is an
// error, whose text names it.
std::expected<std::string, std::string> format_date(const DateTime& t, std::string_view format);

}  // namespace qorla::stdlib
