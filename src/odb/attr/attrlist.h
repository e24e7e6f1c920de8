#pragma once
// Attribute list files: the name = value settings of one entity (misc/attrlist of the job, a step's
// or a layer's attrlist, the attrlist of a custom symbol or a wheel). Names and values are not
// interpreted here; the attribute checks do that.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/values.h"

namespace tarvek::odb {

struct AttrListEntry {
    std::string name;  // as written, trimmed
    std::string value; // trimmed, one pair of enclosing double quotes removed; may be empty
    std::uint32_t line = 0;

    bool operator==(const AttrListEntry&) const = default;
};

struct AttrList {
    std::vector<AttrListEntry> entries; // every setting but UNITS, in file order; duplicates kept
    // The units of the values: the file's UNITS, else the design's (Inch when the design has none).
    // Absent only when the design has no units and the file has neither entries nor UNITS.
    std::optional<FileUnits> units;
};

// Findings: those of the structured reader, `attrlist.array` (Warning, the first top-level block),
// `units.invalid` (Error) and `units.missing` (Warning, a file with entries but no UNITS).
AttrList read_attrlist(std::string_view text, std::string_view file, std::optional<FileUnits> design_units,
                       Diagnostics& findings);

} // namespace tarvek::odb
