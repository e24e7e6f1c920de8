/*
 * Converts between day numbers and proleptic Gregorian dates and builds a LoadTime from the local
 * clock. days_from_civil and civil_from_days are inverses that count each year from March, so the
 * leap day ends the counted year, and they split days into 400-year eras held in Int128. week_day
 * and iso_week move the year into one 400-year cycle before counting. load_time_from_local_ms
 * splits local milliseconds into date and time of day, and capture_load_time feeds it the clock.
 */
#include "board/dynamic/load_time.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "board/numeric.h"

namespace tarvek::board {

namespace {

constexpr std::int64_t kDaysPer400Years = 146097; // a multiple of 7: weekdays repeat every 400 years
constexpr std::int64_t kEpochShift = 719468;      // days from 0000-03-01 to 1970-01-01

std::uint32_t clamp_u32(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return std::clamp(v, lo, hi);
}

// The same year of the 400-year cycle, moved to 2000-2399, so that day numbers stay small.
std::int64_t cycle_year(std::int64_t year) {
    return floor_mod(year, 400) + 2000;
}

} // namespace

std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    const std::uint32_t m = clamp_u32(month, 1, 12);
    // January and February belong to the previous counted year; Int128 keeps this subtraction and
    // the era product from overflowing at the int64 limits.
    const Int128 y = Int128(year) - (m <= 2 ? 1 : 0);
    const Int128 era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = std::int64_t(y - era * 400); // 0..399
    // Days from the counted year's start: month 2, day 1 gives (153 * 11 + 2) / 5 = 337. Day 31 of
    // month 2 just runs a few days into month 3.
    const std::int64_t doy = (153 * std::int64_t(m > 2 ? m - 3 : m + 9) + 2) / 5 + std::int64_t(day) - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return saturate_i64(era * kDaysPer400Years + doe - kEpochShift);
}

CivilDate civil_from_days(std::int64_t days) {
    const Int128 z = Int128(days) + kEpochShift;
    const Int128 era = (z >= 0 ? z : z - (kDaysPer400Years - 1)) / kDaysPer400Years;
    const std::int64_t doe = std::int64_t(z - era * kDaysPer400Years); // 0..146096
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilDate out;
    out.day = std::uint32_t(doy - (153 * mp + 2) / 5 + 1);
    out.month = std::uint32_t(mp < 10 ? mp + 3 : mp - 9);
    // |days| / 365 stays far inside the 64-bit range.
    out.year = std::int64_t(Int128(yoe) + era * 400 + (out.month <= 2 ? 1 : 0));
    return out;
}

std::uint32_t week_day(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    const std::int64_t d = days_from_civil(cycle_year(year), clamp_u32(month, 1, 12), clamp_u32(day, 1, 31));
    // 1970-01-01 was a Thursday.
    return std::uint32_t(floor_mod(d + 4, 7));
}

std::uint32_t iso_week(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    const std::int64_t d = days_from_civil(cycle_year(year), clamp_u32(month, 1, 12), clamp_u32(day, 1, 31));
    const std::int64_t monday_based = floor_mod(d + 3, 7); // 0 Monday ... 6 Sunday
    // A week belongs to the year that holds its Thursday, and is numbered from that year's first one.
    const std::int64_t thursday = d - monday_based + 3;
    const CivilDate t = civil_from_days(thursday);
    // Whole weeks from the start of the Thursday's year: a Thursday at offset 2 is in week 1, and
    // one at offset 9 is in week 2.
    return std::uint32_t((thursday - days_from_civil(t.year, 1, 1)) / 7 + 1);
}

LoadTime load_time_from_local_ms(std::int64_t local_ms) {
    // Flooring keeps negative times right: -1 ms is day -1 at 86399 seconds, which is 23:59:59.
    const std::int64_t seconds = floor_div(local_ms, 1000);
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t of_day = floor_mod(seconds, 86400);
    const CivilDate date = civil_from_days(days);
    LoadTime t;
    t.present = true;
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = std::uint32_t(of_day / 3600);
    t.minute = std::uint32_t(of_day / 60 % 60);
    t.second = std::uint32_t(of_day % 60);
    return t;
}

std::optional<std::int64_t> local_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t utc_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    const std::time_t seconds = std::time_t(floor_div(utc_ms, 1000));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    // tm_gmtoff is the zone's offset east of UTC in seconds; saturating arithmetic keeps extreme
    // clock values from wrapping.
    return sat_add(utc_ms, sat_mul(std::int64_t(local.tm_gmtoff), 1000));
}

LoadTime capture_load_time() {
    const auto ms = local_clock_ms();
    if (!ms) return LoadTime{};
    return load_time_from_local_ms(*ms);
}

} // namespace tarvek::board
