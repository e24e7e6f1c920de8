#pragma once
// Text helpers shared by every layer: quoted forms for messages, shortest number texts, decimal
// digits, UTF-8 validation, lossy decoding and the walk over a text's characters, Unicode white-space
// trimming and ASCII-only case folding.
// This module is the only place that talks to the Unicode tables.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The value of a run of ASCII digits (no sign, no space, leading zeros allowed); none when it is empty,
// holds anything else or is larger than `max`. Up to 19 digits (which cannot overflow) take no check
// per digit.
inline std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t max = UINT64_MAX) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    if (digits.size() <= 19) {
        for (const char c : digits) {
            const unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
            if (d > 9) return std::nullopt;
            v = v * 10 + d;
        }
        if (v > max) return std::nullopt;
        return v;
    }
    for (const char c : digits) {
        const unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
        if (d > 9 || v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}
// parse_decimal after one optional '+', as files write counts and sizes.
inline std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text,
                                                           std::uint64_t max = UINT64_MAX) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_decimal(text, max);
}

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

// One character of UTF-8 text as the loops over a text take it: where it starts, its length in bytes
// (at least 1) and its code point; a maximal invalid subpart is one character, U+FFFD, not valid.
struct Utf8Char {
    std::size_t pos = 0;
    std::size_t size = 0;
    char32_t cp = 0;
    bool valid = true;
};

// The character at text[pos] (pos < text.size()); ASCII costs no call.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t pos) {
    const auto c0 = static_cast<unsigned char>(text[pos]);
    if (c0 < 0x80) return {pos, 1, c0, true};
    char32_t cp = 0;
    std::size_t invalid = 1;
    const std::size_t n = decode_utf8(text, pos, &cp, &invalid);
    return n != 0 ? Utf8Char{pos, n, cp, true} : Utf8Char{pos, invalid, 0xFFFD, false};
}

// The characters of a text front to back, for a range-for: for (const Utf8Char c : utf8_chars(text)).
class Utf8Chars {
public:
    struct End {};
    class Iterator {
    public:
        Iterator(std::string_view text, std::size_t pos) : text_(text) {
            if (pos < text_.size())
                c_ = utf8_char_at(text_, pos);
            else
                c_.pos = pos;
        }
        const Utf8Char& operator*() const { return c_; }
        Iterator& operator++() {
            const std::size_t next = c_.pos + c_.size;
            if (next < text_.size())
                c_ = utf8_char_at(text_, next);
            else
                c_.pos = next;
            return *this;
        }
        bool operator==(End) const { return c_.pos >= text_.size(); }

    private:
        std::string_view text_;
        Utf8Char c_;
    };
    explicit Utf8Chars(std::string_view text) : text_(text) {}
    Iterator begin() const { return Iterator(text_, 0); }
    End end() const { return {}; }

private:
    std::string_view text_;
};
inline Utf8Chars utf8_chars(std::string_view text) {
    return Utf8Chars(text);
}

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
