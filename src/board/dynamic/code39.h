#pragma once
// Code 39: the encoding of a barcode text (plain or full ASCII, optional check character) and its bar
// pattern. Every barcode record is drawn as Code 39, whatever symbology it names.
//
// Widths are in narrow elements: narrow 1, wide 3, a gap of 2 between characters; one character is
// 15 long and a symbol of n characters (both `*` included) 17n - 2.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::board {

// The 43 symbols, index 0-42. The start/stop symbol `*` is not one of them.
inline constexpr std::string_view kCode39Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
inline constexpr double kCode39Narrow = 1.0;
inline constexpr double kCode39Wide = 3.0;
inline constexpr double kCode39Gap = 2.0;

// Index of the character in the alphabet, or nothing (`*` included).
std::optional<std::uint32_t> code39_index(char32_t c);

// The nine elements of a symbol (bar, space, bar ... bar), '1' wide and '0' narrow: index 0-42 for
// the alphabet, 43 for `*`. Any other index gives the pattern of `*`.
std::string_view code39_pattern(std::uint32_t index);

// The text encoded for the bars; every character of the result is in the alphabet.
// Plain: lower-case letters are upper-cased, alphabet characters kept, all else dropped.
// Full ASCII: lower-case letters and punctuation become two-symbol pairs (+A, /D, %F ...); control
// characters, DEL and non-ASCII are dropped.
// Check character: the symbol at (sum of the indices) mod 43 appended, so an empty text gives "0".
std::string code39_encode(std::string_view text, bool full_ascii, bool check_character);

struct Code39Bar {
    double start = 0; // narrow elements from the left end of the symbol
    double end = 0;

    bool operator==(const Code39Bar&) const = default;
};

// The bars of `*`, the encoded text and `*`, left to right, the first starting at 0. A character
// outside the alphabet is drawn with the pattern of `*`.
std::vector<Code39Bar> code39_bars(std::string_view encoded);

} // namespace tarvek::board
