/*
 * Checks the numeric helpers from board/numeric.h with table-driven cases and one randomized
 * sweep. Conversions from double to integers must round as named (round_i64 takes halves away from
 * zero), map NaN to 0 and saturate at the target type's limits instead of wrapping. Integer
 * arithmetic is checked for saturating and optional-returning overflow, floor division, exact wide
 * cross products, and a total order that gives every double, signed zeros and NaNs included, a
 * fixed place. The tests share no state and need no call order.
 */
#include "board/numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

// Negating this quiet NaN gives a NaN with the sign bit set, which the round and sort tests treat
// as a separate case.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumericRound, HalvesAwayFromZeroSaturatingAndNaN) {
    struct Case {
        double in;
        std::int64_t out;
    };
    // The rows near ±2^63 pin the boundary: 2^63 itself does not fit in int64 and saturates, while
    // -2^63 converts exactly to kI64Min.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.49999999999999994, 0}, // the largest double below 0.5: floor(x + 0.5) would give 1
        {0.5, 1},
        {-0.5, -1},
        {1.5, 2},
        {2.5, 3},
        {-2.5, -3},
        {-1.4, -1},
        {4503599627370497.0, 4503599627370497}, // 2^52 + 1: already integral
        {kNaN, 0},
        {-kNaN, 0},
        {kInf, kI64Max},
        {-kInf, kI64Min},
        {1e30, kI64Max},
        {-1e30, kI64Min},
        {kTwo63, kI64Max},                                  // exactly 2^63
        {-kTwo63, kI64Min},                                 // exactly -2^63 fits
        {std::nextafter(kTwo63, 0.0), 9223372036854774784}, // largest double below 2^63
        {std::nextafter(-kTwo63, 0.0), -9223372036854774784},
        {std::nextafter(-kTwo63, -kInf), kI64Min},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_i64(c.in), c.out) << c.in;

    // Halves, their neighbours and plain values at every magnitude agree with std::round.
    std::mt19937_64 rng(5);
    // The fixed seed makes the sweep reproducible, so a failure shows the same values on every
    // run.
    for (int i = 0; i < 200'000; ++i) {
        // scale is 2^k for k in 0..65, so inputs reach past 2^64 and the saturating region is
        // covered too.
        const double scale = std::ldexp(1.0, int(rng() % 66));
        // floor(...) + 0.5 lands on a halfway point, e.g. scale 4 and draw -0.3 give floor(-1.2) +
        // 0.5 = -1.5; at large scales the + 0.5 is lost to rounding and base is already integral.
        const double base = std::floor(std::uniform_real_distribution<double>(-1, 1)(rng) * scale) + 0.5;
        // The neighbours just below and above a halfway value must round to the nearer integer,
        // not to the half's result.
        for (double v : {base, std::nextafter(base, -kInf), std::nextafter(base, kInf), base * 0.37}) {
            const double r = std::round(v);
            // std::round also takes halves away from zero; r >= 2^63 maps to kI64Max and r < -2^63
            // to kI64Min, so -2^63 itself stays exact, as in the table.
            const std::int64_t expected = r >= kTwo63 ? kI64Max : (r < -kTwo63 ? kI64Min : std::int64_t(r));
            ASSERT_EQ(round_i64(v), expected) << v;
        }
    }
}

