#pragma once
// The types of attribute definitions: the kind of an attribute and one definition as a design's
// misc/userattr or misc/sysattr* file states it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvek::odb {

enum class AttrKind : std::uint8_t { Boolean = 0, Text = 1, Option = 2, Integer = 3, Float = 4 };

// The type word of a definition block: BOOLEAN, TEXT, OPTION, INTEGER, FLOAT.
std::string_view attr_kind_word(AttrKind kind);
// The kind named by a type word: trimmed, ASCII letters upper-cased, then one of the five words exactly.
std::optional<AttrKind> parse_attr_kind(std::string_view word);
// The text cut at every ';', each piece trimmed, empty pieces dropped: "a; b;;c ;" -> a, b, c.
std::vector<std::string> split_option_list(std::string_view text);

// One definition, built from one block of a definition file.
struct AttrDefinition {
    std::string name;                         // NAME, trimmed; never empty
    AttrKind kind = AttrKind::Text;           // from the block's name
    std::uint32_t line = 0;                   // 1-based line of the block start
    std::optional<double> min_value;          // MIN_VAL, finite when present
    std::optional<double> max_value;          // MAX_VAL, finite when present
    std::optional<std::uint32_t> min_length;  // MIN_LEN
    std::optional<std::uint32_t> max_length;  // MAX_LEN
    std::vector<std::string> options;         // OPTIONS; the index is the option's number
    std::vector<bool> deleted;                // DELETED; flag i belongs to option i
    std::vector<std::string> entities;        // ENTITY, ASCII upper case
    std::optional<std::string> prompt;        // PROMPT, trimmed; present whenever the key is
    std::optional<std::string> group;         // GROUP
    std::optional<std::string> default_value; // DEF
    std::optional<std::string> unit_type;     // UNIT_TYPE
    std::optional<std::string> units;         // UNITS
    // Every other setting of the block, in block order, as the structured reader gave it.
    std::vector<std::pair<std::string, std::string>> other_settings;

    bool operator==(const AttrDefinition&) const = default;
};

} // namespace tarvek::odb
