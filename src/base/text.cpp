#include "base/text.h"

#include <charconv>
#include <cmath>
#include <utf8proc.h>
#include <vector>

namespace tarvek {

namespace {

// Unlike is_printable_char below, spaces other than U+0020 (category Zs) count as printable here,
// so a no-break space inside a quoted text shows as itself.
bool is_printable(char32_t c) {
    if (c < 0x20 || c == 0x7f) return false;
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return false;
    default:
        return true;
    }
}

void append_hex_escape(std::string& out, char32_t c) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, uint32_t(c), 16);
    out += "\\u{";
    out.append(buf, r.ptr);
    out += '}';
}

// Escapes shared by both quoted forms; `quote` is the delimiter that needs a backslash.
void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
    case '\\':
        out += "\\\\";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case 0:
        out += "\\0";
        return;
    default:
        break;
    }
    // Only the chosen delimiter is escaped: quote_text writes ' as it is, and quote_char writes "
    // as it is.
    if (c == char32_t(quote)) {
        out += '\\';
        out += quote;
    } else if (!is_printable(c)) {
        append_hex_escape(out, c);
    } else {
        append_utf8(out, c);
    }
}

} // namespace

std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t* cp, std::size_t* len_invalid) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const std::size_t n = s.size() - pos;
    const unsigned char c0 = b(pos);
    if (c0 < 0x80) {
        *cp = c0;
        return 1;
    }
    std::size_t need;
    char32_t v;
    // The second-byte ranges keep out overlongs, surrogates and values above U+10FFFF. E0 needs
    // A0..BF, since lower values fit in two bytes, and ED needs 80..9F, since higher values are
    // surrogates. F0 needs 90..BF, and F4 needs 80..8F to stay at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong two-byte forms, and F5..FF start nothing valid, so those
    // lead bytes fall through to the one-byte invalid case.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 2, v = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 3, v = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 4, v = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        *len_invalid = 1;
        return 0;
    }
    // The maximal invalid subpart is the longest prefix of a valid sequence that was seen.
    for (std::size_t i = 1; i < need; ++i) {
        // A sequence cut off by the end of the text counts the bytes seen so far: E2 82 as the
        // last two bytes gives len_invalid 2.
        if (i >= n) {
            *len_invalid = i;
            return 0;
        }
        const unsigned char ci = b(pos + i);
        const unsigned char l = (i == 1) ? lo : 0x80, h = (i == 1) ? hi : 0xBF;
        // A wrong byte ends the subpart just before it: E0 80 gives 1, and the 80 is left to start
        // the next character.
        if (ci < l || ci > h) {
            *len_invalid = i;
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        v = (v << 6) | (ci & 0x3F);
    }
    *cp = v;
    return need;
}

// The inverse of decode_utf8's packing: U+20AC goes out as E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // ASCII is checked inline; only lead bytes from 0x80 up call the decoder.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_utf8(s, i, &cp, &bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Valid characters are copied as their original bytes, not re-encoded; each invalid subpart
// becomes the three bytes of U+FFFD.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const Utf8Char c : utf8_chars(s)) {
        if (c.valid)
            out.append(s.substr(c.pos, c.size));
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

std::string quote_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const Utf8Char c : utf8_chars(text))
        append_escaped(out, c.cp, '"');
    out += '"';
    return out;
}

std::string quote_char(char32_t c) {
    std::string out = "'";
    append_escaped(out, c, '\'');
    out += '\'';
    return out;
}

