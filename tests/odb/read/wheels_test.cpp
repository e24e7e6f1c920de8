/*
 * Tests read_dcodes, which turns the lines of an aperture table into Dcode records (number, symbol
 * name, a numeric value, a mirror flag and the source line) and reports each line it cannot read
 * as a dcodes.syntax warning in the caller's Diagnostics. The cases show which spellings are
 * accepted and that comment, blank and unreadable lines are skipped without ending the read. They
 * also show that repeated findings stop at kFindingGroupLimit entries plus one summary entry.
 */
#include "odb/read/wheels.h"

#include <gtest/gtest.h>

#include "odb/text/findings.h"
#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kFile = "wheels/w1/dcodes";

TEST(Dcodes, LineVariants) {
    const std::string text = "# aperture table\n"
                             "DCODE10 r10\n"                    // 2
                             "DCODE11 s20 0.02 NO_MIRROR\n"     // 3
                             "dcode+11 s20 0.02 mirror extra\n" // 4
                             "DCODE12 r10 abc\n"                // 5
                             "DCODE12 r10 1e-2\r\n"             // 6
                             "\n"
                             "Dcode4294967295\tdonut_r20x10  -0.5  No_Mirror\n"; // 8
    Diagnostics f;
    const auto d = read_dcodes(text, kFile, f);
    EXPECT_EQ(d, (std::vector<Dcode>{
                     {10, "r10", 0, false, 2},
                     {11, "s20", 0.02, false, 3},
                     {11, "s20", 0.02, true, 4},
                     {12, "r10", 0, false, 5},
                     {12, "r10", 0.01, false, 6},
                     {4294967295u, "donut_r20x10", -0.5, false, 8},
                 }));
    EXPECT_EQ(describe(f),
              (Lines{"W lex.exponent @6 The number \"1e-2\" is in scientific notation, which ODB++ "
                     "does not allow; it was read anyway"}));
}

TEST(Dcodes, UnreadableLines) {
    // Rejected forms: a blank before the number, a minus sign, a plus with no digits, no symbol
    // name, a shorter keyword, a number one past the 32-bit maximum and a number that is not
    // digits.
    const std::string_view bad[] = {
        "DCODE 10 r10",        "DCODE-1 r10", "DCODE+ r10", "DCODE10", "D10 r10",
        "DCODE4294967296 r10", "DCODEx r10",
        "DCODE10\xC2\xA0r10", // a no-break space is no word separator
    };
    for (std::string_view line : bad) {
        Diagnostics f;
        EXPECT_TRUE(read_dcodes("DCODE1 r1\n" + std::string(line) + "\n", kFile, f).size() == 1) << line;
        ASSERT_EQ(f.size(), 1u) << line;
        EXPECT_EQ(f[0].id, "dcodes.syntax");
        EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
        EXPECT_EQ(f[0].file, kFile);
        EXPECT_EQ(f[0].line, 2u);
        EXPECT_EQ(f[0].message, "Could not read the aperture line " + quote_text(line));
    }
    // The quoted text in the message is trimmed of its leading and trailing blanks.
    Diagnostics f;
    read_dcodes("  DCODE 10 r10  \n", kFile, f);
    EXPECT_EQ(describe(f), (Lines{"W dcodes.syntax @1 Could not read the aperture line \"DCODE 10 r10\""}));
}

TEST(Dcodes, RepeatedProblemsAreSummedUp) {
    // One finding per bad line would let a large broken file hold millions of findings.
    std::string text;
    // Five bad lines more than the limit allows, then one good line that must still be read.
    for (std::uint64_t i = 0; i < kFindingGroupLimit + 5; ++i)
        text += "junk\n";
    text += "DCODE1 r1\n";
    Diagnostics f;
    EXPECT_EQ(read_dcodes(text, kFile, f).size(), 1u);
    // The first kFindingGroupLimit bad lines each get their own finding; the last entry stands for
    // the other five and has no line number.
    ASSERT_EQ(f.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(f.back().id, "dcodes.syntax");
    EXPECT_EQ(f.back().line, std::nullopt);
    EXPECT_EQ(f.back().message, "\xE2\x80\xA6"
                                "and 5 more messages like this in this file");
}

} // namespace
} // namespace tarvek::odb
