/*
 * Checks read_font, which turns stroke font text (XSIZE, YSIZE and OFFSET header lines, then CHAR
 * … ECHAR blocks of LINE strokes) into an OdbFont. It reports every problem as a finding in the
 * Diagnostics it is given and does not fail. Each test builds the text inline, reads it under
 * kFile and compares the font fields and the findings as rendered by describe: level letter, id,
 * "@line" (or "@-" for file-wide ones), then the message. The word splitter split_font_line is
 * checked on its own at the end.
 */
#include "odb/read/font.h"

#include <gtest/gtest.h>

#include "odb/text/findings.h"
#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kFile = "fonts/standard";

TEST(Font, OneCharacter) {
    Diagnostics f;
    const OdbFont font = read_font("XSIZE 0.3\nYSIZE 0.4\nOFFSET 0.05\n\n# comment\nCHAR A\n"
                                   "LINE 0 0 0.3 0.4 P R 0.012\nECHAR\n",
                                   kFile, f);
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(font.xsize, 0.3);
    EXPECT_EQ(font.ysize, 0.4);
    EXPECT_EQ(font.offset, 0.05);
    ASSERT_EQ(font.chars.size(), 1u);
    EXPECT_EQ(font.chars[0].character, U'A');
    EXPECT_EQ(font.chars[0].line, 6u);
    ASSERT_EQ(font.chars[0].strokes.size(), 1u);
    // The width comes last in the text but fifth in FontStroke. The two flags after it are false
    // for the P R pair and true for n s, as the StrokeWords cases show.
    EXPECT_EQ(font.chars[0].strokes[0], (FontStroke{0, 0, 0.3, 0.4, 0.012, false, false}));
}

TEST(Font, StrokeWords) {
    struct Case {
        std::string_view rest;
        std::optional<FontStroke> stroke;
    };
    // Accepted forms are lower-case flag letters, a number with a leading dot, tabs and doubled
    // spaces between words, and extra words after the width. A stroke is rejected for a missing
    // width, an unknown or doubled flag letter, or a word that is no number.
    const Case cases[] = {
        {"0 0 1 1 P R 0.1", FontStroke{0, 0, 1, 1, 0.1, false, false}},
        {"-1 .5 1 1 n s 0.2", FontStroke{-1, 0.5, 1, 1, 0.2, true, true}},
        {"0\t0  1 1 P R 0.1 extra words", FontStroke{0, 0, 1, 1, 0.1, false, false}},
        {"0 0 1 1 P R", std::nullopt},
        {"0 0 1 1 X R 0.1", std::nullopt},
        {"0 0 1 1 P C 0.1", std::nullopt},
        {"0 0 1 1 PP R 0.1", std::nullopt},
        {"abc 0 1 1 P R 0.1", std::nullopt},
        {"0 0 1 1 P R wide", std::nullopt},
    };
    for (const auto& c : cases) {
        Diagnostics f;
        const OdbFont font =
            read_font("XSIZE 1\nYSIZE 1\nCHAR a\nLINE " + std::string(c.rest) + "\nECHAR\n", kFile, f);
        ASSERT_EQ(font.chars.size(), 1u);
        if (c.stroke) {
            ASSERT_EQ(font.chars[0].strokes.size(), 1u) << c.rest;
            EXPECT_EQ(font.chars[0].strokes[0], *c.stroke) << c.rest;
            EXPECT_TRUE(f.empty()) << c.rest;
        } else {
            // A rejected stroke is dropped, but its character is still kept.
            EXPECT_TRUE(font.chars[0].strokes.empty()) << c.rest;
            EXPECT_EQ(describe(f), (Lines{"W font.syntax @4 Could not read the font stroke \"" +
                                          std::string(c.rest) + "\""}));
        }
    }
}

TEST(Font, CharacterAndEndMisuse) {
    const std::string text = "XSIZE 1\n"
                             "YSIZE 1\n"
                             "LINE 0 0 1 1 P R 0.1\n" // 3: outside a character
                             "CHAR A\n"               // 4
                             "LINE 0 0 1 1 P R 0.1\n"
                             "CHAR B\n" // 6: A not ended
                             "ECHAR\n"
                             "ECHAR\n" // 8: no start
                             "WIDTH 3\n"
                             "CHAR A\n" // 10: defined again, never ended
                             "LINE 0 0 1 1 P R 0.2\n";
    Diagnostics f;
    const OdbFont font = read_font(text, kFile, f);
    // There are three characters, not two: CHAR B closes the open A, and the second A is a new
    // entry that is kept even though the text ends before its ECHAR.
    ASSERT_EQ(font.chars.size(), 3u);
    EXPECT_EQ(font.chars[0].character, U'A');
    EXPECT_EQ(font.chars[0].strokes.size(), 1u);
    EXPECT_EQ(font.chars[1].character, U'B');
    EXPECT_EQ(font.chars[1].strokes.size(), 0u);
    EXPECT_EQ(font.chars[2].character, U'A');
    EXPECT_EQ(font.chars[2].line, 10u);
    EXPECT_EQ(font.chars[2].strokes.size(), 1u);
    // The findings follow the text from top to bottom, and the unknown keyword WIDTH is quoted as
    // written.
    EXPECT_EQ(describe(f),
              (Lines{
                  "W font.syntax @3 A font stroke (LINE) appears outside a character; it was ignored",
                  "W font.syntax @6 Character 'A' of the font is not ended (missing ECHAR)",
                  "W font.syntax @8 A character end (ECHAR) appears without a start (CHAR)",
                  "W font.syntax @9 Unknown font line \"WIDTH\"; it was ignored",
                  "W font.syntax @10 Character 'A' of the font is not ended (missing ECHAR)",
              }));
}

