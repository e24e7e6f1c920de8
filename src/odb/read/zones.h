#pragma once
// Zones of a step (steps/<step>/zones): named areas of the board, each with an optional number, the
// layers it applies to, properties and one or more filled outlines. The reader never fails: a record
// it cannot use is reported and left out.
//
// Call flow:
//   read_zones -> lex_lines -> UNITS / ID settings -> records in order:
//                 ZONE (name check) | LYR | PRP (layer check) | S -> read_contour_area(.., "SE")

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/read/contour.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// One PRP record. Fields are counted after the keyword.
struct ZoneProperty {
    std::string name;                  // field 1; empty when missing
    double value = 0;                  // field 2; 0 when missing or unreadable
    std::string text;                  // field 3 as written; empty when missing
    std::vector<std::uint64_t> layers; // fields 4 on that read as numbers
    std::uint32_t line = 0;

    bool operator==(const ZoneProperty&) const = default;
};

// One ZONE record and the LYR, PRP and S ... SE records that follow it.
struct Zone {
    std::optional<std::uint64_t> id;             // UID= attribute, else the record's ID=
    std::string name;                            // the record's first field; empty when missing
    std::vector<std::uint64_t> layers;           // LYR numbers in order
    std::vector<ZoneProperty> properties;        // PRP records in order
    std::vector<std::vector<OdbContour>> shapes; // one entry per surface, its outlines in order
    std::uint32_t line = 0;                      // line of the ZONE record

    bool operator==(const Zone&) const = default;
};

struct ZoneList {
    std::optional<std::uint64_t> id; // the file's ID setting
    std::vector<Zone> zones;         // file order
    FileUnits units = FileUnits::Inch;

    bool operator==(const ZoneList&) const = default;
};

// Findings, in this order: the lexer's, the units finding, then per record in file order
// `zones.orphan`, `zones.illegal_record`, `zones.property_layer`, `zones.number`, `name.illegal`,
// `lex.exponent` and those of the outline reader. Repeated findings are bounded per id.
ZoneList read_zones(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                    Diagnostics& findings);

} // namespace tarvek::odb
