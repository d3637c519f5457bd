// The std time builtins run through scripts: the clock in its units, and timestamps written
// in UTC and in local zones given as POSIX TZ strings.
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/core/vval.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// The process's zone is the given TZ for the object's lifetime.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned. An unset TZ leaves old_ empty, which keeps it distinct from a TZ set to empty
        // text.
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts the earlier state back and calls tzset again, because the C library caches the zone it
    // last read.
    ~ZoneScope() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another scope.
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

// Gives the expected message the written form of a script string, quotes and escapes included, to
// match what running a script prints.
std::string err(const std::string& msg) { return VVal::new_str(msg).s(); }

// Second -1 must land on day -1 at second 86399, which is 23:59:59 on 31 December 1969; truncating
// division would give day 0 and a negative time. The cases with :%Y and $n show that a format
// argument that is not a string falls back to the default.
TEST(StdTime, FormatUtcSplitsTimestampsByFloorDivision) {
    expect_scripts({
        {"std:chrono:format_utc 0", "\"1970-01-01 00:00:00.000000000\""},
        {"std:chrono:format_utc 86399", "\"1970-01-01 23:59:59.000000000\""},
        {"std:chrono:format_utc -1", "\"1969-12-31 23:59:59.000000000\""},
        {"std:chrono:format_utc -86400", "\"1969-12-31 00:00:00.000000000\""},
        {"std:chrono:format_utc 0 \"%Y\"", "\"1970\""},
        {"std:chrono:format_utc 0 :%Y", "\"1970-01-01 00:00:00.000000000\""},
        {"std:chrono:format_utc 0 $n", "\"1970-01-01 00:00:00.000000000\""},
        {"std:chrono:format_utc 1.9", "\"1970-01-01 00:00:01.000000000\""},
        {"std:chrono:format_utc -1.9 \"%T\"", "\"23:59:59\""},
        {"std:chrono:format_utc \"60\"", "\"1970-01-01 00:01:00.000000000\""},
        // Leap days, the year 0, years before it and after 9999.
        {"std:chrono:format_utc 951825135 \"%F %T\"", "\"2000-02-29 11:52:15\""},
        {"std:chrono:format_utc -62167219200", "\"0000-01-01 00:00:00.000000000\""},
        {"std:chrono:format_utc -62167219201 \"%F %T\"", "\"-0001-12-31 23:59:59\""},
        {"std:chrono:format_utc 253402300800 \"%F %T %j\"", "\"10000-01-01 00:00:00 001\""},
        {"std:chrono:format_utc 4107542400 \"%F %a\"", "\"2100-03-01 Mon\""},
    });
}

// The timestamps are picked so that similar directives differ. 1000000000 is a Sunday, 7 under %u
// but 0 under %w, and its one-digit day and hour show the space padding of %e, %k and %l. 43200
// and 0 are noon and midnight, both hour 12.
TEST(StdTime, TheFormatterWritesEveryDirective) {
    expect_scripts({
        {"std:chrono:format_utc 951825135 \"%a %A %b %B %h %j %u %w %I %p %C %y %e %k %l\"",
         "\"Tue Tuesday Feb February Feb 060 2 2 11 AM 20 00 29 11 11\""},
        {"std:chrono:format_utc 1000000000 \"%D|%R|%T|%F|%e|%k|%l|%u|%w|%j\"",
         "\"09/09/01|01:46|01:46:40|2001-09-09| 9| 1| 1|7|0|252\""},
        {"std:chrono:format_utc 1719835200 \"%I %p %z %Z %s %%f %n%t.\"",
         "\"12 PM +0000 UTC 1719835200 %f \\n\\t.\""},
        {"std:chrono:format_utc 43200 \"%l %p\"", "\"12 PM\""},
        {"std:chrono:format_utc 0 \"%I %p\"", "\"12 AM\""},
        {"std:chrono:format_utc 0 \"ä%Hö\"", "\"ä00ö\""},
        {"std:chrono:format_utc 0 \"\"", "\"\""},
    });
}

// A format error quotes the whole format and then the directive at fault. The %ä case requires the
// full UTF-8 character to be named, not just its first byte. The largest 64-bit timestamp is out
// of range for a local date although the UTC cases below accept it.
TEST(StdTime, UnknownDirectivesAndRangeFailuresAreErrorValues) {
    const std::pair<const char*, std::string> cases[] = {
        {"std:chrono:format_utc 0 \"%q\"",
         "Couldn't format date with '%q': unknown directive '%q'"},
        {"std:chrono:format_utc 0 \"%Y %\"",
         "Couldn't format date with '%Y %': a lone '%' ends the format"},
        {"std:chrono:format_utc 0 \"x%äy\"",
         "Couldn't format date with 'x%äy': unknown directive '%ä'"},
        {"std:chrono:format_local 9223372036854775807",
         "Couldn't format date: the time is out of the calendar's range"},
        {"std:chrono:timestamp \"%E\"", "Couldn't format date with '%E': unknown directive '%E'"},
    };
    for (const auto& [code, want] : cases) {
        // unwrap_err takes the message out of the error value, so the comparison also shows that
        // the call did not panic.
        EXPECT_EQ(testing::run(std::string("unwrap_err ~ ") + code), err(want)) << code;
    }
    // Every 64-bit timestamp has a UTC date.
    expect_scripts({
        {"std:chrono:format_utc 9223372036854775807 \"%Y\"", "\"292277026596\""},
        {"std:chrono:format_utc (-9223372036854775807 - 1) \"%Y-%m-%d %T\"",
         "\"-292277022657-01-27 08:29:52\""},
    });
}