TEST(Font, CharacterForms) {
    // CHAR A, CHARA, CHARACTER (A), char a, CHAR alone (the blank), CHAR ' and a non-ASCII letter.
    const std::string text = "xsize 1\nysize 1\n"
                             "CHAR A\nECHAR\nCHARB\nECHAR\nCHARACTER\nECHAR\nchar a\necHar\nCHAR \nECHAR\n"
                             "CHAR '\nECHAR\nCHAR \xC3\xA9\nECHAR\nCHAR  x\nECHAR\n";
    Diagnostics f;
    const OdbFont font = read_font(text, kFile, f);
    EXPECT_TRUE(f.empty());
    std::u32string chars;
    for (const auto& c : font.chars)
        chars.push_back(c.character);
    // The last entry is a blank. In "CHAR  x" only one space after the keyword is passed over, so
    // the second space becomes the character and x is never read. "CHAR " with nothing after it
    // also gives a blank, and the two-byte UTF-8 sequence comes out as the single code point
    // U+00E9.
    EXPECT_EQ(chars, U"ABAa '\u00E9 ");
}

TEST(Font, HeaderAndNumbers) {
    Diagnostics f;
    // 1e-1 is read, with a warning. OFFSET abc leaves the offset empty and draws no finding of its
    // own. The missing ECHAR is reported at the CHAR line, and the missing YSIZE comes as a
    // file-wide finding after the line findings.
    const OdbFont font = read_font("XSIZE 1e-1\nOFFSET abc\nCHAR A\n", kFile, f);
    EXPECT_EQ(font.xsize, 0.1);
    EXPECT_EQ(font.ysize, std::nullopt);
    EXPECT_EQ(font.offset, std::nullopt);
    EXPECT_EQ(font.chars.size(), 1u);
    EXPECT_EQ(describe(f),
              (Lines{
                  "W lex.exponent @1 The number \"1e-1\" is in scientific notation, which ODB++ does not "
                  "allow; it was read anyway",
                  "W font.syntax @3 Character 'A' of the font is not ended (missing ECHAR)",
                  "W font.header @- The font does not give its character size (XSIZE/YSIZE)",
              }));

    // A later size replaces an earlier one, also with no number.
    Diagnostics g;
    // Only xsize goes empty, and that alone brings the same size finding as a missing YSIZE.
    const OdbFont again = read_font("XSIZE 1\nYSIZE 1\nXSIZE x\r\n", kFile, g);
    EXPECT_EQ(again.xsize, std::nullopt);
    EXPECT_EQ(describe(g),
              (Lines{"W font.header @- The font does not give its character size (XSIZE/YSIZE)"}));

    Diagnostics h;
    EXPECT_TRUE(read_font("", kFile, h).chars.empty());
    EXPECT_EQ(h.size(), 1u);
}

TEST(Font, RepeatedProblemsAreSummedUp) {
    std::string text = "XSIZE 1\nYSIZE 1\n";
    for (std::uint64_t i = 0; i < kFindingGroupLimit + 2; ++i)
        text += "ECHAR\n";
    text += "CHAR A\nECHAR\n";
    Diagnostics f;
    EXPECT_EQ(read_font(text, kFile, f).chars.size(), 1u);
    // With a limit L, the L+2 stray ECHAR lines keep L findings and replace the last two with one
    // summary, so there are L+1 in all. The summary takes the id of the findings it stands for.
    ASSERT_EQ(f.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(f.back().id, "font.syntax");
    EXPECT_EQ(f.back().message, "\xE2\x80\xA6"
                                "and 2 more messages like this in this file");
}

TEST(Font, SplitLine) {
    // Space, tab, form feed, CR and LF all separate words. A run of them counts as one separator,
    // and leading or trailing ones give no empty words.
    EXPECT_EQ(split_font_line(" a\tb\f\r\nc  "), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_EQ(split_font_line("a\vb"),
              (std::vector<std::string_view>{"a\vb"})); // vertical tab is no separator
    EXPECT_TRUE(split_font_line("   ").empty());
    EXPECT_TRUE(split_font_line("").empty());
}

} // namespace
} // namespace tarvek::odb
