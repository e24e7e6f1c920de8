/*
 * Encodes text into the 43-symbol Code 39 alphabet and turns the encoded string into bar
 * positions. code39_encode maps each input byte, plain or full ASCII, onto alphabet characters and
 * may append a check symbol. code39_bars frames that string with `*` and walks each symbol's
 * nine-element pattern, emitting the dark elements as bars. Alphabet position links the two, with
 * index 43 standing for `*`.
 */
#include "board/dynamic/code39.h"

namespace tarvek::board {

namespace {

constexpr std::uint32_t kStarIndex = 43;

// The published Code 39 patterns, in alphabet order, then `*`.
constexpr std::array<std::string_view, 44> kPatterns{
    "000110100", "100100001", "001100001", "101100000", "000110001", // 0-4
    "100110000", "001110000", "000100101", "100100100", "001100100", // 5-9
    "100001001", "001001001", "101001000", "000011001", "100011000", // A-E
    "001011000", "000001101", "100001100", "001001100", "000011100", // F-J
    "100000011", "001000011", "101000010", "000010011", "100010010", // K-O
    "001010010", "000000111", "100000110", "001000110", "000010110", // P-T
    "110000001", "011000001", "111000000", "010010001", "110010000", // U-Y
    "011010000", "010000101", "110000100", "011000100", "010101000", // Z - . blank $
    "010100010", "010001010", "000101010", "010010100",              // / + % *
};

// Called only with the check value, which is below 43.
void append_symbol(std::string& out, std::uint32_t index) {
    out.push_back(kCode39Alphabet[index]);
}

void append_pair(std::string& out, char shift, char letter) {
    out.push_back(shift);
    out.push_back(letter);
}

// One character of the full ASCII table; nothing for characters that are dropped.
void encode_full_ascii(std::string& out, unsigned char c) {
    // `$`, `/`, `+` and `%` are in the alphabet but are not kept single here: `$` (36) falls to
    // the pair branch below and becomes "/D".
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.') {
        out.push_back(char(c));
    } else if (c >= 'a' && c <= 'z') {
        append_pair(out, '+', char(c - 'a' + 'A'));
    } else if ((c >= 33 && c <= 44) || c == 47) {
        // Adding 32: `!` (33) gives "/A", `,` (44) gives "/L" and `/` (47) gives "/O".
        append_pair(out, '/', char(c + 32));
    } else if (c == ':') {
        append_pair(out, '/', 'Z');
    } else if (c >= 59 && c <= 63) {
        // Offsets from a letter: `;` to `?` give %F to %J, `[` gives %K and `{` gives %P.
        append_pair(out, '%', char('F' + (c - 59)));
    } else if (c == '@') {
        append_pair(out, '%', 'V');
    } else if (c >= 91 && c <= 95) {
        append_pair(out, '%', char('K' + (c - 91)));
    } else if (c == '`') {
        append_pair(out, '%', 'W');
    } else if (c >= 123 && c <= 126) {
        append_pair(out, '%', char('P' + (c - 123)));
    }
    // Control characters, DEL and every byte of a non-ASCII character are dropped.
}

} // namespace

std::optional<std::uint32_t> code39_index(char32_t c) {
    // Code points above 127 are rejected before narrowing, so no wide character can alias an ASCII
    // one.
    if (c > 0x7F) return std::nullopt;
    const std::size_t at = kCode39Alphabet.find(char(c));
    if (at == std::string_view::npos) return std::nullopt;
    return std::uint32_t(at);
}

std::string_view code39_pattern(std::uint32_t index) {
    return index < kPatterns.size() ? kPatterns[index] : kPatterns[kStarIndex];
}

std::string code39_encode(std::string_view text, bool full_ascii, bool check_character) {
    std::string out;
    out.reserve(full_ascii ? text.size() * 2 + 1 : text.size() + 1);
    // Bytes rather than code points: every byte of a multi-byte (or broken) UTF-8 sequence is above
    // 127 and dropped either way.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (full_ascii) {
            encode_full_ascii(out, c);
        } else {
            const char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
            if (code39_index(static_cast<unsigned char>(up))) out.push_back(up);
        }
    }
    if (check_character) {
        // Every character of `out` is in the alphabet, so the lookup below always has a value.
        // "CODE" sums 12 + 24 + 13 + 14 = 63 and appends index 20, `K`.
        std::uint64_t sum = 0;
        for (const char ch : out)
            sum += *code39_index(static_cast<unsigned char>(ch));
        append_symbol(out, std::uint32_t(sum % 43));
    }
    return out;
}

std::vector<Code39Bar> code39_bars(std::string_view encoded) {
    std::vector<Code39Bar> bars;
    bars.reserve((encoded.size() + 2) * 5);
    double pos = 0;
    bool first = true;
    auto draw = [&](std::uint32_t index) {
        // A gap of 2 goes before each symbol but the first; even pattern positions are bars and
        // odd ones are spaces, so each symbol adds five bars and 15 to the length.
        if (!first) pos += kCode39Gap;
        first = false;
        const std::string_view pattern = code39_pattern(index);
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            const double width = pattern[k] == '1' ? kCode39Wide : kCode39Narrow;
            if (k % 2 == 0) bars.push_back(Code39Bar{pos, pos + width});
            pos += width;
        }
    };
    draw(kStarIndex);
    for (const char ch : encoded)
        draw(code39_index(static_cast<unsigned char>(ch)).value_or(kStarIndex));
    draw(kStarIndex);
    return bars;
}

} // namespace tarvek::board