TEST(NumericRound, FloorCeilTruncAndUnsigned) {
    EXPECT_EQ(floor_i64(-0.5), -1);
    EXPECT_EQ(floor_i64(2.999), 2);
    EXPECT_EQ(ceil_i64(-0.5), 0);
    EXPECT_EQ(ceil_i64(2.001), 3);
    EXPECT_EQ(trunc_i64(-2.7), -2);
    // Every conversion shares the NaN-to-0 and saturation rule, not only round_i64.
    for (auto f : {floor_i64, ceil_i64, trunc_i64}) {
        EXPECT_EQ(f(kNaN), 0);
        EXPECT_EQ(f(1e300), kI64Max);
        EXPECT_EQ(f(-1e300), kI64Min);
    }
    // Negative inputs clamp to 0, 2^63 fits in uint64 exactly, and 2^64 saturates to the maximum.
    EXPECT_EQ(ceil_u64(kNaN), 0u);
    EXPECT_EQ(ceil_u64(-5.0), 0u);
    EXPECT_EQ(ceil_u64(0.1), 1u);
    EXPECT_EQ(ceil_u64(kTwo64), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ceil_u64(kTwo63), 9223372036854775808u);
    EXPECT_EQ(round_u32(2.5), 3u);
    EXPECT_EQ(round_u32(-2.5), 0u);
    EXPECT_EQ(round_u32(kNaN), 0u);
    EXPECT_EQ(round_u32(5e9), 4294967295u);
    EXPECT_EQ(saturate_i64(Int128(kI64Max) + 1), kI64Max);
    EXPECT_EQ(saturate_i64(Int128(kI64Min) - 1), kI64Min);
    EXPECT_EQ(saturate_i64(-42), -42);
}

TEST(NumericArith, SaturatingAndChecked) {
    EXPECT_EQ(sat_add(kI64Max, 1), kI64Max);
    EXPECT_EQ(sat_add(kI64Min, -1), kI64Min);
    // kI64Max + kI64Min is exactly -1, so a sum that fits is returned unchanged even from extreme
    // operands.
    EXPECT_EQ(sat_add(kI64Max, kI64Min), -1);
    EXPECT_EQ(sat_sub(kI64Min, 1), kI64Min);
    // 0 - kI64Min would be 2^63, one past the maximum, so it saturates.
    EXPECT_EQ(sat_sub(0, kI64Min), kI64Max);
    EXPECT_EQ(sat_sub(-1, kI64Min), kI64Max);
    EXPECT_EQ(sat_mul(kI64Max, 2), kI64Max);
    EXPECT_EQ(sat_mul(kI64Min, -1), kI64Max);
    EXPECT_EQ(sat_mul(kI64Min, 2), kI64Min);
    EXPECT_EQ(sat_mul(-3, 4), -12);
    EXPECT_EQ(sat_neg(kI64Min), kI64Max);
    EXPECT_EQ(sat_abs(kI64Min), kI64Max);
    EXPECT_EQ(sat_abs(-5), 5);
    EXPECT_EQ(sat_add_u64(~0ull, 1), ~0ull);
    EXPECT_EQ(sat_mul_u64(1ull << 40, 1ull << 40), ~0ull);

    // The checked forms return std::nullopt on overflow instead of clamping.
    EXPECT_EQ(checked_add(kI64Max, 1), std::nullopt);
    EXPECT_EQ(checked_add(kI64Max, -1), kI64Max - 1);
    EXPECT_EQ(checked_sub(kI64Max, -1), std::nullopt);
    EXPECT_EQ(checked_sub(kI64Min, kI64Min), 0);
    EXPECT_EQ(checked_mul(kI64Min, -1), std::nullopt);
    // 3037000499 is the largest integer whose square still fits in int64.
    EXPECT_EQ(checked_mul(3037000499, 3037000499), 9223372030926249001);

    // The distance between the limits is 2^64 - 1, which fits only in an unsigned 64-bit result.
    EXPECT_EQ(abs_diff(kI64Max, kI64Min), ~0ull);
    EXPECT_EQ(abs_diff(kI64Min, kI64Max), ~0ull);
    EXPECT_EQ(abs_diff(-3, 4), 7u);
    // kI64Min - kI64Max is -(2^64 - 1), which a double rounds to -2^64.
    EXPECT_EQ(diff_f(kI64Min, kI64Max), -kTwo64);
    EXPECT_EQ(diff_f(10, 3), 7.0);
}

