/*
 * Tests expand_dynamic_text, which replaces $$ fields in a text with values from a
 * DynamicTextSource (load time, job, step, layer) and a TextAnchor position, and
 * dynamic_number_text, which formats those positions. Most cases go through check, which expands
 * each text under one source and anchor and compares it with its expected output. The cases cover
 * every field name, how names that share a start are matched, which fields stay unexpanded when no
 * load time is present, week and year edges, number formatting and the cap on expanded length.
 */
#include "board/dynamic/dynamic_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

// Builds a present LoadTime with the seconds fixed at 30; hour and minute default to 09:05, so
// tests that only set a date still have a clock.
LoadTime at(std::int64_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h = 9, std::uint32_t mi = 5) {
    return LoadTime{true, y, mo, d, h, mi, 30};
}

DynamicTextSource source(LoadTime t) {
    return DynamicTextSource{t, "BOARD-7", "pcb", "top_silk"};
}

struct Case {
    const char* text;
    const char* want;
};

// Each failing expectation prints the input text, so a mismatch names its own case.
void check(const DynamicTextSource& src, TextAnchor anchor, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(expand_dynamic_text(c.text, src, anchor), c.want) << c.text;
}

// With the anchor at (12.7, -25.4) mm, $$X and $$Y give 0.5 and -1, the anchor divided by 25.4; 3
// July 2025 is a Thursday in ISO week 27.
TEST(DynamicText, EveryFieldOnThe3rdOfJuly2025) {
    const auto src = source(at(2025, 7, 3, 14, 7));
    check(src, TextAnchor{12.7, -25.4},
          {
              {"REV $$DATE-DDMMYYYY", "REV 03/07/2025"},
              {"$$DATE-MMDDYYYY", "07/03/2025"},
              {"$$DATE-MMDDYY", "07/03/25"},
              {"$$DATE-DDMMYY", "03/07/25"},
              {"$$WEEK-DAY", "Thursday"},
              {"$$X_MM", "12.7"},
              {"$$Y_MM", "-25.4"},
              {"$$LAYER", "top_silk"},
              {"$$YYYY", "2025"},
              {"$$TIME", "14:07"},
              {"$$STEP", "pcb"},
              {"$$JOB", "BOARD-7"},
              {"$$DD", "03"},
              {"$$MM", "07"},
              {"$$YY", "25"},
              {"$$WW", "27"},
              {"$$X", "0.5"},
              {"$$Y", "-1"},
          });
}

// An unmatched $$ is copied and skipped as a pair: in $$$JOB the first $$ is followed by $JOB, so
// nothing expands, while $$$$JOB copies the first pair and expands the second. $$X_M falls back to
// $$X because X_MM does not match.
TEST(DynamicText, NamesAreTriedInOrderWithoutWordBoundaries) {
    const auto src = source(at(2025, 7, 3));
    check(src, TextAnchor{12.7, 0},
          {
              {"$$DATE-MMDDYY25", "07/03/2525"},
              {"$$YYYYY", "2025Y"},
              {"$$Xylophone", "0.5ylophone"},
              {"$$X_MMfoo", "12.7foo"},
              {"$$X_M", "0.5_M"},
              {"$$job", "$$job"},
              {"$$FOO", "$$FOO"},
              {"ends in $$", "ends in $$"},
              {"$$", "$$"},
              {"$", "$"},
              {"$$$JOB", "$$$JOB"},
              {"$$$$JOB", "$$BOARD-7"},
              {"$$JOB$$STEP", "BOARD-7pcb"},
              {"a $$ b $$LAYER c", "a $$ b top_silk c"},
              {"no fields", "no fields"},
              {"", ""},
              {"caf\xC3\xA9 $$DD", "caf\xC3\xA9 03"},
          });
}

// The default LoadTime is not present, so every date and time field is copied unchanged, while
// job, step, layer and position still expand; (25.4, 50.8) mm gives $$X = 1 and $$Y = 2.
TEST(DynamicText, WithoutAClockDatedFieldsStayAsWritten) {
    DynamicTextSource src = source(LoadTime{});
    check(src, TextAnchor{25.4, 50.8},
          {
              {"$$DATE-DDMMYYYY", "$$DATE-DDMMYYYY"},
              // The first matching name decides: YYYY needs the date, so YY is not tried.
              {"$$YYYY", "$$YYYY"},
              {"$$WEEK-DAY $$TIME $$WW $$DD$$MM$$YY", "$$WEEK-DAY $$TIME $$WW $$DD$$MM$$YY"},
              {"$$JOB/$$STEP/$$LAYER", "BOARD-7/pcb/top_silk"},
              {"$$X,$$Y $$X_MM,$$Y_MM", "1,2 25.4,50.8"},
          });
}

