/*
 * Checks the numeric readers of the ODB++ text layer with GoogleTest. parse_odb_number is driven
 * through a table of accepted and rejected spellings, checking each value bit for bit and whether
 * exactly one lex.exponent warning lands in the Diagnostics it is given. odb_number_fast and
 * odb_number_general are compared on a million random decimals, so the fast path can be shown
 * never to change a result. Further tests pin the grammars of parse_general_float,
 * parse_finite_float, parse_netlist_width_word, parse_symbol_number and the integer readers. The
 * last test shows that exponent warnings sent through a FindingSink are capped per file and
 * followed by a summary.
 */
#include "odb/text/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

// Used in place of == so that a zero of the wrong sign counts as a mismatch, which == on doubles
// would miss.
std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// One table row: an empty value means the text must be rejected, and exponent_finding says whether
// one lex.exponent warning must be reported for it.
struct OdbCase {
    const char* text;
    std::optional<double> value;
    bool exponent_finding;
};

// Accepted: an optional sign, digits with an optional point on either side, surrounding
// whitespace, and an exponent that is read but warned about. Rejected: bare signs or points,
// separators, hex, special words, trailing letters, and exponents whose value overflows, while
// underflow reads as zero.
TEST(OdbNumber, Grammar) {
    const OdbCase cases[] = {
        {"0.5", 0.5, false},
        {".5", 0.5, false},
        {"5.", 5.0, false},
        {"+5", 5.0, false},
        {"-2.25", -2.25, false},
        {"+.5", 0.5, false},
        {"  12.5\t", 12.5, false},
        {"\xC2\xA0"
         "7\xE3\x80\x80",
         7.0, false}, // Unicode spaces are trimmed too
        {"1e3", 1000.0, true},
        {"1E+2", 100.0, true},
        {"-2.5e-1", -0.25, true},
        {"1e-400", 0.0, true},                // underflow reads as zero, still reported
        {"000000000000000001.5", 1.5, false}, // 18 leading zeros: general conversion
        {"12345678901234567", 12345678901234567.0, false},
        {".", std::nullopt, false},
        {"+", std::nullopt, false},
        {"-", std::nullopt, false},
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"1,5", std::nullopt, false},
        {"0x10", std::nullopt, false},
        {"1.2.3", std::nullopt, false},
        {"--1", std::nullopt, false},
        {"+-1", std::nullopt, false},
        {"1e", std::nullopt, false},
        {"1e+", std::nullopt, false},
        {"e5", std::nullopt, false},
        {".e5", std::nullopt, false},
        {"1 2", std::nullopt, false},
        {"inf", std::nullopt, false},
        {"-Infinity", std::nullopt, false},
        {"nan", std::nullopt, false},
        {"1e999", std::nullopt, false},
        {"1e400", std::nullopt, false},
        {"5d", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Diagnostics findings;
        const auto v = parse_odb_number(c.text, "steps/pcb/layers/top/features", 9, findings);
        // ASSERT ends this row when acceptance differs, so *c.value is never read while it is
        // empty.
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_EQ(bits(*v), bits(*c.value));
        }
        // Rejected texts give no finding even when they hold an exponent, as with 1e400, so every
        // rejected row expects a count of 0.
        ASSERT_EQ(findings.size(), c.exponent_finding ? 1u : 0u);
        if (c.exponent_finding) {
            EXPECT_EQ(findings[0].id, "lex.exponent");
            EXPECT_EQ(findings[0].level, DiagnosticLevel::Warning);
            EXPECT_EQ(findings[0].line, 9u);
            EXPECT_EQ(findings[0].file, "steps/pcb/layers/top/features");
        }
    }
}

// A minus on zero must survive as negative zero. Comparing with 0.0 alone cannot show that, hence
// the signbit check.
TEST(OdbNumber, NegativeZeroAndExponentMessage) {
    Diagnostics findings;
    auto z = parse_odb_number("-0", "f", 1, findings);
    ASSERT_TRUE(z);
    EXPECT_TRUE(std::signbit(*z));
    EXPECT_EQ(*z, 0.0);

    // The message quotes the trimmed text, so " 1e3 " appears as 1e3.
    auto v = parse_odb_number(" 1e3 ", "f", 4, findings);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 1000.0);
    // The negative-zero read added nothing, so the exponent warning is the only entry.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message,
              "The number \"1e3\" is in scientific notation, which ODB++ does not allow; it was read anyway");
}

