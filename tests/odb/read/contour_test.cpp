// Outline records of filled areas: one record at a time and whole areas.

#include "odb/read/contour.h"

#include <gtest/gtest.h>

#include "odb/text/lexer.h"
#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// The records of `text` (one per line) read as one area from the first record on.
struct AreaRun {
    // Lexer findings go to a local list that is dropped when the constructor ends, so `findings`
    // holds only what read_contour_area adds. The area is read from record 0 under the file name
    // "f" and stops at `end`, which is "SE" unless a test passes another keyword.
    explicit AreaRun(std::string t, std::string_view end = "SE") : text(std::move(t)) {
        Diagnostics lex_findings;
        lexed = lex_lines(text, "f", lex_findings);
        area = read_contour_area(lexed.records, 0, end, "f", findings);
    }
    std::string text;
    LexedFile lexed;
    Diagnostics findings;
    // Holds the outlines that were read and `next`, the index of the record the caller should read
    // after the area.
    ContourArea area;
};

// Each case gives the records, the number of outlines kept and the findings in "level id @line
// message" form, where @- marks a finding without a line. An unreadable OB opens nothing, so the
// OS, OC and OE after it are each reported and 0 outlines are kept. A lower-case type word such as
// i is accepted, while a missing or unknown one is read as an island with an error.
TEST(ContourArea, OutlineRecordCases) {
    struct Case {
        const char* text;
        std::size_t contours;
        Lines findings;
    };
    const Case cases[] = {
        {"OB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\nSE", 1, {}},
        {"OB 0 0 H\nOC 0 0 1 0 Y\nOE\nSE", 1, {}},
        {"OB 0 0 I\nOS 1 0\nOE\nSE", 1, {"W contour.not_closed @1 An outline does not end where it starts"}},
        {"OB 0 0 I\nOE\nSE", 1, {"E contour.empty @1 An outline has no edges"}},
        {"OB 0 0 I\nOS 1 0\nOB 5 5 I\nOS 6 5\nOS 5 5\nOE\nSE",
         2,
         {"E contour.unclosed @1 An outline is not ended (missing OE)"}},
        {"OB 0 0\nOS 1 0\nOS 0 0\nOE\nSE",
         1,
         {"E contour.syntax @1 Outline type None should be I (island) or H (hole); island was assumed"}},
        {"OB 0 0 X\nOS 1 0\nOS 0 0\nOE\nSE",
         1,
         {"E contour.syntax @1 Outline type Some(\"X\") should be I (island) or H (hole); island was "
          "assumed"}},
        {"OB 0 0 i\nOS 1 0\nOS 0 0\nOE\nSE", 1, {}},
        {"OB a 0 I\nOS 1 0\nOC 1 1 0 0 Y\nOE\nSE",
         0,
         {"E contour.syntax @1 Could not read this outline line: \"OB a 0 I\"",
          "E contour.syntax @2 An outline line (OS) appears outside an outline; it was ignored",
          "E contour.syntax @3 An outline line (OC) appears outside an outline; it was ignored",
          "E contour.syntax @4 An outline end (OE) appears without a start (OB)"}},
        {"OB 0 0 I\nOS 1 0\nOC 1 1 0 0\nOC 1 1 0 0 yes\nOS 0 0\nOE\nSE",
         1,
         {"E contour.syntax @3 Could not read this outline line: \"OC 1 1 0 0\"",
          "E contour.syntax @4 Could not read this outline line: \"OC 1 1 0 0 yes\""}},
        {"OS 1 0\nOE\nSE",
         0,
         {"E contour.syntax @1 An outline line (OS) appears outside an outline; it was ignored",
          "E contour.syntax @2 An outline end (OE) appears without a start (OB)"}},
        {"OB 0 0 I\nOS 1 0\nOS 0 0\nSE", 1, {"E contour.unclosed @1 An outline is not ended (missing OE)"}},
        {"OB 0 0 I\nOS 1e0 0\nOS 0 0\nOE\nSE",
         1,
         {"W lex.exponent @2 The number \"1e0\" is in scientific notation, which ODB++ does not allow; it "
          "was "
          "read anyway"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AreaRun run(c.text);
        EXPECT_EQ(run.area.contours.size(), c.contours);
        EXPECT_EQ(describe(run.findings), c.findings);
        // Every text ends with SE as its last record, so `next` is one past it: the first case has
        // six records and gives next == 6.
        EXPECT_EQ(run.area.next, run.lexed.records.size()); // SE was the last record
    }
}

TEST(ContourArea, EdgesAreKeptAsWritten) {
    AreaRun island("OB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\nSE");
    ASSERT_EQ(island.area.contours.size(), 1u);
    const OdbContour& c = island.area.contours[0];
    EXPECT_FALSE(c.hole);
    // `line` is the 1-based line of the OB record that opened the outline.
    EXPECT_EQ(c.line, 1u);
    ASSERT_EQ(c.segments.size(), 3u);
    // The second edge is OS 1 1: its end point (1, 1) comes first, and a straight edge leaves the
    // next two values at 0, the kind as kSegmentLine and the last flag false.
    EXPECT_EQ(c.segments[1], (ContourSegment{1, 1, 0, 0, kSegmentLine, false}));

    AreaRun circle("OB 0 0 H\nOC 0 0 1 0 Y\nOE\nSE");
    ASSERT_EQ(circle.area.contours.size(), 1u);
    EXPECT_TRUE(circle.area.contours[0].hole);
    ASSERT_EQ(circle.area.contours[0].segments.size(), 1u);
    // OC 0 0 1 0 Y fills all six values: the end (0, 0), then 1 and 0 from the record, the arc
    // kind, and true from the Y word.
    EXPECT_EQ(circle.area.contours[0].segments[0], (ContourSegment{0, 0, 1, 0, kSegmentArc, true}));

    // An outline ended by the next OB keeps its edges; the unreadable edge adds nothing.
    AreaRun two("OB 0 0 I\nOS 1 0\nOS x 0\nOB 5 5 H\nOS 6 5\nOS 5 5\nOE\nSE");
    // Two outlines survive. The first is closed by the second OB and keeps only the OS 1 0 edge,
    // because OS x 0 cannot be read. The second is a hole that starts at x = 5.
    ASSERT_EQ(two.area.contours.size(), 2u);
    EXPECT_EQ(two.area.contours[0].segments.size(), 1u);
    EXPECT_EQ(two.area.contours[1].segments.size(), 2u);
    EXPECT_EQ(two.area.contours[1].start_x, 5);
    EXPECT_TRUE(two.area.contours[1].hole);
}

TEST(ContourArea, KeywordsCompareExactly) {
    AreaRun run("OB 0 0 I\nOS 1 0\nOS 0 0\nOE\nse");
    EXPECT_EQ(describe(run.findings),
              (Lines{"E contour.unterminated @5 Expected the area to end (SE) before \"se\""}));
    EXPECT_EQ(run.area.next, 4u); // the caller reads `se` next
    EXPECT_EQ(run.area.contours.size(), 1u);
}

TEST(ContourArea, EndsAtEndKeywordForeignRecordOrEndOfRecords) {
    // With CE as the end keyword, CE is record 4, so next is 5 and NET x is left for the caller.
    AreaRun ended("OB 0 0 I\nOS 1 0\nOS 0 0\nOE\nCE\nNET x", "CE");
    EXPECT_EQ(ended.area.contours.size(), 1u);
    EXPECT_EQ(ended.area.next, 5u);
    EXPECT_TRUE(ended.findings.empty());

    // Running out of records also ends the area: next equals the record count 4, and the error has
    // no line.
    AreaRun open_end("OB 0 0 I\nOS 1 0\nOS 0 0\nOE", "CE");
    EXPECT_EQ(open_end.area.contours.size(), 1u);
    EXPECT_EQ(open_end.area.next, 4u);
    EXPECT_EQ(describe(open_end.findings),
              (Lines{"E contour.unterminated @- The file ends in the middle of an area (no closing CE)"}));

    // A foreign PIN record ends the area while the outline is still open. That outline keeps its
    // one edge and is counted, next stays at 2 so that the caller reads PIN, and the only finding
    // is the unterminated one.
    AreaRun foreign("OB 0 0 I\nOS 1 0\nPIN 1 T 0 0 0 U U", "CE");
    ASSERT_EQ(foreign.area.contours.size(), 1u);
    EXPECT_EQ(foreign.area.contours[0].segments.size(), 1u);
    EXPECT_EQ(foreign.area.next, 2u);
    EXPECT_EQ(describe(foreign.findings),
              (Lines{"E contour.unterminated @3 Expected the area to end (CE) before \"PIN\""}));
}

TEST(ContourArea, StartsAtTheGivenIndex) {
    Diagnostics lex_findings, findings;
    const std::string text = "CT\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nCE\nCT\nOB 2 2 H\nOS 3 2\nOS 2 2\nOE\nCE";
    const LexedFile lexed = lex_lines(text, "f", lex_findings);
    // Starting at index 1 skips the first CT. CE is record 5, so next is 6, which is the second
    // CT; this is why the second read starts at first.next + 1.
    const ContourArea first = read_contour_area(lexed.records, 1, "CE", "f", findings);
    ASSERT_EQ(first.next, 6u);
    const ContourArea second = read_contour_area(lexed.records, first.next + 1, "CE", "f", findings);
    EXPECT_EQ(second.next, lexed.records.size());
    ASSERT_EQ(second.contours.size(), 1u);
    EXPECT_TRUE(second.contours[0].hole);
    EXPECT_EQ(second.contours[0].line, 8u);
    EXPECT_TRUE(findings.empty());
}

// read_contour takes one record at a time and feeds it to a ContourBuilder that writes into a
// ContourPool; "SE" is the builder's end keyword.
TEST(ReadContour, ForeignRecordLeavesTheOpenOutlineOpen) {
    ContourPool pool;
    ContourBuilder b(pool, "SE");
    Diagnostics findings;
    const RecordLine ob = split_record_line("OB 0 0 I", 1);
    const RecordLine os = split_record_line("OS 1 0", 2);
    const RecordLine l = split_record_line("L 0 0 1 1 0 P 0", 3);
    EXPECT_EQ(read_contour(b, ob, "f", findings), ContourStep::Consumed);
    EXPECT_EQ(read_contour(b, os, "f", findings), ContourStep::Consumed);
    // A record that is not an outline keyword is reported as Foreign and does not close the open
    // outline, so the area count stays 0 until close_open is called.
    EXPECT_EQ(read_contour(b, l, "f", findings), ContourStep::Foreign);
    EXPECT_TRUE(b.has_open);
    EXPECT_EQ(b.area_count(), 0u);
    b.close_open();
    EXPECT_EQ(b.area_count(), 1u);
    EXPECT_EQ(pool.segments_of(pool.contours[0]).size(), 1u);
}

TEST(ReadContour, AreasShareOnePoolWithoutMixingOutlines) {
    ContourPool pool;
    ContourBuilder b(pool, "SE");
    Diagnostics findings;
    const char* records[] = {"OB 0 0 I", "OS 1 0", "OS 0 0", "OE", "SE", "OB 5 5 H",
                             "OS 6 5",   "OS 6 6", "OS 5 5", "OE", "SE"};
    // Lines are numbered from 1 in record order.
    std::uint32_t line = 1;
    std::vector<std::size_t> areas;
    // start_area is called before the first record and again after each AreaEnd, so area_count
    // counts only the outlines of the current area: both areas give 1, not a running total.
    b.start_area();
    for (const char* r : records) {
        const RecordLine rec = split_record_line(r, line++);
        if (read_contour(b, rec, "f", findings) == ContourStep::AreaEnd) {
            areas.push_back(b.area_count());
            b.start_area();
        }
    }
    EXPECT_EQ(areas, (std::vector<std::size_t>{1, 1}));
    ASSERT_EQ(pool.contours.size(), 2u);
    // Both areas put their outlines in the one pool, and each outline holds only its own edges: 2
    // for the island, and 3 for the hole, whose first edge ends at x = 6.
    EXPECT_EQ(pool.segments_of(pool.contours[0]).size(), 2u);
    EXPECT_EQ(pool.segments_of(pool.contours[1]).size(), 3u);
    EXPECT_EQ(pool.segments_of(pool.contours[1])[0].end_x, 6);
    // to_contours(1, 1) returns only the second pooled outline, as a contour that owns its three
    // segments.
    const auto owned = pool.to_contours(1, 1);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].segments.size(), 3u);
    EXPECT_TRUE(findings.empty());
}

} // namespace
} // namespace tarvek::odb
