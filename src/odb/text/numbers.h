#pragma once
// Every number grammar of the ODB++ text files, in one place. Each function checks the grammar itself
// and only then converts (fast_float, correctly rounded), so no reader depends on what a library
// happens to accept (inf, nan, a leading '+', hexadecimal). Nothing here depends on the locale.
//
// | grammar             | function                 | accepts                                              |
// |---------------------|--------------------------|------------------------------------------------------|
// | ODB++ number        | parse_odb_number         | trimmed; [+-] (d+ | d+.d* | .d+) ([eE][+-]?d+)?;     |
// |                     |                          | exponent form read with a `lex.exponent` Warning;    |
// |                     |                          | overflow to infinity is no number, underflow is 0    |
// | general float       | parse_general_float      | [+-] (d+ | d+.d* | .d+) ([eE][+-]?d+)? or [+-] inf,   |
// |                     |                          | infinity, nan in any case; overflow gives infinity   |
// | finite float        | parse_finite_float       | the general float when finite                        |
// | netlist width word  | parse_netlist_width_word | the general float (infinity and nan included)        |
// | symbol number       | parse_symbol_number      | -? (d+ | d+.d* | .d+), finite; no '+', no exponent   |
// | unsigned integer    | parse_uint32/64          | +? d+ within range                                   |
// | signed integer      | parse_int32/64           | [+-]? d+ within range                                |
//
// Only parse_odb_number trims (Unicode white space); every other grammar reads the text as given.

#include <cstdint>
#include <optional>
#include <string_view>

#include "odb/diagnostic.h"

namespace tarvek::odb {

class FindingSink;

// ---- ODB++ numbers ----------------------------------------------------------------------------

// The reading of an ODB++ number text without findings.
struct OdbNumber {
    double value = 0.0;
    bool exponent = false; // read by the general conversion from a text with 'e' or 'E'
};

// Trims, checks the ODB++ grammar and converts (fast path first). No value for another form, for a
// magnitude that overflows to infinity, and for the words inf and nan.
std::optional<OdbNumber> read_odb_number(std::string_view text);

// The fast conversion alone, on an already trimmed text: a value only for texts it is made for
// ([+-] then 1 to 17 characters of digits with at most one '.', not '.' alone, at most 15
// significant digits, at most 22 digits after the point). Exposed for tests and benchmarks.
std::optional<double> odb_number_fast(std::string_view trimmed);
// The general conversion alone, on an already trimmed text: grammar check, then fast_float.
// Gives the same bits as odb_number_fast wherever that gives a value.
std::optional<double> odb_number_general(std::string_view trimmed);

// read_odb_number, appending the Warning `lex.exponent` "The number {} is in scientific notation,
// which ODB++ does not allow; it was read anyway" when the text was in exponent form.
std::optional<double> parse_odb_number(std::string_view text, std::string_view file, std::uint32_t line,
                                       Diagnostics& findings);
// The same with a bounded sink (for readers that parse millions of fields).
std::optional<double> parse_odb_number(std::string_view text, std::string_view file, std::uint32_t line,
                                       FindingSink& findings);

// ---- general decimal floating point -----------------------------------------------------------

// Sign, digits with an optional point, optional exponent; also inf, infinity and nan in any case.
// A magnitude too large gives infinity, too small gives zero.
std::optional<double> parse_general_float(std::string_view text);
// parse_general_float when the result is finite (the MIN_VAL / MAX_VAL, drill-tool and attribute
// value readings, which reject infinity and not-a-number).
std::optional<double> parse_finite_float(std::string_view text);
// Netlist point width and height: the general syntax, no ODB++ rules, no findings.
inline std::optional<double> parse_netlist_width_word(std::string_view text) {
    return parse_general_float(text);
}

// ---- standard symbol name parameters ----------------------------------------------------------

// An optional leading '-', digits with at most one point, at least one digit; no '+', no exponent.
// The value must be finite.
std::optional<double> parse_symbol_number(std::string_view text);

// ---- integers ---------------------------------------------------------------------------------

// An optional '+' then one or more decimal digits, within range. A lone sign, a '-', an empty text or
// any other character is no number.
std::optional<std::uint32_t> parse_uint32(std::string_view text);
std::optional<std::uint64_t> parse_uint64(std::string_view text);
// An optional '+' or '-' then one or more decimal digits, within range.
std::optional<std::int32_t> parse_int32(std::string_view text);
std::optional<std::int64_t> parse_int64(std::string_view text);

} // namespace tarvek::odb
