/*
 * Reads the number grammars of ODB++ text: decimal floats with an optional exponent, symbol-name
 * numbers and range-checked integers. Float readers first check the text with scan_decimal, one
 * pass that records the sign, a written '+' and an exponent, and only then convert it through
 * convert_checked, which calls fast_float and turns range errors into infinity or zero.
 * read_odb_number first tries odb_number_fast, which divides a short plain decimal by an exact
 * power of ten, and otherwise falls back to the scan and fast_float. parse_odb_number adds a
 * warning for the exponent form. Integer readers remove the sign themselves and give parse_decimal
 * the type's maximum as its bound.
 */
#include "odb/text/numbers.h"

#include <cmath>
#include <limits>
#include <system_error>

#include <fast_float/fast_float.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Shape of a decimal text "[+-] (d+ | d+.d* | .d+) ([eE][+-]?d+)?" as found by one scan.
struct DecimalShape {
    bool ok = false;
    bool negative = false;
    bool plus = false;     // written with a leading '+'
    bool exponent = false; // has an exponent part
    std::size_t body = 0;  // position after the sign
};

// The scan takes an optional sign, then integer digits, then an optional point with fraction
// digits. It looks for an exponent only once at least one digit has been seen. For example "5."
// and ".5" pass, while ".", "1e" and "1.5x" fail.
DecimalShape scan_decimal(std::string_view t) {
    DecimalShape s;
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        s.negative = t[i] == '-';
        s.plus = t[i] == '+';
        ++i;
    }
    s.body = i;
    std::size_t digits = 0;
    while (i < n && is_digit(t[i]))
        ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && is_digit(t[i]))
            ++i, ++digits;
    }
    // An empty text, a lone sign or a lone point returns here with ok still false.
    if (digits == 0) return s;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(t[i]))
            ++i, ++exp_digits;
        // "1e" and "1e+" have no exponent digits and are rejected.
        if (exp_digits == 0) return s;
        s.exponent = true;
    }
    // Anything left over fails, trailing white space included, so callers that allow blanks must
    // trim first.
    s.ok = i == n;
    return s;
}

// fast_float on a text whose grammar was checked; the '+' it does not take is left out. The result may
// be infinite (overflow) or zero (underflow).
double convert_checked(std::string_view t, const DecimalShape& s) {
    const char* first = t.data() + (s.plus ? 1 : 0);
    const char* last = t.data() + t.size();
    double v = 0.0;
    auto r = fast_float::from_chars(first, last, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Newer releases flag range errors instead of returning the rounded infinity or zero.
        bool tiny = false;
        // The checked grammar allows only one 'e', so tiny is read from the character after it.
        // For example "1e-400" becomes 0.0, while "1e400" or a 400-digit integer becomes infinity.
        // The sign is then taken from the scan.
        for (const char* p = first; p != last; ++p)
            if (*p == 'e' || *p == 'E') tiny = p + 1 != last && p[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (s.negative) v = -v;
    }
    return v;
}

// Case-insensitive ASCII comparison against a lower-case word.
bool is_word(std::string_view t, std::string_view lower_word) {
    return eq_ignore_case(t, lower_word);
}

// Sign handling is left to the callers; parse_decimal gets U's maximum as its bound, and its
// result is narrowed to U.
template <class U> std::optional<U> parse_unsigned_digits(std::string_view t) {
    const auto v = parse_decimal(t, std::numeric_limits<U>::max());
    if (!v) return std::nullopt;
    return U(*v);
}

template <class U> std::optional<U> parse_unsigned(std::string_view t) {
    // Only '+' is removed, so "-5" reaches parse_decimal with its '-' still in place.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    return parse_unsigned_digits<U>(t);
}

template <class S> std::optional<S> parse_signed(std::string_view t) {
    using U = std::make_unsigned_t<S>;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    auto m = parse_unsigned_digits<U>(t);
    if (!m) return std::nullopt;
    // For int32 the positive limit is 2147483647 and the negative limit is 2147483648. So
    // "-2147483648" is accepted and "-2147483649" gives no value.
    const U limit = negative ? U(std::numeric_limits<S>::max()) + 1u : U(std::numeric_limits<S>::max());
    if (*m > limit) return std::nullopt;
    if (negative) return S(U(0) - *m); // two's complement: -limit wraps onto the minimum
    return S(*m);
}

// Sink is either Diagnostics or FindingSink. The warning text is built only for exponent forms,
// and a FindingSink stores it only when accepts agrees for this code, file and level.
template <class Sink>
std::optional<double> parse_odb_number_impl(std::string_view text, std::string_view file, std::uint32_t line,
                                            Sink& findings) {
    auto r = read_odb_number(text);
    if (!r) return std::nullopt;
    if (r->exponent) {
        std::string message = "The number ";
        // The text is trimmed here too, so the message shows the field without the blanks around
        // it.
        message += quote_text(trim_space(text));
        message += " is in scientific notation, which ODB++ does not allow; it was read anyway";
        if constexpr (std::is_same_v<Sink, FindingSink>) {
            if (findings.accepts("lex.exponent", file, DiagnosticLevel::Warning))
                findings.list().push_back(Diagnostic::make(DiagnosticLevel::Warning, "lex.exponent", file,
                                                           line, std::move(message)));
        } else {
            push_warning(findings, "lex.exponent", file, line, std::move(message));
        }
    }
    return r->value;
}

} // namespace

