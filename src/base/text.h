#pragma once
// Text helpers shared by every layer: quoted forms for messages, shortest number texts, UTF-8
// validation and lossy decoding, Unicode white-space trimming and ASCII-only case folding.
// This module is the only place that talks to the Unicode tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvek {

// Quoted form of a text: between double quotes, `"` and `\` escaped, \t \r \n \0, other control and
// non-printable characters as \u{hex}. Invalid UTF-8 shows as U+FFFD.
std::string quote_text(std::string_view text);
// Quoted form of one character: between single quotes, `'` escaped and `"` not.
std::string quote_char(char32_t c);

// Shortest decimal text that reads back as the same double, never with an exponent
// (1e-7 -> "0.0000001", 1e21 -> "1000000000000000000000").
std::string number_text(double v);
// Appends number_text(v) to out.
void append_number_text(std::string& out, double v);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// UTF-8 with each maximal invalid subpart replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Decodes one code point at bytes[pos]; returns its length in bytes (1..4), or 0 when the bytes there
// do not start a valid sequence, in which case *len_invalid receives the length of the maximal invalid
// subpart (at least 1).
std::size_t decode_utf8(std::string_view bytes, std::size_t pos, char32_t* cp, std::size_t* len_invalid);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);

// True for characters Unicode counts as white space (White_Space property).
bool is_unicode_space(char32_t cp);
// True for letters and numbers (Unicode general categories L and N).
bool is_unicode_alphanumeric(char32_t cp);
// Removes Unicode white space from both ends (invalid UTF-8 is not white space).
std::string_view trim_unicode(std::string_view text);
// Removes ASCII white space (space, \t, \n, \v, \f, \r) from both ends.
std::string_view trim_ascii(std::string_view text);

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
std::string to_ascii_lower(std::string_view s);
std::string to_ascii_upper(std::string_view s);
// Same length and equal after mapping A-Z onto a-z; every other byte must match exactly.
bool eq_ignore_case(std::string_view a, std::string_view b);
bool starts_with_ignore_case(std::string_view s, std::string_view prefix);
bool ends_with_ignore_case(std::string_view s, std::string_view suffix);

// Printable: not a control, format, surrogate, private-use, unassigned or separator character; the
// plain space U+0020 is the one printable separator.
bool is_printable_char(char32_t cp);
// The Unicode property Grapheme_Extend (combining marks and the like).
bool is_grapheme_extend(char32_t cp);
// The full Unicode lower-case mapping (U+0130 to "i\u0307", a capital sigma ending a word to the final
// sigma). Invalid UTF-8 bytes pass through unchanged.
std::string to_unicode_lower(std::string_view s);

} // namespace tarvek