TEST(NumericArith, FloorDivisionAndModulo) {
    struct Case {
        std::int64_t a, b, q, r;
    };
    // Quotients round toward negative infinity and remainders take the divisor's sign, so a == q*b
    // + r: -7 / 2 gives q = -4, r = 1. A zero divisor yields 0 and 0, and kI64Min / -1 saturates
    // to kI64Max.
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -4, 1},
        {7, -2, -4, -1},
        {-7, -2, 3, -1},
        {-8, 2, -4, 0},
        {0, 5, 0, 0},
        {-1, 1000, -1, 999},
        {5, 0, 0, 0},
        {kI64Min, -1, kI64Max, 0},
        {kI64Min, 2, kI64Min / 2, 0},
        {kI64Max, kI64Min, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floor_div(c.a, c.b), c.q) << c.a << " / " << c.b;
        EXPECT_EQ(floor_mod(c.a, c.b), c.r) << c.a << " % " << c.b;
    }
}

TEST(NumericWide, CrossSignIsExactAtTheLimits) {
    // The sign is that of the cross product of (b - a) and (c - a) for points given as x, y pairs;
    // here 1*1 - 0*0 = 1.
    EXPECT_EQ(cross_sign(0, 0, 1, 0, 0, 1), 1);   // left turn
    EXPECT_EQ(cross_sign(0, 0, 1, 0, 0, -1), -1); // right turn
    EXPECT_EQ(cross_sign(0, 0, 1, 0, 2, 0), 0);   // collinear
    // Differences of 2^64 - 1: a 64-bit product would overflow, a double product would round.
    EXPECT_EQ(cross_sign(kI64Min, kI64Min, kI64Max, kI64Min, kI64Min, kI64Max), 1);
    EXPECT_EQ(cross_sign(kI64Min, kI64Min, kI64Max, kI64Max, kI64Max, kI64Max - 1), -1);
    EXPECT_EQ(cross_sign(kI64Min, kI64Min, kI64Max, kI64Max, kI64Max - 1, kI64Max), 1);
    EXPECT_EQ(cross_sign(kI64Min, kI64Min, kI64Max, kI64Max, 0, 0), 0);
    // A difference of 1 between two products near 2^126 that doubles cannot tell apart.
    const std::int64_t big = std::int64_t(1) << 62;
    // (2^62 + 1)(2^62 - 1) - 2^62 * 2^62 = -1.
    EXPECT_EQ(cross_sign(0, 0, big + 1, big, big, big - 1), -1);
    // kI64Max squared is about 2^126 and must stay positive in the wide product rather than wrap.
    EXPECT_EQ(mul_wide(kI64Max, kI64Max) > 0, true);
}

TEST(NumericTotalOrder, SortsEveryDouble) {
    // Both zeros, both NaN signs, both infinities and the smallest subnormals give every class of
    // double a place.
    std::vector<double> v = {1.0, kNaN, -0.0, kInf, -kInf, 0.0, -1.0, -kNaN, 5e-324, -5e-324};
    std::sort(v.begin(), v.end(), total_less);
    EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
    EXPECT_EQ(v[1], -kInf);
    EXPECT_EQ(v[2], -1.0);
    EXPECT_EQ(v[3], -5e-324);
    EXPECT_TRUE(v[4] == 0.0 && std::signbit(v[4]));
    EXPECT_TRUE(v[5] == 0.0 && !std::signbit(v[5]));
    EXPECT_EQ(v[6], 5e-324);
    EXPECT_EQ(v[7], 1.0);
    EXPECT_EQ(v[8], kInf);
    EXPECT_TRUE(std::isnan(v[9]) && !std::signbit(v[9]));
    // Identical NaNs compare equal, while -0.0 orders before 0.0 although == treats them as equal.
    EXPECT_EQ(total_compare(kNaN, kNaN), 0);
    EXPECT_EQ(total_compare(-0.0, 0.0), -1);
    EXPECT_EQ(total_compare(2.0, 1.0), 1);
}

} // namespace
} // namespace tarvek::board
