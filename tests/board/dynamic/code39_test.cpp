#include "board/dynamic/code39.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

TEST(Code39, AlphabetIndices) {
    EXPECT_EQ(code39_index(U'0'), 0u);
    EXPECT_EQ(code39_index(U'9'), 9u);
    EXPECT_EQ(code39_index(U'A'), 10u);
    EXPECT_EQ(code39_index(U'Z'), 35u);
    EXPECT_EQ(code39_index(U'-'), 36u);
    EXPECT_EQ(code39_index(U' '), 38u);
    EXPECT_EQ(code39_index(U'%'), 42u);
    for (const char32_t c : {U'*', U'a', U'\0', U'\t', U'\u00C4', char32_t(0x100 + '0'), U'\U0010FFFF'})
        EXPECT_FALSE(code39_index(c)) << std::uint32_t(c);
}

// The published table follows a rule: the characters come in four groups of ten (1-9 0, A-J, K-T,
// U-Z - . blank *) that share a sequence of bar patterns and differ in the place of the one wide space;
// $ / + % have narrow bars and three wide spaces.
TEST(Code39, PatternsFollowTheirConstruction) {
    const std::string_view bar_sequence[10] = {"10001", "01001", "11000", "00101", "10100",
                                               "01100", "00011", "10010", "01010", "00110"};
    const std::string group_chars[4] = {"1234567890", "ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ-. *"};
    const std::size_t wide_space[4] = {3, 5, 7, 1};
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < 10; ++k) {
            const char c = group_chars[g][k];
            const std::uint32_t index = c == '*' ? 43u : *code39_index(char32_t(c));
            std::string want(9, '0');
            for (int b = 0; b < 5; ++b)
                want[2 * b] = bar_sequence[k][b];
            want[wide_space[g]] = '1';
            EXPECT_EQ(code39_pattern(index), want) << c;
        }
    }
    EXPECT_EQ(code39_pattern(*code39_index(U'$')), "010101000");
    EXPECT_EQ(code39_pattern(*code39_index(U'/')), "010100010");
    EXPECT_EQ(code39_pattern(*code39_index(U'+')), "010001010");
    EXPECT_EQ(code39_pattern(*code39_index(U'%')), "000101010");
    // Given examples, three wide elements each, all different; unknown indices draw as `*`.
    EXPECT_EQ(code39_pattern(0), "000110100");
    EXPECT_EQ(code39_pattern(10), "100001001");
    EXPECT_EQ(code39_pattern(38), "011000100");
    EXPECT_EQ(code39_pattern(43), "010010100");
    EXPECT_EQ(code39_pattern(44), "010010100");
    std::set<std::string_view> seen;
    for (std::uint32_t i = 0; i < 44; ++i) {
        EXPECT_EQ(std::count(code39_pattern(i).begin(), code39_pattern(i).end(), '1'), 3) << i;
        seen.insert(code39_pattern(i));
    }
    EXPECT_EQ(seen.size(), 44u);
}

TEST(Code39, Encoding) {
    struct Case {
        std::string text;
        bool full_ascii, check;
        std::string want;
    };
    const Case cases[] = {
        {"ab-1*", false, false, "AB-1"},
        {"ab-1*", true, false, "+A+B-1/J"},
        {"$/+%", false, false, "$/+%"},
        {"$/+%", true, false, "/D/O/K/E"},
        {"A\tB\xC3\x84"
         "C",
         true, false, "ABC"},
        {"A\tB\xC3\x84"
         "C",
         false, false, "ABC"},
        {"x\x7F\x01\xFF", true, false, "+X"},
        {"CODE39", false, true, "CODE39W"},
        {"", false, true, "0"},
        {"", true, true, "0"},
        {"", false, false, ""},
        {"***", false, false, ""},
        {"***", false, true, "0"},
        {"a b", false, false, "A B"},
        // Full ASCII, every range of the table.
        {"!\"#$%&'()*+,/", true, false, "/A/B/C/D/E/F/G/H/I/J/K/L/O"},
        {":;<=>?@", true, false, "/Z%F%G%H%I%J%V"},
        {"[\\]^_`", true, false, "%K%L%M%N%O%W"},
        {"{|}~", true, false, "%P%Q%R%S"},
        {"09AZ -.", true, false, "09AZ -."},
        {"az", true, false, "+A+Z"},
        // Check over a full ASCII text: +A = 41 + 10 = 51, 51 mod 43 = 8.
        {"a", true, true, "+A8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(code39_encode(c.text, c.full_ascii, c.check), c.want)
            << "'" << c.text << "' full " << c.full_ascii << " check " << c.check;
    // Every printable ASCII character has a full ASCII form made only of alphabet symbols.
    for (int c = 32; c < 127; ++c) {
        const std::string enc = code39_encode(std::string(1, char(c)), true, false);
        EXPECT_FALSE(enc.empty()) << c;
        EXPECT_LE(enc.size(), 2u) << c;
        for (const char e : enc)
            EXPECT_TRUE(code39_index(static_cast<unsigned char>(e))) << c;
    }
}

TEST(Code39, Bars) {
    const std::vector<Code39Bar> empty = code39_bars("");
    ASSERT_EQ(empty.size(), 10u); // ** : two characters, 32 units
    const std::vector<Code39Bar> start{{0, 1}, {4, 5}, {6, 9}, {10, 13}, {14, 15}};
    EXPECT_EQ(std::vector<Code39Bar>(empty.begin(), empty.begin() + 5), start);
    EXPECT_EQ(empty[5].start, 17.0);
    EXPECT_EQ(empty.back().end, 32.0);

    const std::vector<Code39Bar> one = code39_bars("0");
    ASSERT_EQ(one.size(), 15u);
    EXPECT_EQ(one.back().end, 17.0 * 3 - 2);
    // 0 is 000110100: narrow bar, narrow space, narrow bar, wide space, wide bar ... starting at 17.
    const std::vector<Code39Bar> zero{{17, 18}, {19, 20}, {23, 26}, {27, 30}, {31, 32}};
    EXPECT_EQ(std::vector<Code39Bar>(one.begin() + 5, one.begin() + 10), zero);

    // n characters with both stops: 17n - 2 units; a character outside the alphabet draws as `*`.
    EXPECT_EQ(code39_bars("CODE39W").back().end, 17.0 * 9 - 2);
    EXPECT_EQ(code39_bars("a"), code39_bars("*"));
    for (const Code39Bar& b : code39_bars("HELLO"))
        EXPECT_LT(b.start, b.end);
}

} // namespace
} // namespace tarvek::board