// Example: "-12.50" has the integer digits 12, then the mantissa 1250 with frac 2, giving 1250 /
// 100 = 12.5, which is then negated. Any 'e', blank or second point leaves p short of end, so
// those texts go to the general path.
std::optional<double> odb_number_fast(std::string_view t) {
    const char* p = t.data();
    const char* const end = p + t.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The length counts the point as well, so at most 17 digits are read, and the mantissa stays
    // below 10^17 with no 64-bit overflow.
    if (end - p == 0 || end - p > 17) return std::nullopt;
    // At most 17 digits: the integer of all digits fits 64 bits, and its own digit count is the number
    // of significant digits (leading zeros vanish in it).
    std::uint64_t mantissa = 0;
    const char* digits = p;
    while (p != end && is_digit(*p))
        mantissa = mantissa * 10 + unsigned(*p++ - '0');
    std::size_t count = std::size_t(p - digits);
    std::size_t frac = 0;
    if (p != end && *p == '.') {
        const char* f = ++p;
        while (p != end && is_digit(*p))
            mantissa = mantissa * 10 + unsigned(*p++ - '0');
        frac = std::size_t(p - f);
        count += frac;
    }
    if (p != end || count == 0) return std::nullopt;
    // Mantissas below 10^15 are also below 2^53, so double(mantissa) is exact.
    if (mantissa >= 1'000'000'000'000'000ull) return std::nullopt; // more than 15 significant digits
    // Both operands are exact, so the one division rounds correctly (frac <= 16 < 23 here).
    const double v = double(mantissa) / kPow10[frac];
    return negative ? -v : v;
}

// Works like read_odb_number's fallback, but without trimming and without the exponent flag. An
// underflow still gives 0.
std::optional<double> odb_number_general(std::string_view t) {
    const DecimalShape s = scan_decimal(t);
    if (!s.ok) return std::nullopt;
    const double v = convert_checked(t, s);
    if (std::isinf(v)) return std::nullopt;
    return v;
}

// The exponent flag can only come from the fallback, since the fast path rejects any 'e'. For
// example "1E3" fails the fast path and reads as 1000 with exponent true. The words inf and nan
// fail the scan.
std::optional<OdbNumber> read_odb_number(std::string_view text) {
    const std::string_view t = trim_space(text);
    if (auto v = odb_number_fast(t)) return OdbNumber{*v, false};
    const DecimalShape s = scan_decimal(t);
    if (!s.ok) return std::nullopt;
    const double v = convert_checked(t, s);
    if (std::isinf(v)) return std::nullopt;
    return OdbNumber{v, s.exponent};
}

std::optional<double> parse_odb_number(std::string_view text, std::string_view file, std::uint32_t line,
                                       Diagnostics& findings) {
    return parse_odb_number_impl(text, file, line, findings);
}

std::optional<double> parse_odb_number(std::string_view text, std::string_view file, std::uint32_t line,
                                       FindingSink& findings) {
    return parse_odb_number_impl(text, file, line, findings);
}

// No trimming: " 1" fails. The words are compared after the sign is removed, so "-INF" gives
// negative infinity, while "+nan" and "-nan" both give the same quiet NaN. Overflow is returned as
// infinity, not rejected.
std::optional<double> parse_general_float(std::string_view t) {
    std::string_view word = t;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (is_word(word, "inf") || is_word(word, "infinity")) {
        const double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (is_word(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // The scan and the conversion see the whole text, sign included; convert_checked skips a '+'.
    const DecimalShape s = scan_decimal(t);
    if (!s.ok) return std::nullopt;
    return convert_checked(t, s);
}

// Rejects infinity, whether it came from a word or an overflow, and NaN.
std::optional<double> parse_finite_float(std::string_view text) {
    auto v = parse_general_float(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The '+' test comes first because odb_number_fast would accept a '+'. The exponent test keeps
// exponent forms out of the general conversion. Only an overflowing digit string, such as a
// 400-digit integer, reaches the finiteness check.
std::optional<double> parse_symbol_number(std::string_view t) {
    if (t.empty() || t[0] == '+') return std::nullopt;
    const DecimalShape s = scan_decimal(t);
    if (!s.ok || s.exponent) return std::nullopt;
    if (auto v = odb_number_fast(t)) return v;
    const double v = convert_checked(t, s);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> parse_uint32(std::string_view text) {
    return parse_unsigned<std::uint32_t>(text);
}
std::optional<std::uint64_t> parse_uint64(std::string_view text) {
    return parse_unsigned<std::uint64_t>(text);
}
// "-0" and "+0" both give 0; a lone sign or an empty text gives no value.
std::optional<std::int32_t> parse_int32(std::string_view text) {
    return parse_signed<std::int32_t>(text);
}
std::optional<std::int64_t> parse_int64(std::string_view text) {
    return parse_signed<std::int64_t>(text);
}

} // namespace tarvek::odb
