#pragma once
// The drill tools of a drill layer (steps/<step>/layers/<layer>/tools): TOOLS blocks with a number,
// a plating type and sub-type, sizes and tolerances. The layer reader checks the layer's drill holes
// against the tool numbers. The reader never fails: a block without a usable number is reported and
// left out, everything else is kept. Sizes stay in the file's units.
//
// Call flow:
//   read_tools -> read_structured -> file_units (first UNITS) -> TOOLS blocks: NUM, TYPE, TYPE2,
//              parse_tool_number (FINISH_SIZE MIN_TOL MAX_TOL), BIT, DRILL_SIZE, collect_tool_settings
//              -> duplicate numbers -> THICKNESS, USER_PARAMS

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/structured.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// Settings kept as written: (key, value).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// TYPE of a drill tool: Plated, NonPlated, Via, or Other holding the TYPE text in upper case (empty
// when TYPE is missing).
struct DrillToolType {
    enum Type : std::uint8_t { Plated, NonPlated, Via, Other };
    Type type = Other;
    std::string other; // Other: the trimmed TYPE text in ASCII upper case

    bool operator==(const DrillToolType&) const = default;
};

struct DrillTool {
    std::uint32_t number = 0;          // NUM
    DrillToolType type;                // TYPE
    std::string sub_type = "STANDARD"; // TYPE2 in ASCII upper case; STANDARD when missing or empty
    double min_tol = 0.0;              // MIN_TOL; 0 when missing or unreadable
    double max_tol = 0.0;              // MAX_TOL; 0 when missing or unreadable
    std::string bit;                   // BIT, trimmed
    double finish_size = -1.0;         // FINISH_SIZE; -1 when missing or unreadable
    std::optional<double> drill_size;  // DRILL_SIZE
    TextPairs other;                   // every other setting of the block, as written
    std::uint32_t line = 0;            // line of the block's name

    bool operator==(const DrillTool&) const = default;
};

struct LayerTools {
    std::optional<double> thickness;        // top-level THICKNESS
    std::vector<DrillTool> tools;           // file order
    std::optional<std::string> user_params; // top-level USER_PARAMS; none when missing or empty
    FileUnits units = FileUnits::Inch;      // UNITS, else the design's

    bool operator==(const LayerTools&) const = default;
};

// Reads a tools file. Findings (under `path`): those of read_structured, the units finding (no line),
// then per TOOLS block in file order `tools.no_num`, or `tools.type`, `tools.type2` and
// `tools.bad_number`; then at most one `tools.duplicate` (no line).
LayerTools read_tools(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                      Diagnostics& findings);

// The first setting among `settings` whose key equals `key` ignoring ASCII case, read as a finite
// decimal float after trimming. Missing or empty: no value, no finding. Unreadable, infinite or
// not-a-number: the Warning `tools.bad_number` at the setting's line and no value.
std::optional<double> parse_tool_number(std::string_view path, const std::vector<StructuredItem>& settings,
                                        std::string_view key, Diagnostics& findings);

// The block's settings in order, without BIT, NUM, TYPE, TYPE2, MIN_TOL, MAX_TOL, DRILL_SIZE and
// FINISH_SIZE (ASCII case ignored); nested blocks are not settings.
TextPairs collect_tool_settings(const std::vector<StructuredItem>& settings);

} // namespace tarvek::odb
