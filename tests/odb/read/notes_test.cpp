/*
 * Checks that read_notes turns each readable line of a layer notes file into one LayerNote,
 * holding a whole number, a name, x and y, the text and the line number, and that it turns each
 * unreadable line into a notes.syntax warning. Each test feeds its text through the local read
 * helper, which gathers the notes and the findings together. The cases cover how fields are split
 * and trimmed, escapes in the text, the four-line limit on note text, comments and blank lines,
 * and how a repeated finding is summed up once it passes kFindingGroupLimit.
 */
#include "odb/read/notes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// Every finding must carry this path, and read() checks that for each one.
constexpr std::string_view kPath = "steps/pcb/layers/top/notes";

struct Read {
    std::vector<LayerNote> notes;
    Diagnostics findings;
};

// Runs read_notes and asserts that each finding names kPath, so every test also checks the file
// field without having to repeat the check.
Read read(std::string_view text) {
    Read r;
    r.notes = read_notes(text, kPath, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

TEST(Notes, PlainNote) {
    // The text is the tenth field, so the five empty fields between y and "Hello" are skipped.
    const auto r = read("12,me,1.5,2.5,,,,,,Hello\n");
    EXPECT_TRUE(r.findings.empty());
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], (LayerNote{12, "me", 1.5, 2.5, "Hello", 1}));
}

TEST(Notes, Fields) {
    struct Case {
        std::string line;
        LayerNote note;
    };
    const std::vector<Case> cases = {
        {"1,a,0,0", {1, "a", 0, 0, "", 1}},                            // four fields: no text
        {"1,a,0,0,5,6,7,8,9", {1, "a", 0, 0, "", 1}},                  // nine fields: no text
        {" 7 , me ,-1.5,.5", {7, " me ", -1.5, 0.5, "", 1}},           // number trimmed, name as written
        {"+7,,1,2", {7, "", 1, 2, "", 1}},                             // empty name
        {"-9223372036854775808,n,1,2", {INT64_MIN, "n", 1, 2, "", 1}}, // smallest number
        {"1,n, 3 , 4 ,,,,,, spaced text ", {1, "n", 3, 4, " spaced text", 1}}, // text: end trimmed only
        {"1,n,0,0,,,,,,first\\nsecond", {1, "n", 0, 0, "first\nsecond", 1}},
        {"1,n,0,0,,,,,,a\\\\nb", {1, "n", 0, 0, "a\\\nb", 1}}, // backslash, then backslash n
        {"1,n,0,0,,,,,,a\\tb\\", {1, "n", 0, 0, "a\\tb\\", 1}},
        {"1,n,0,0,,,,,,\\n", {1, "n", 0, 0, "\n", 1}},
        // A comma inside the text belongs to the text.
        {"1,n,0,0,,,,,,Hello, world,again", {1, "n", 0, 0, "Hello, world,again", 1}},
        {"1,n,0,0,,,,,,,", {1, "n", 0, 0, ",", 1}},
        // A carriage return inside the line stays in it.
        {"1,n,0,0,,,,,,a\rb\r\n", {1, "n", 0, 0, "a\rb", 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = read(c.line);
        // The streamed message is only built when the check fails, so findings[0] is only read
        // when a finding exists.
        EXPECT_TRUE(r.findings.empty()) << describe(r.findings[0]);
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_EQ(r.notes[0], c.note);
    }
}

TEST(Notes, UnreadableLines) {
    const std::vector<std::string> lines = {
        "1,a,0",                     // three fields
        "1,a,abc,0",                 // x not a number
        "1,a,0,abc",                 // y not a number
        "1.5,a,0,0",                 // number not whole
        "x,a,0,0",                   //
        ",a,0,0",                    // empty number
        "9223372036854775808,a,0,0", // out of range
        "1,a,inf,0",                 //
        "1,a,0,nan",                 //
        "1;a;0;0",                   // wrong separator
        " #1,a,0,0",                 // blank then '#': not a comment
        "say \"hi\"\tnow",           //
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        // The blank, tab and newline added here never show up in the quoted line of the finding,
        // because trailing blanks are trimmed before the line is quoted.
        const auto r = read(line + " \t\n");
        EXPECT_TRUE(r.notes.empty());
        EXPECT_EQ(describe(r.findings),
                  (Lines{"W notes.syntax @1 Could not read the note " + quote_text(line)}));
    }
}

TEST(Notes, LongNotes) {
    // Five escaped breaks split the text into five lines, one more than the limit allows, so the
    // note is kept whole and a notice (N) is given at its line.
    auto r = read("1,n,0,0,,,,,,one\\ntwo\\nthree\\nfour\\nfive\n");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, "one\ntwo\nthree\nfour\nfive");
    EXPECT_EQ(describe(r.findings),
              (Lines{"N notes.long @1 A note has more than the four lines ODB++ allows"}));

    // Four lines, the last one ended by an escaped line break: allowed.
    r = read("1,n,0,0,,,,,,one\\ntwo\\nthree\\nfour\\n\n");
    EXPECT_EQ(r.notes.size(), 1u);
    EXPECT_TRUE(r.findings.empty());

    // Empty lines count as lines.
    r = read("1,n,0,0,,,,,,\\n\\n\\n\\n\\n\n");
    EXPECT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.findings.size(), 1u);

    // A final line break does not start a new line, but each break before text or before another
    // break does: "a\n" counts as 1 line and "\n\n" counts as 2.
    EXPECT_EQ(note_line_count(""), 0u);
    EXPECT_EQ(note_line_count("a"), 1u);
    EXPECT_EQ(note_line_count("a\n"), 1u);
    EXPECT_EQ(note_line_count("a\nb"), 2u);
    EXPECT_EQ(note_line_count("\n"), 1u);
    EXPECT_EQ(note_line_count("\n\n"), 2u);
}

TEST(Notes, LinesCommentsAndOrder) {
    const auto r = read("# a comment\n"
                        "\n"
                        "   \t\r\n"
                        "1,a,0,0\r\n"
                        "bad\n"
                        "2,b,1e1,0\n"
                        "3,c,1,2");
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0].line, 4u);
    EXPECT_EQ(r.notes[1].line, 6u);
    // 1e1 is read as 10 even though it brings the lex.exponent warning.
    EXPECT_EQ(r.notes[1].x, 10);
    EXPECT_EQ(r.notes[2].line, 7u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{
            "W notes.syntax @5 Could not read the note \"bad\"",
            "W lex.exponent @6 The number \"1e1\" is in scientific notation, which ODB++ does not allow; it "
            "was read anyway"}));
    EXPECT_TRUE(read("").notes.empty());
}

TEST(Notes, RepeatedProblemIsSummedUp) {
    std::string text;
    // This writes kFindingGroupLimit + 2 bad lines and then one good line. The first
    // kFindingGroupLimit warnings stay as they are, and one more notes.syntax finding sums up the
    // remaining 2. The list therefore ends up one longer than the limit, and the good line is
    // still read.
    const std::uint64_t n = kFindingGroupLimit + 2;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "bad\n";
    text += "1,a,0,0\n";
    Diagnostics findings;
    const auto notes = read_notes(text, kPath, findings);
    EXPECT_EQ(notes.size(), 1u);
    ASSERT_EQ(findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(findings.back().id, "notes.syntax");
    EXPECT_EQ(findings.back().message, more_messages_text(2));
}

} // namespace
} // namespace tarvek::odb