void append_number_text(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // Fixed notation without a precision is the shortest text that reads back exactly.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

std::string number_text(double v) {
    std::string s;
    append_number_text(s, v);
    return s;
}

bool is_unicode_space(char32_t c) {
    // ASCII and Latin-1 white space is listed directly (tab through CR, space and NEL); the
    // no-break space U+00A0 is left to the table as Zs.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
    if (c < 0xA0) return false;
    auto cat = utf8proc_category(utf8proc_int32_t(c));
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

bool is_unicode_alphanumeric(char32_t c) {
    // ASCII takes no table call; only the Latin letters and the digits count there.
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t b = 0;
    for (const Utf8Char c : utf8_chars(s)) {
        // The front stops at the first character that is not white space, or at invalid UTF-8.
        if (!c.valid || !is_unicode_space(c.cp)) break;
        b = c.pos + c.size;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t start = e - 1;
        // Walks back over at most three continuation bytes and never past b. The decode below must
        // end exactly at e, so a stray continuation byte or a cut-off sequence stops the trim just
        // as non-space text does.
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4)
            --start;
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_utf8(s, start, &cp, &bad);
        if (n != e - start || !is_unicode_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string_view trim_ascii(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0, e = s.size();
    while (b < e && sp(s[b]))
        ++b;
    while (e > b && sp(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string to_ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

std::string to_ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

bool eq_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ignore_case(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && eq_ignore_case(s.substr(0, p.size()), p);
}

bool ends_with_ignore_case(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && eq_ignore_case(s.substr(s.size() - p.size()), p);
}

} // namespace tarvek

namespace tarvek {

bool is_printable_char(char32_t c) {
    // The plain space is accepted before the Zs category below would reject it.
    if (c == 0x20) return true;
    if (c < 0x20 || c == 0x7f) return false;
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
        return false;
    default:
        return true;
    }
}

bool is_grapheme_extend(char32_t c) {
    if (c > 0x10FFFF) return false;
    // The grapheme break class Extend is Grapheme_Extend plus the emoji skin-tone modifiers.
    if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
    return utf8proc_get_property(utf8proc_int32_t(c))->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

namespace {

bool is_cased(char32_t c) {
    auto i = utf8proc_int32_t(c);
    // A character counts as cased when any of its three case mappings changes it; characters with
    // no case mapping at all, such as CJK ideographs, do not.
    return utf8proc_tolower(i) != i || utf8proc_toupper(i) != i || utf8proc_totitle(i) != i;
}

// Whether the nearest character before `begin` (or from `end` on) that is not case-ignorable is a cased
// letter; false at the ends of the text.
bool cased_neighbour(std::string_view s, std::size_t begin, std::size_t end, bool backwards) {
    if (backwards) {
        std::size_t i = begin;
        while (i > 0) {
            std::size_t start = i - 1;
            // Uses the same step back as trim_unicode: a character that does not decode to end
            // exactly at i stops the search as not cased.
            while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && i - start < 4)
                --start;
            char32_t cp;
            std::size_t bad;
            if (decode_utf8(s, start, &cp, &bad) != i - start) return false;
            auto cat = utf8proc_category(utf8proc_int32_t(cp));
            // Case-ignorable marks between the letters do not end the word.
            if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
                cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK) {
                i = start;
                continue;
            }
            return is_cased(cp);
        }
        return false;
    }
    std::size_t i = end;
    while (i < s.size()) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_utf8(s, i, &cp, &bad);
        // Invalid UTF-8 after the sigma counts as not cased.
        if (n == 0) return false;
        auto cat = utf8proc_category(utf8proc_int32_t(cp));
        if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
            cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK) {
            i += n;
            continue;
        }
        return is_cased(cp);
    }
    return false;
}

} // namespace

std::string to_unicode_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += ascii_lower(char(b));
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_utf8(s, i, &cp, &bad);
        if (n == 0) {
            // Invalid bytes are copied as they are, the whole maximal subpart at once.
            out.append(s.substr(i, bad));
            i += bad;
            continue;
        }
        if (cp == 0x130) {
            out += "i\xCC\x87";
        } else if (cp == 0x3A3) {
            // A capital sigma becomes the final ς only after a cased letter and not before one: in
            // ΟΔΟΣ it is ς, while alone or in ΣΑ it is σ.
            const bool final_sigma =
                cased_neighbour(s, i, i + n, true) && !cased_neighbour(s, i, i + n, false);
            append_utf8(out, final_sigma ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, char32_t(utf8proc_tolower(utf8proc_int32_t(cp))));
        }
        i += n;
    }
    return out;
}

} // namespace tarvek
