#pragma once
// The moment a design was opened, as local civil time. The engine captures it once per opening and
// the board build hands it to every dynamic text, so all dated texts of one opening agree.
//
// Calendar arithmetic is proleptic Gregorian on signed 64-bit day numbers (day 0 = 1970-01-01), so
// dates before 1970 and negative years work the same as any other.

#include <cstdint>
#include <optional>

namespace tarvek::board {

struct LoadTime {
    bool present = false; // false when the application has no clock: dated fields stay as written
    std::int64_t year = 0;
    std::uint32_t month = 1;  // 1-12
    std::uint32_t day = 1;    // 1-31
    std::uint32_t hour = 0;   // 0-23
    std::uint32_t minute = 0; // 0-59
    std::uint32_t second = 0; // 0-59

    bool operator==(const LoadTime&) const = default;
};

// A date of the proleptic Gregorian calendar.
struct CivilDate {
    std::int64_t year = 1970;
    std::uint32_t month = 1; // 1-12
    std::uint32_t day = 1;   // 1-31

    bool operator==(const CivilDate&) const = default;
};

// Local time in milliseconds since 1970-01-01 00:00 (local) as a present LoadTime: milliseconds are
// floored to seconds and seconds to days, so times before 1970 count backwards correctly.
LoadTime load_time_from_local_ms(std::int64_t local_ms);

// The system clock as local time in milliseconds since 1970 (UTC plus the zone's offset at that
// moment); nothing when the clock or the zone cannot be read.
std::optional<std::int64_t> local_clock_ms();

// load_time_from_local_ms of local_clock_ms(), or a LoadTime that is not present.
LoadTime capture_load_time();

// Day number (0 = 1970-01-01) of a date. A month outside 1-12 is clamped; a day past the month's end
// runs on into the next month. Saturates for years beyond about +-2.5e16.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);
// The date of a day number (any 64-bit day number).
CivilDate civil_from_days(std::int64_t days);

// Day of the week: 0 Sunday ... 6 Saturday. Month and day outside their ranges are clamped; any
// year is accepted.
std::uint32_t week_day(std::int64_t year, std::uint32_t month, std::uint32_t day);
// ISO 8601 week number 1-53 (weeks start on Monday; week 1 holds the year's first Thursday). Month
// and day outside their ranges are clamped; any year is accepted.
std::uint32_t iso_week(std::int64_t year, std::uint32_t month, std::uint32_t day);

} // namespace tarvek::board
