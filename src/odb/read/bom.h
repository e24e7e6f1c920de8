#pragma once
// A bill of materials of a step (steps/<step>/boms/<name>/bom): a line file of sections (HEADER,
// DESC_ALIASES, RD_CPN, CPN_MPN, CP) whose records are a keyword and a value. It gives the header,
// the description aliases, the reference designators with their part numbers and not-populated flags,
// the manufacturer parts and the customer parts. Problems become Warnings in the area bom; nothing
// stops the reading.
//
// Call flow:
//   read_bom -> lines (trim, skip empty and '#') -> keyword / value -> section keywords, FILE_END,
//            LNFILE (attached to the text value set last) -> the current section's records
//            -> bom.no_end

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

// A text value of a record, with the (number, file) pair of an LNFILE record that followed it.
struct BomText {
    std::string value;
    std::optional<std::pair<std::uint32_t, std::string>> lnfile;

    bool operator==(const BomText&) const = default;
};

// A BomText without an LNFILE pair.
BomText new_bom_text(std::string_view value);

// One INDEX entry of DESC_ALIASES.
struct BomAlias {
    std::string language; // the LANG in force when INDEX was read; empty when none
    std::vector<std::string> cpns;
    std::vector<std::string> mpns;
    std::uint32_t index = 0; // INDEX; 0 when it does not read

    bool operator==(const BomAlias&) const = default;
};

// One REF / CPN pair of RD_CPN.
struct BomDesignator {
    BomText ref;
    BomText cpn;

    bool operator==(const BomDesignator&) const = default;
};

// One CPN entry of CPN_MPN.
struct BomVendorPart {
    std::optional<BomText> cpn;
    std::optional<BomText> vpl_mpn;
    std::optional<BomText> vpl_vnd;
    std::optional<BomText> mpn;
    std::optional<BomText> vnd;
    std::optional<std::int32_t> qualified; // QLF
    std::optional<std::int32_t> priority;  // PRIORITY
    std::optional<bool> chosen;            // CHS: unset, false or true

    bool operator==(const BomVendorPart&) const = default;
};

// One CPN entry of CP.
struct BomPart {
    std::vector<BomText> descriptions; // one per DSC record
    std::optional<BomText> cpn;
    std::optional<BomText> ipn;
    std::optional<BomText> pkg;
    std::optional<std::uint32_t> quantity; // QNT
    std::optional<std::uint32_t> item;     // ITEM

    bool operator==(const BomPart&) const = default;
};

struct BomFile {
    std::vector<std::pair<std::string, std::string>> header; // HEADER records: (keyword, value)
    std::vector<BomAlias> aliases;
    std::vector<BomDesignator> designators;
    std::vector<std::optional<bool>> not_populated; // one per designator, same order
    std::vector<BomVendorPart> vendor_parts;
    std::vector<BomPart> parts;
    bool has_end = false; // a FILE_END record was seen

    bool operator==(const BomFile&) const = default;
};

// Reads a BOM file. Findings (Warnings under `path`, at the record's line): `bom.unknown`,
// `bom.syntax`; then `bom.no_end` (no line) when there is no FILE_END record.
BomFile read_bom(std::string_view text, std::string_view path, Diagnostics& findings);

} // namespace tarvek::odb