// The fast path answers only for plain decimals within its limits. It allows at most 15
// significant digits: leading zeros do not count, but zeros after a nonzero digit do. An
// 18-character text is declined even with one significant digit, and exponents and empty text are
// declined too.
TEST(OdbNumber, FastPathEligibility) {
    EXPECT_TRUE(odb_number_fast("0.1"));
    EXPECT_TRUE(odb_number_fast("-123456789012345"));    // 15 significant digits
    EXPECT_FALSE(odb_number_fast("1234567890123456"));   // 16
    EXPECT_TRUE(odb_number_fast("0.000000000000001"));   // leading zeros after the point do not count
    EXPECT_TRUE(odb_number_fast("1.00000000000000"));    // zeros after a digit count: 15
    EXPECT_FALSE(odb_number_fast("1.000000000000000"));  // 16
    EXPECT_FALSE(odb_number_fast("0.0000000000000001")); // 18 characters

    EXPECT_FALSE(odb_number_fast("."));
    EXPECT_FALSE(odb_number_fast("1e3"));
    EXPECT_FALSE(odb_number_fast(""));
    // When the fast path answers, it must match both the general path and the compiler's own
    // reading of the literal 0.1, bit for bit.
    EXPECT_EQ(bits(*odb_number_fast("0.1")), bits(*odb_number_general("0.1")));
    EXPECT_EQ(bits(*odb_number_fast("0.1")), bits(0.1));
}

// A random decimal of the shapes features files hold: sign, 0-17 integer digits, optional point and
// fraction, lengths around the fast path's limits.
std::string random_decimal(std::mt19937_64& rng) {
    // sign values 0 and 3 both leave the number unsigned, so about half of the strings have no
    // sign. len and frac_len give 0-12 digits each, and zeros gives 0-6 padding zeros.
    std::uniform_int_distribution<int> digit(0, 9), sign(0, 3), len(0, 12), frac_len(0, 12), zeros(0, 6);
    std::string s;
    const int sg = sign(rng);
    if (sg == 1) s += '-';
    if (sg == 2) s += '+';
    const int il = len(rng);
    for (int i = 0; i < il; ++i)
        s += char('0' + digit(rng));
    const int fl = frac_len(rng);
    // A point is written whenever there is a fraction, and also when there are no integer digits,
    // so the result is never empty or a bare sign.
    if (fl > 0 || il == 0) {
        s += '.';
        // zeros is drawn twice. The first draw only gates the padding (values 0, 3 and 6, so three
        // times in seven); the second sets how many zeros, from 0 to 6.
        const int z = zeros(rng) % 3 == 0 ? zeros(rng) : 0; // leading zeros after the point sometimes
        for (int i = 0; i < z; ++i)
            s += '0';
        // With no integer digits at least one fraction digit is written, so il=0 and fl=0 give
        // ".d" rather than a lone point, which no reader accepts.
        for (int i = 0; i < std::max(fl, il == 0 ? 1 : 0); ++i)
            s += char('0' + digit(rng));
    }
    return s;
}

TEST(OdbNumber, FastAndGeneralPathsAgreeBitForBit) {
    // A fixed seed makes the million strings the same on every run, so a failing string can be
    // reproduced.
    std::mt19937_64 rng(20240611);
    int fast = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::string s = random_decimal(rng);
        const auto g = odb_number_general(s);
        // Every generated shape is valid, so the general path must accept it; only the fast path
        // may decline.
        ASSERT_TRUE(g) << s;
        const auto f = odb_number_fast(s);
        if (!f) continue;
        ++fast;
        ASSERT_EQ(bits(*f), bits(*g)) << s;
    }
    // Most of the shapes are within the fast path's limits; the test must exercise it.
    EXPECT_GT(fast, 500'000);
}

// Reads the whole text with no trimming: a sign, a decimal with an optional exponent, and the
// words inf, infinity and nan in any case. Overflow gives a signed infinity and underflow gives
// zero. Hex floats, a d exponent and partial or extended words are rejected.
TEST(GeneralFloat, Grammar) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(parse_general_float("1.5"), 1.5);
    EXPECT_EQ(parse_general_float("+1.5"), 1.5);
    EXPECT_EQ(parse_general_float("-.5e1"), -5.0);
    EXPECT_EQ(parse_general_float("5."), 5.0);
    EXPECT_EQ(parse_general_float("1e400"), inf);
    EXPECT_EQ(parse_general_float("-1e400"), -inf);
    EXPECT_EQ(parse_general_float("1e-400"), 0.0);
    EXPECT_EQ(parse_general_float("inf"), inf);
    EXPECT_EQ(parse_general_float("-Infinity"), -inf);
    EXPECT_EQ(parse_general_float("+INF"), inf);
    EXPECT_TRUE(std::isnan(*parse_general_float("NaN")));
    for (const char* bad :
         {"", ".", "+", "1e", "infin", "nanx", " 1", "1 ", "0x1p3", "1,5", "e3", "1.2.3", "1d"})
        EXPECT_FALSE(parse_general_float(bad)) << bad;

    // Only finite results are accepted: infinity and NaN are rejected whether spelled out or
    // produced by overflow.
    EXPECT_EQ(parse_finite_float("1e30"), 1e30);
    EXPECT_FALSE(parse_finite_float("inf"));
    EXPECT_FALSE(parse_finite_float("nan"));
    EXPECT_FALSE(parse_finite_float("1e400"));

    // Unlike parse_finite_float, the width word infinity is accepted as an infinite width, while a
    // lone e is still rejected.
    EXPECT_EQ(parse_netlist_width_word("0.012"), 0.012);
    EXPECT_EQ(parse_netlist_width_word("infinity"), inf);
    EXPECT_FALSE(parse_netlist_width_word("e"));
}