TEST(DynamicText, WeekNumbersAndYearBoundaries) {
    struct DateCase {
        LoadTime t;
        const char* want; // $$WW|$$YYYY|$$YY|$$WEEK-DAY
    };
    // $$YYYY is the calendar year, not the ISO week year: 3 January 2021 is in week 53 yet prints
    // 2021, and 30 December 2024 is week 1 yet prints 2024.
    const DateCase cases[] = {
        {at(2021, 1, 3), "53|2021|21|Sunday"},     {at(2024, 12, 30), "01|2024|24|Monday"},
        {at(2026, 12, 31), "53|2026|26|Thursday"}, {at(2025, 1, 1), "01|2025|25|Wednesday"},
        {at(2000, 2, 29), "09|2000|00|Tuesday"},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(expand_dynamic_text("$$WW|$$YYYY|$$YY|$$WEEK-DAY", source(c.t), {}), c.want) << c.t.year;
    }
    // Negative and far years: YYYY with a minus sign, YY taken in 0-99.
    const TextAnchor none{};
    // $$YY takes the year modulo 100 towards the lower value: -5 gives 95, -100 gives 00 and -101
    // gives 99.
    EXPECT_EQ(expand_dynamic_text("$$YYYY $$YY $$DATE-DDMMYYYY $$DATE-MMDDYY", source(at(-5, 1, 2)), none),
              "-5 95 02/01/-5 01/02/95");
    EXPECT_EQ(expand_dynamic_text("$$YYYY $$YY", source(at(0, 6, 1)), none), "0 00");
    EXPECT_EQ(expand_dynamic_text("$$YYYY $$YY", source(at(-100, 3, 1)), none), "-100 00");
    EXPECT_EQ(expand_dynamic_text("$$YYYY $$YY", source(at(-101, 3, 1)), none), "-101 99");
    EXPECT_EQ(expand_dynamic_text("$$YYYY $$YY", source(at(12345, 1, 1)), none), "12345 45");
    // The calendar repeats every 400 years.
    EXPECT_EQ(expand_dynamic_text("$$WEEK-DAY $$WW", source(at(-5, 1, 1)), none),
              expand_dynamic_text("$$WEEK-DAY $$WW", source(at(395, 1, 1)), none));
    // Hours and minutes are always two digits, from 00:00 to 23:59.
    EXPECT_EQ(expand_dynamic_text("$$TIME", source(at(2025, 1, 1, 0, 0)), none), "00:00");
    EXPECT_EQ(expand_dynamic_text("$$TIME", source(at(2025, 1, 1, 23, 59)), none), "23:59");
}

TEST(DynamicText, CoordinateNumbers) {
    struct NumCase {
        double v;
        const char* want;
    };
    // At most seven decimals, rounded, with trailing zeros and a lone minus sign dropped:
    // -0.00000004 rounds to zero and prints 0, while -0.00000006 prints -0.0000001. Large values
    // are written out in full, never with an exponent.
    const NumCase nums[] = {
        {12.7, "12.7"},
        {0.5, "0.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {1.23456789, "1.2345679"},
        {-0.00000004, "0"},
        {-0.00000006, "-0.0000001"},
        {-12.5, "-12.5"},
        {1e21, "1000000000000000000000"},
        {123456.0000001, "123456.0000001"},
    };
    for (const NumCase& n : nums)
        EXPECT_EQ(dynamic_number_text(n.v), n.want) << n.v;
    // The field uses the anchor as given: millimetres, or millimetres / 25.4 for inches.
    const auto src = source(LoadTime{});
    EXPECT_EQ(expand_dynamic_text("$$X_MM", src, TextAnchor{-0.00000004, 0}), "0");
    EXPECT_EQ(expand_dynamic_text("$$X $$Y", src, TextAnchor{25.4, 50.8}), "1 2");
    // 1e300 prints as its 301 digits with no exponent.
    EXPECT_EQ(expand_dynamic_text("$$X_MM", src, TextAnchor{1e300, 0}).size(), 301u);
}

TEST(DynamicText, ExpansionIsBounded) {
    const std::string long_job(1000, 'J');
    DynamicTextSource src{LoadTime{}, long_job, "pcb", "top"};
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "$$JOB";
    const std::string out = expand_dynamic_text(text, src, {});
    // 65 names fit into 64 KiB; the rest stay as written.
    EXPECT_LE(out.size(), std::size_t(64 << 10) + text.size());
    // The first field expands in full; only the fields past the limit are copied as written.
    EXPECT_EQ(out.substr(0, 1000), long_job);
    EXPECT_EQ(out.substr(out.size() - 5), "$$JOB");
}

} // namespace
} // namespace tarvek::board
