/*
 * Turns doubles into integers that saturate at the target limits, does saturating, checked and
 * floor-rounding arithmetic on signed 64-bit values, and orders doubles totally. floor_i64,
 * ceil_i64 and trunc_i64 round with the standard library and then narrow through integral_to_i64.
 * sat_mul narrows the exact 128-bit mul_wide product through saturate_i64. cross_sign builds each
 * coordinate difference with wide_diff as a magnitude and a sign. The functions keep no state, so
 * they can be called in any order.
 */
#include "board/numeric.h"

#include <bit>
#include <cmath>

namespace tarvek::board {

namespace {

using UInt128 = unsigned __int128;

// v already integral (or infinite); saturate into the signed 64-bit range.
std::int64_t integral_to_i64(double v) {
    // Comparing against kTwo63 works because 2^63 is exact as a double while kI64Max is not, and
    // casting any value outside the range would be undefined.
    if (std::isnan(v)) return 0;
    if (v >= kTwo63) return kI64Max;
    if (v <= -kTwo63) return kI64Min;
    return static_cast<std::int64_t>(v);
}

// Magnitude and sign of a signed 65-bit difference b - a.
struct Wide {
    UInt128 mag;
    bool neg;
};

Wide wide_diff(std::int64_t b, std::int64_t a) {
    // Int128 holds any such difference exactly; kI64Max - kI64Min gives 2^64 - 1, which is the
    // largest magnitude.
    Int128 d = Int128(b) - Int128(a);
    return d < 0 ? Wide{UInt128(-d), true} : Wide{UInt128(d), false};
}

} // namespace

std::int64_t floor_i64(double v) {
    return integral_to_i64(std::floor(v));
}
std::int64_t ceil_i64(double v) {
    return integral_to_i64(std::ceil(v));
}
std::int64_t trunc_i64(double v) {
    return integral_to_i64(std::trunc(v));
}

std::uint64_t ceil_u64(double v) {
    // The negated comparison also sends NaN here, since every comparison with NaN is false.
    if (!(v > 0.0)) return 0; // NaN, zero and negatives
    double c = std::ceil(v);
    if (c >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

std::uint32_t round_u32(double v) {
    if (!(v > 0.0)) return 0;
    double r = std::round(v);
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

std::int64_t saturate_i64(Int128 v) {
    if (v > Int128(kI64Max)) return kI64Max;
    if (v < Int128(kI64Min)) return kI64Min;
    return static_cast<std::int64_t>(v);
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Addition overflows only when both operands share a sign, so the sign of b gives the
    // direction.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
    return r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // a - b can overflow upwards only when b is negative.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI64Max : kI64Min;
    return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    return saturate_i64(mul_wide(a, b));
}

std::int64_t sat_neg(std::int64_t a) {
    return a == kI64Min ? kI64Max : -a;
}
std::int64_t sat_abs(std::int64_t a) {
    return a < 0 ? sat_neg(a) : a;
}

std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
    return r;
}

std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
    return r;
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::uint64_t abs_diff(std::int64_t a, std::int64_t b) {
    // Unsigned wrap-around is defined; the true difference is below 2^64.
    std::uint64_t ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    // For a = kI64Max and b = kI64Min, ua - ub wraps to 2^64 - 1, which is the exact distance.
    return a >= b ? ua - ub : ub - ua;
}

double diff_f(std::int64_t a, std::int64_t b) {
    double m = static_cast<double>(abs_diff(a, b));
    return a >= b ? m : -m;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    if (a == kI64Min && b == -1) return kI64Max;
    std::int64_t q = a / b;
    // Example: -7 / 2 truncates to -3, leaving a nonzero remainder with mixed signs, so the result
    // is -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    // A divisor of -1 always leaves remainder 0, and returning early avoids evaluating kI64Min %
    // -1, which is undefined.
    if (b == 0 || b == -1) return 0;
    std::int64_t r = a % b;
    // Example: -7 % 2 is -1, whose sign differs from b, so adding 2 gives 1, which matches
    // floor_div's -4.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

int cross_sign(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
               std::int64_t py) {
    // (bx - ax)(py - ay) - (by - ay)(px - ax): each factor below 2^64 in magnitude, so each product
    // fits an unsigned 128-bit magnitude; compare the two signed products.
    Wide dx1 = wide_diff(bx, ax), dy2 = wide_diff(py, ay);
    Wide dy1 = wide_diff(by, ay), dx2 = wide_diff(px, ax);
    // Each magnitude is at most 2^64 - 1, so each product stays below 2^128 and cannot wrap.
    UInt128 m1 = dx1.mag * dy2.mag, m2 = dy1.mag * dx2.mag;
    bool n1 = m1 != 0 && (dx1.neg != dy2.neg);
    bool n2 = m2 != 0 && (dy1.neg != dx2.neg);
    // sign of p1 - p2
    if (n1 != n2) return n1 ? -1 : 1; // one negative, the other not: their difference has p1's side
    if (m1 == m2) return 0;
    bool p1_larger_mag = m1 > m2;
    // When both products are non-negative, the larger magnitude wins. When both are negative, a
    // larger m1 means p1 is further below p2.
    if (!n1) return p1_larger_mag ? 1 : -1;
    return p1_larger_mag ? -1 : 1;
}

std::int64_t total_order_key(double v) {
    // Example: -0.0 has only its sign bit set, so its key is kI64Min ^ kI64Max = -1, just below
    // the key 0 of +0.0.
    auto bits = std::bit_cast<std::int64_t>(v);
    // Negative values: flip all bits but the sign so that larger magnitudes order first.
    return bits < 0 ? bits ^ kI64Max : bits;
}

int total_compare(double a, double b) {
    std::int64_t ka = total_order_key(a), kb = total_order_key(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

} // namespace tarvek::board
