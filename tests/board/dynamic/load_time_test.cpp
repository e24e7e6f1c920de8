/*
 * Tests the calendar code behind the load time: converting local milliseconds since 1970 to a
 * LoadTime, converting between proleptic Gregorian dates and day counts, and deriving weekday and
 * ISO week. The cases check that negative times floor towards the past, that leap rules hold for
 * year 0 and negative years, that dates round trip over 1,600 years, and that int64 extremes still
 * give in-range fields. iso_week is checked day by day against an independent ordinal-day
 * reference, and capture_load_time against the real clock.
 */
#include "board/dynamic/load_time.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

// Milliseconds per day, used to build the year -5 case from its day count -721354, which
// days_from_civil is also checked to return.
constexpr std::int64_t kDayMs = 86'400'000;

TEST(LoadTime, FromLocalMillisecondsFloorsTowardsThePast) {
    struct Case {
        std::int64_t ms;
        LoadTime want;
    };
    // -1 ms floors to 23:59:59 on 31 December 1969 rather than rounding towards 1970; -1001 ms is
    // just over a second before midnight, so second 58.
    const Case cases[] = {
        {0, {true, 1970, 1, 1, 0, 0, 0}},
        {999, {true, 1970, 1, 1, 0, 0, 0}},
        {-1, {true, 1969, 12, 31, 23, 59, 59}},
        {-1000, {true, 1969, 12, 31, 23, 59, 59}},
        {-1001, {true, 1969, 12, 31, 23, 59, 58}},
        {1'751'551'509'000, {true, 2025, 7, 3, 14, 5, 9}},
        {1'735'603'199'999, {true, 2024, 12, 30, 23, 59, 59}},
        {951'804'428'000, {true, 2000, 2, 29, 6, 7, 8}},
        {-2'203'891'200'000, {true, 1900, 3, 1, 0, 0, 0}},
        // 1 January of the year -5 (proleptic Gregorian, with a year 0), 01:01:01.
        {-721'354 * kDayMs + 3'661'000, {true, -5, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load_time_from_local_ms(c.ms), c.want) << c.ms;
}

TEST(LoadTime, ExtremeMillisecondsStayInRange) {
    for (const std::int64_t ms :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const LoadTime t = load_time_from_local_ms(ms);
        EXPECT_TRUE(t.present);
        EXPECT_GE(t.month, 1u);
        EXPECT_LE(t.month, 12u);
        EXPECT_GE(t.day, 1u);
        EXPECT_LE(t.day, 31u);
        EXPECT_LE(t.hour, 23u);
        EXPECT_LE(t.minute, 59u);
        EXPECT_LE(t.second, 59u);
    }
    // int64 minimum is about -9.22e18 ms, roughly 292 million years of about 3.16e10 ms before
    // 1970.
    EXPECT_LT(load_time_from_local_ms(std::numeric_limits<std::int64_t>::min()).year, -290'000'000);
}

TEST(LoadTime, DaysAndDatesRoundTripAcrossLeapRulesAndNegativeYears) {
    // Day 0 is 1 January 1970; earlier dates give negative counts.
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
    EXPECT_EQ(days_from_civil(-5, 1, 1), -721354);
    // Leap years: 0, -4 and -400 are, -100 and 1900 are not.
    EXPECT_EQ(days_from_civil(0, 3, 1) - days_from_civil(0, 2, 28), 2);
    EXPECT_EQ(days_from_civil(-4, 3, 1) - days_from_civil(-4, 2, 28), 2);
    EXPECT_EQ(days_from_civil(-400, 3, 1) - days_from_civil(-400, 2, 28), 2);
    EXPECT_EQ(days_from_civil(-100, 3, 1) - days_from_civil(-100, 2, 28), 1);
    EXPECT_EQ(days_from_civil(1900, 3, 1) - days_from_civil(1900, 2, 28), 1);

    // Every day over 1,600 years on both sides of year 0 is the day after the previous one.
    CivilDate prev = civil_from_days(days_from_civil(-801, 12, 31));
    EXPECT_EQ(prev, (CivilDate{-801, 12, 31}));
    // Each step checks the round trip and that the date is either the next day of the same month
    // or the 1st of the next month or year; month lengths are not checked.
    for (std::int64_t d = days_from_civil(-800, 1, 1); d <= days_from_civil(800, 12, 31); ++d) {
        const CivilDate c = civil_from_days(d);
        ASSERT_EQ(days_from_civil(c.year, c.month, c.day), d);
        const bool next_day_same_month =
            c.year == prev.year && c.month == prev.month && c.day == prev.day + 1;
        const bool next_month = c.day == 1 && ((c.year == prev.year && c.month == prev.month + 1) ||
                                               (c.year == prev.year + 1 && c.month == 1 && prev.month == 12));
        ASSERT_TRUE(next_day_same_month || next_month) << c.year << "-" << c.month << "-" << c.day;
        prev = c;
    }
}

TEST(LoadTime, DayOfWeek) {
    // week_day counts from Sunday as 0, so Thursday is 4.
    EXPECT_EQ(week_day(1970, 1, 1), 4u); // Thursday
    EXPECT_EQ(week_day(2025, 7, 3), 4u);
    EXPECT_EQ(week_day(2021, 1, 3), 0u); // Sunday
    EXPECT_EQ(week_day(2024, 12, 30), 1u);
    EXPECT_EQ(week_day(1969, 12, 31), 3u);
    EXPECT_EQ(week_day(2000, 2, 29), 2u);
    // Weekdays repeat every 400 years, also for negative and huge years.
    EXPECT_EQ(week_day(-5, 1, 1), week_day(395, 1, 1));
    // int64 minimum modulo 400, taken towards the lower value, is 192, and the maximum's is 207,
    // so these years share the weekdays of 192 and 207.
    EXPECT_EQ(week_day(std::numeric_limits<std::int64_t>::min(), 1, 1), week_day(192, 1, 1));
    EXPECT_EQ(week_day(std::numeric_limits<std::int64_t>::max(), 12, 31), week_day(207, 12, 31));
    // Out-of-range months and days are clamped rather than read out of bounds.
    EXPECT_EQ(week_day(2025, 0, 0), week_day(2025, 1, 1));
    EXPECT_EQ(week_day(2025, 99, 99), week_day(2025, 12, 31));
}

// ISO week by the ordinal-day rule, independent of the Thursday rule of the code under test.
std::uint32_t reference_iso_week(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    auto week_of = [](std::int64_t year, std::uint32_t month, std::uint32_t day) -> std::int64_t {
        const std::int64_t ordinal = days_from_civil(year, month, day) - days_from_civil(year, 1, 1) + 1;
        const std::int64_t iso_day = week_day(year, month, day) == 0 ? 7 : week_day(year, month, day);
        return (ordinal - iso_day + 10) / 7;
    };
    const std::int64_t w = week_of(y, m, d);
    if (w < 1) return std::uint32_t(week_of(y - 1, 12, 28));
    // Past the week that holds 28 December, the day belongs to week 1 of the next year.
    if (w > week_of(y, 12, 28)) return 1;
    return std::uint32_t(w);
}

TEST(LoadTime, IsoWeekNumbers) {
    struct Case {
        std::int64_t y;
        std::uint32_t m, d, week;
    };
    const Case cases[] = {
        {2021, 1, 3, 53},  {2024, 12, 30, 1}, {2026, 12, 31, 53}, {2025, 7, 3, 27},  {2025, 1, 1, 1},
        {2015, 1, 1, 1},   {2016, 1, 3, 53},  {2005, 1, 1, 53},   {2008, 12, 29, 1}, {2020, 12, 31, 53},
        {1969, 12, 31, 1}, {2000, 2, 29, 9},  {1900, 3, 1, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iso_week(c.y, c.m, c.d), c.week) << c.y << "-" << c.m << "-" << c.d;

    // Every day of 1990-2040 and of a stretch around year 0 against the ordinal-day rule.
    for (const auto& [from, to] : {std::pair{1990, 2040}, std::pair{-30, 30}}) {
        for (std::int64_t day = days_from_civil(from, 1, 1); day <= days_from_civil(to, 12, 31); ++day) {
            const CivilDate c = civil_from_days(day);
            ASSERT_EQ(iso_week(c.year, c.month, c.day), reference_iso_week(c.year, c.month, c.day))
                << c.year << "-" << c.month << "-" << c.day;
        }
    }
    EXPECT_EQ(iso_week(-5, 1, 1), iso_week(395, 1, 1));
    EXPECT_EQ(iso_week(std::numeric_limits<std::int64_t>::min(), 6, 15), iso_week(192, 6, 15));
}

// The clock is real, so only loose checks apply: present, a year from 2020 on and a month up to
// 12.
TEST(LoadTime, CapturedClockIsPresentAndPlausible) {
    const LoadTime t = capture_load_time();
    ASSERT_TRUE(t.present);
    EXPECT_GE(t.year, 2020);
    EXPECT_LE(t.month, 12u);
}

} // namespace
} // namespace tarvek::board
