#pragma once
// White-space trimming for the text layer: removes characters with the Unicode White_Space property
// from both ends. ASCII ends are handled inline; only a non-ASCII byte at an end goes to the Unicode
// tables, so trimming a plain ODB++ field costs a few comparisons.

#include <string_view>

#include "base/text.h"

namespace tarvek::odb {

// ASCII white space as the lexer cuts fields: tab, line feed, form feed, carriage return, blank
// (vertical tab is not among them).
inline bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// ASCII characters with the White_Space property (vertical tab included).
inline bool is_ascii_white(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline std::string_view trim_space(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_ascii_white(s[b]))
        ++b;
    while (e > b && is_ascii_white(s[e - 1]))
        --e;
    if (b < e && (static_cast<unsigned char>(s[b]) >= 0x80 || static_cast<unsigned char>(s[e - 1]) >= 0x80))
        return trim_unicode(s.substr(b, e - b));
    return s.substr(b, e - b);
}

} // namespace tarvek::odb