// Symbol numbers are stricter than ODB numbers: only a leading minus, and no plus, exponent,
// special word or whitespace. Long zero runs still read, but 400 nines overflow and are rejected.
TEST(SymbolNumber, Grammar) {
    EXPECT_EQ(parse_symbol_number("10"), 10.0);
    EXPECT_EQ(parse_symbol_number(".5"), 0.5);
    EXPECT_EQ(parse_symbol_number("5."), 5.0);
    EXPECT_EQ(parse_symbol_number("-1"), -1.0);
    EXPECT_EQ(parse_symbol_number("-0.25"), -0.25);
    EXPECT_EQ(parse_symbol_number("0000000000000000000012.5"), 12.5);
    for (const char* bad : {"", "-", ".", "-.", "+1", "1e3", "1-2", "--1", "1.2.3", "inf", "nan", " 1", "1x"})
        EXPECT_FALSE(parse_symbol_number(bad)) << bad;
    EXPECT_FALSE(parse_symbol_number(std::string(400, '9'))); // not finite
}

// Unsigned readers take an optional plus but no minus, even on zero; signed readers take one sign
// of either kind. Each reader rejects values one past its type's range at either end, as well as
// whitespace, fractions and exponents.
TEST(Integers, Ranges) {
    EXPECT_EQ(parse_uint32("0"), 0u);
    EXPECT_EQ(parse_uint32("+7"), 7u);
    EXPECT_EQ(parse_uint32("007"), 7u);
    EXPECT_EQ(parse_uint32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_uint64("18446744073709551615"), UINT64_MAX);
    for (const char* bad :
         {"", "+", "-", "-1", "-0", "4294967296", "99999999999", " 1", "1 ", "1a", "++1", "1.0"})
        EXPECT_FALSE(parse_uint32(bad)) << bad;
    EXPECT_FALSE(parse_uint64("18446744073709551616"));
    EXPECT_FALSE(parse_uint64("+-1"));

    EXPECT_EQ(parse_int32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_int32("+2147483647"), INT32_MAX);
    EXPECT_EQ(parse_int32("-0"), 0);
    EXPECT_FALSE(parse_int32("2147483648"));
    EXPECT_FALSE(parse_int32("-2147483649"));
    EXPECT_EQ(parse_int64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_int64("9223372036854775807"), INT64_MAX);
    for (const char* bad :
         {"", "+", "-", "+-1", "-+1", "9223372036854775808", "-9223372036854775809", "1e3", "1.0"})
        EXPECT_FALSE(parse_int64(bad)) << bad;
}

// File a gets 10,005 warnings. The first 10,000 are kept, b's single warning follows, and a's
// summary counting the 5 dropped ones comes last, giving 10,002 in all. The findings are read only
// after the sink's scope has closed.
TEST(OdbNumber, ExponentFindingsAreBoundedPerFile) {
    Diagnostics findings;
    {
        FindingSink sink(findings);
        for (int i = 0; i < 10'005; ++i)
            ASSERT_TRUE(parse_odb_number("1e1", "a/features", i + 1, sink));
        ASSERT_TRUE(parse_odb_number("2e1", "b/features", 1, sink));
    }
    ASSERT_EQ(findings.size(), 10'002u);
    EXPECT_EQ(findings[9'999].line, 10'000u);
    EXPECT_EQ(findings[10'000].file, "b/features");
    const Diagnostic& summary = findings.back();
    EXPECT_EQ(summary.id, "lex.exponent");
    EXPECT_EQ(summary.file, "a/features");
    EXPECT_EQ(summary.level, DiagnosticLevel::Warning);
    // The summary stands for many lines, so it carries no line number.
    EXPECT_FALSE(summary.line);
    EXPECT_EQ(summary.message, "\xE2\x80\xA6"
                               "and 5 more messages like this in this file");
}

} // namespace
} // namespace tarvek::odb
