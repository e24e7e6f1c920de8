#pragma once
// Value words shared by every ODB++ reader: numbers (numbers.h), yes/no words, unit words, the units
// a file declares and the naming rules for steps, layers, symbols, zones and attributes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "odb/diagnostic.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {

// The length unit of a file.
enum class FileUnits : std::uint8_t { Mm = 0, Inch = 1 };

// Trimmed, ASCII case ignored: yes, y, 1, true are true; no, n, 0, false are false; else no value.
std::optional<bool> parse_yes_no(std::string_view text);

// Trimmed, ASCII case ignored: MM is Mm, INCH is Inch; anything else no unit.
std::optional<FileUnits> parse_units_word(std::string_view text);

// The units a file's lengths are in. Fallback: the design's units, Inch when it has none.
// - units text that reads: that unit;
// - units text that does not: Error `units.invalid` "Unknown units {} (expected MM or INCH); the
//   units of the whole design were used" at `line`, and the fallback;
// - no units text: with `report_missing` the Warning `units.missing` (no line), and the fallback.
FileUnits file_units(std::optional<std::string_view> units_text, std::optional<FileUnits> design_units,
                     bool report_missing, std::string_view file, std::optional<std::uint32_t> line,
                     Diagnostics& findings);

// Reports (never rejects) a name that breaks the naming rules: at most one Warning `name.illegal`
// "The {kind} name {quoted} breaks the ODB++ naming rules: it {problems}". `kind` is one of "step",
// "layer", "symbol", "zone", "attribute"; a leading '.' passes only when `leading_point_allowed`.
void check_odb_name(std::string_view name, std::string_view kind, bool leading_point_allowed,
                    std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);

} // namespace tarvek::odb
