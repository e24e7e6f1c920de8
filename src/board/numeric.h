#pragma once
// The numeric kernel of the board geometry: the one place where floats become integers and where
// integer arithmetic on coordinates may leave the 64-bit range. Everything in src/board (and the
// layers above it) converts and combines coordinates through these helpers, so that no input,
// however large or broken, reaches undefined behaviour.
//
// - Float to integer: round_i64 (halves away from zero), floor_i64, ceil_i64, trunc_i64 and the
//   unsigned ceil_u64 / round_u32 saturate at the limits of the target type; NaN gives 0.
// - Integer arithmetic: sat_* saturate at the signed 64-bit limits, checked_* return nothing on
//   overflow, floor_div / floor_mod round towards negative infinity.
// - Exact products: mul_wide and cross_wide give 128-bit results; saturate_i64 narrows them.
// - Doubles in a total order (NaN sorts after +infinity, -0 before +0): total_order_key, total_less,
//   total_compare.

#include <cstdint>
#include <limits>
#include <optional>

namespace tarvek::board {

using Int128 = __int128;

inline constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// 2^63 as a double: the first value that no longer fits a signed 64-bit integer.
inline constexpr double kTwo63 = 9223372036854775808.0;
inline constexpr double kTwo64 = 18446744073709551616.0;

// ---- float to integer ------------------------------------------------------------------------

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3), saturated to the signed 64-bit
// range; NaN gives 0. The rule for every float that becomes a coordinate or a width: inline, since
// every placed point goes through it.
inline std::int64_t round_i64(double v) {
    if (!(v > -kTwo63 && v < kTwo63)) return v != v ? 0 : (v > 0 ? kI64Max : kI64Min);
    // Truncation and the fraction left are exact in this range.
    const std::int64_t t = static_cast<std::int64_t>(v);
    const double f = v - static_cast<double>(t);
    return f >= 0.5 ? t + 1 : (f <= -0.5 ? t - 1 : t);
}
// Largest integer not above v / smallest not below v / v without its fraction; saturated, NaN 0.
std::int64_t floor_i64(double v);
std::int64_t ceil_i64(double v);
std::int64_t trunc_i64(double v);
// Smallest integer not below v, saturated to [0, 2^64 - 1]; NaN and negative values give 0.
std::uint64_t ceil_u64(double v);
// Nearest integer (halves away from zero), saturated to [0, 2^32 - 1]; NaN gives 0.
std::uint32_t round_u32(double v);
// A 128-bit value narrowed to the signed 64-bit range, saturating.
std::int64_t saturate_i64(Int128 v);

// ---- integer arithmetic ----------------------------------------------------------------------

std::int64_t sat_add(std::int64_t a, std::int64_t b);
std::int64_t sat_sub(std::int64_t a, std::int64_t b);
std::int64_t sat_mul(std::int64_t a, std::int64_t b);
std::int64_t sat_neg(std::int64_t a);
std::int64_t sat_abs(std::int64_t a);
std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b);
std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b);

// Nothing when the exact result does not fit.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b);

// |a - b| without overflow (the full difference of two coordinates fits in 64 unsigned bits).
std::uint64_t abs_diff(std::int64_t a, std::int64_t b);
// a - b as a double, exact up to double precision even when the integer difference overflows.
double diff_f(std::int64_t a, std::int64_t b);

// Quotient rounded towards negative infinity (cells, raster rows). A zero divisor gives 0; the one
// overflowing case (min / -1) saturates.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
// The remainder that goes with floor_div: same sign as b (0 for a zero divisor).
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// ---- exact products --------------------------------------------------------------------------

inline Int128 mul_wide(std::int64_t a, std::int64_t b) {
    return Int128(a) * Int128(b);
}
// (b - a) x (p - a), exact: the differences take 65 bits and their products 130 at worst, so the
// sum is kept in two halves compared by sign only. Returns -1, 0 or 1.
int cross_sign(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
               std::int64_t py);

// ---- total order on doubles ------------------------------------------------------------------

// A key whose signed integer order is the IEEE total order: -NaN < -inf < ... < -0 < +0 < ... <
// +inf < +NaN. Every NaN produced by arithmetic is ordered consistently; sort with total_less.
std::int64_t total_order_key(double v);
inline bool total_less(double a, double b) {
    return total_order_key(a) < total_order_key(b);
}
// -1, 0 or 1 in the total order (0 only for bit-identical values).
int total_compare(double a, double b);

} // namespace tarvek::board
