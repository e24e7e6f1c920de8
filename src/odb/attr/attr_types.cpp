/*
 * Converts attribute kinds to and from their type words and splits ';'-separated option lists into
 * trimmed pieces. The word table's positions match the AttrKind values, so a position and a kind
 * convert by a plain cast in both directions.
 */
#include "odb/attr/attr_types.h"

#include <array>

#include "base/text.h"

namespace tarvek::odb {

namespace {
// Keep the order Boolean, Text, Option, Integer, Float: attr_kind_word indexes this table with the
// enum value, and parse_attr_kind casts the found position back into the enum.
constexpr std::array<std::string_view, 5> kind_words{"BOOLEAN", "TEXT", "OPTION", "INTEGER", "FLOAT"};
} // namespace

std::string_view attr_kind_word(AttrKind kind) {
    return kind_words[static_cast<std::size_t>(kind)];
}

std::optional<AttrKind> parse_attr_kind(std::string_view word) {
    const std::string_view w = trim_unicode(word);
    for (std::size_t i = 0; i < kind_words.size(); ++i) {
        // Upper-casing the word and comparing exactly is the same as an ASCII-case-blind comparison
        // against upper-case words.
        if (eq_ignore_case(w, kind_words[i])) return static_cast<AttrKind>(i);
    }
    return std::nullopt;
}

std::vector<std::string> split_option_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= bound also reads the piece after the last ';'. Example "a;": the first piece is "a",
    // then start is 2 and gives an empty piece, which is dropped, and start 3 ends the loop. An
    // empty text gives an empty vector.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = trim_unicode(text.substr(start, end - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

} // namespace tarvek::odb