// Each block ends its ZoneScope before the next one begins, so every zone starts from the original
// setting.
TEST(StdTime, FormatLocalUsesTheZoneOfTheProcess) {
    {
        // POSIX TZ offsets count westward, so XYZ-1 is one hour ahead of UTC and %z prints +0100.
        ZoneScope z("XYZ-1");
        expect_scripts({
            {"std:chrono:format_local 0", "\"1970-01-01 01:00:00.000000000\""},
            {"std:chrono:format_local 0 \"%z %Z\"", "\"+0100 XYZ\""},
            {"std:chrono:format_utc 0 \"%H %z\"", "\"00 +0000\""},
        });
    }
    {
        // -1 plus 19800 seconds is 19799, or 05:29:59, so the local date is already 1 January
        // 1970.
        ZoneScope z("IST-5:30");
        expect_scripts(
            {{"std:chrono:format_local -1 \"%F %T %z\"", "\"1970-01-01 05:29:59 +0530\""}});
    }
    {
        // Daylight time runs from the second Sunday in March to the first Sunday in November. Both
        // timestamps are noon UTC: July gives 08:00 at -0400 and January gives 07:00 at -0500.
        ZoneScope z("EST5EDT,M3.2.0,M11.1.0");
        expect_scripts({
            {"std:chrono:format_local 1719835200 \"%F %T %z %Z\"",
             "\"2024-07-01 08:00:00 -0400 EDT\""},
            {"std:chrono:format_local 1704110400 \"%F %T %z %Z %a\"",
             "\"2024-01-01 07:00:00 -0500 EST Mon\""},
        });
    }
}

TEST(StdTime, TimestampIsTheCurrentLocalTime) {
    ZoneScope z("UTC0");
    const std::string got = testing::run("std:chrono:timestamp[]");
    EXPECT_TRUE(std::regex_match(got, std::regex(R"re("\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{9}")re")))
        << got;
    // time:now is read first, so the timestamp may equal it or be one second later if the clock
    // ticks between the two calls.
    const std::string pair = testing::run("$[std:time:now :s, std:chrono:timestamp \"%s\"]");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(pair, m, std::regex(R"re(\$\[(\d+),"(\d+)"\])re"))) << pair;
    EXPECT_LE(std::stoll(m[2]) - std::stoll(m[1]), 1);
    EXPECT_GE(std::stoll(m[2]) - std::stoll(m[1]), 0);
}

// One script takes eight readings, which keeps them close enough in time to compare with the
// first.
TEST(StdTime, NowCountsInTheUnitNamed) {
    const std::string got = testing::run(
        "$[std:time:now :s, std:time:now[], std:time:now \"ms\", std:time:now $n,"
        " std:time:now \"us\", std:time:now \"ns\", std:time:now \"min\", std:time:now \"s\"]");
    std::vector<long long> v;
    // Strips the leading "$[" and the closing "]": "$[1,2]" has six characters, and three taken
    // from index 2 leave "1,2".
    std::istringstream in(got.substr(2, got.size() - 3));
    for (std::string n; std::getline(in, n, ',');) v.push_back(std::stoll(n));
    ASSERT_EQ(v.size(), 8u) << got;
    const long long s = v[0];
    // Each later reading is at most a second past the first.
    for (long long ms : {v[1], v[2], v[3], v[6]}) {
        // v[6] asked for "min" and is checked here too, so a unit that is not recognised counts in
        // milliseconds. The upper bound is s + 2 because s is floored: 10.9 reads as 10, and one
        // second later is 11900 ms.
        EXPECT_GE(ms, s * 1000) << got;
        EXPECT_LT(ms, (s + 2) * 1000) << got;
    }
    EXPECT_GE(v[4], s * 1000000) << got;
    EXPECT_LT(v[4], (s + 2) * 1000000) << got;
    EXPECT_GE(v[5], s * 1000000000) << got;
    EXPECT_LT(v[5], (s + 2) * 1000000000) << got;
    EXPECT_GE(v[7], s);
    EXPECT_LE(v[7], s + 1);
    // The checks above are relative and would pass with a clock stuck at 0; this one would not.
    EXPECT_GT(s, 1700000000);
}

}  // namespace
}  // namespace qorla
