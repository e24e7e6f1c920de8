#pragma once
// The HDI netlist of a step (steps/<step>/eda/hdi_netlist): named blocks kept generically (name,
// settings, line). Only the block names, the units and the presence of the database block are
// checked. The reader never fails.
//
// Call flow:
//   read_hdi_netlist -> read_structured -> top-level UNITS -> blocks (known names, database UNITS)
//                    -> units.missing -> hdi.no_database

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// Settings kept as written: (key, value).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// One top-level block of the file, known or not.
struct HdiBlock {
    std::string name;       // ASCII upper case
    TextPairs settings;     // the block's own settings in file order; nested blocks are skipped
    std::uint32_t line = 0; // line of the block's name

    bool operator==(const HdiBlock&) const = default;
};

struct HdiNetlist {
    std::vector<HdiBlock> blocks;      // file order
    FileUnits units = FileUnits::Inch; // UNITS, else the design's

    bool operator==(const HdiNetlist&) const = default;
};

// Reads an HDI netlist. Units: the first top-level UNITS setting; failing that, the first UNITS of the
// first HDI_NETLIST_DATABASE block; an unreadable word counts as none. Findings (under `path`): those
// of read_structured, `hdi.unknown_array` per unknown block in file order, `units.missing`, then
// `hdi.no_database`.
HdiNetlist read_hdi_netlist(std::string_view text, std::string_view path,
                            std::optional<FileUnits> design_units, Diagnostics& findings);

} // namespace tarvek::odb
