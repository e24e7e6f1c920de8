/*
 * Tests the text helpers case by case: quoting text and single characters for messages, shortest
 * number text without an exponent, lossy UTF-8 decoding and its validity check, Unicode and ASCII
 * trimming, ASCII-only case folding, and the Result type that holds either a value or an error.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace tarvek {
namespace {

TEST(QuoteText, EscapesAndKeepsPrintableCharacters) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC3\x89t\xC3\xA9", "\"\xC3\x89t\xC3\xA9\""}, // É and é stay as written
        {"\xE2\x80\xA8", "\"\\u{2028}\""},              // line separator is not printable
        {"\xC2\xAD", "\"\\u{ad}\""},                    // soft hyphen (format character)
        {"it's", "\"it's\""},                           // single quote not escaped
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},             // invalid UTF-8 shows as U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_text(c.in), c.out) << c.in;
}

// The argument is a code point rather than a byte: 0xE9 is written back as its two UTF-8 bytes,
// and here the single quote is the one escaped.
TEST(QuoteText, SingleCharacterForm) {
    EXPECT_EQ(quote_char('a'), "'a'");
    EXPECT_EQ(quote_char('\''), "'\\''");
    EXPECT_EQ(quote_char('"'), "'\"'");
    EXPECT_EQ(quote_char('\\'), "'\\\\'");
    EXPECT_EQ(quote_char(0), "'\\0'");
    EXPECT_EQ(quote_char(0x1b), "'\\u{1b}'");
    EXPECT_EQ(quote_char(0xE9), "'\xC3\xA9'");
}

// Each value gets the shortest digits that read back to the same double, written out in full: 1e-7
// gives six zeros after the point, 1e21 gives twenty-two digits.
TEST(NumberText, ShortestWithoutExponent) {
    const struct {
        double v;
        const char* out;
    } cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.v), c.out);
}

// Each maximal invalid subpart becomes one U+FFFD; a cut-off sequence is a single subpart, while a
// lead byte that can never start a valid sequence is its own subpart and so is each byte after it.
TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\x80", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"}, // truncated 3-byte: one subpart
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                                         // truncated 4-byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                 // overlong: two subparts
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        // Valid UTF-8 is exactly the text that lossy decoding leaves unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Trim, UnicodeAndAsciiWhiteSpace) {
    EXPECT_EQ(trim_unicode(" \t a b \r\n"), "a b");
    // White space beyond ASCII, such as no-break and ideographic spaces, is trimmed from both
    // ends.
    EXPECT_EQ(trim_unicode("\xC2\xA0x\xE3\x80\x80"), "x"); // no-break space, ideographic space
    EXPECT_EQ(trim_unicode("\xE2\x80\x83"), "");
    // An invalid byte is not white space, so trimming stops at it and keeps it.
    EXPECT_EQ(trim_unicode("x\xFF "), "x\xFF"); // invalid bytes are kept
    // ASCII trimming leaves the no-break space, which is not ASCII.
    EXPECT_EQ(trim_ascii("\xC2\xA0x "), "\xC2\xA0x");
}

// Only the letters A to Z fold, so accented letters in either case compare as different.
TEST(CaseFolding, AsciiOnly) {
    EXPECT_TRUE(eq_ignore_case("Inch", "INCH"));
    EXPECT_FALSE(eq_ignore_case("inch", "inches"));
    EXPECT_FALSE(eq_ignore_case("\xC3\x89", "\xC3\xA9")); // É vs é
    // Bytes outside ASCII pass through lowering unchanged.
    EXPECT_EQ(to_ascii_lower("ÄBC"), "Äbc");
    EXPECT_TRUE(starts_with_ignore_case("Steps/PCB", "steps/"));
    EXPECT_TRUE(ends_with_ignore_case("x.Z", ".z"));
}

// An odd value gives an error; an even one converts straight into a value result.
Result<int, std::string> half(int v) {
    if (v % 2) return err(std::string("odd"));
    return v / 2;
}

TEST(Result, CarriesValueOrError) {
    auto a = half(4);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, 2);
    auto b = half(3);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "odd");
    // A default Result<void, ...> holds success.
    Result<void, int> v;
    EXPECT_TRUE(v.ok());
    Result<void, int> e = err(7);
    EXPECT_EQ(e.error(), 7);
    // Value and error of one type stay apart.
    Result<std::string, std::string> s = err(std::string("x"));
    EXPECT_FALSE(s.ok());
}

} // namespace
} // namespace tarvek
