#pragma once
// Components file of a component layer (steps/<step>/layers/<layer>/components): the placed components
// (CMP) with their pins (TOP), properties (PRP) and bill-of-materials description records, plus the
// file's attribute tables. Coordinates and angles stay as written. The reader never fails.
//
// Call flow:
//   read_components -> LineLexer -> ID / UNITS settings, @ and & rows
//                   -> CMP (parse_mirror_flag) > TOP, PRP (parse_property_value), CPN ... PRIORITY
//                   -> units finding first, then the record findings
//
// Numbering: a component's number is its 0-based position in `components`, and the EDA data's pin
// connections (SNT TOP) refer to it. So a CMP record that cannot be read still takes its place, as a
// placeholder (`placeholder` set) that also collects the TOP and other records written after it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/read/eda.h"
#include "odb/text/lexer.h"
#include "odb/text/values.h"

namespace tarvek::odb {

class FindingSink;

// One TOP record: a pin of the component.
struct OdbPin {
    std::uint32_t number = 0; // pin number in the component's package
    double x = 0.0, y = 0.0;
    double rotation = 0.0;
    bool mirrored = false;
    // Number of the net in the EDA data and of the connection in that net; none for a pin on no net
    // (written -1).
    std::optional<std::uint32_t> net;
    std::optional<std::uint32_t> subnet;
    std::string name; // empty when missing
    std::uint32_t line = 0;

    bool operator==(const OdbPin&) const = default;
};

struct BomVendor {
    std::optional<std::string> vnd, mpn, vpl_vnd, vpl_mpn;
    std::optional<std::int32_t> qualified; // QLF, or the number of an "MPN q chosen name" record
    std::optional<bool> chosen;            // CHS, or MPN; unset until given
    std::optional<std::int32_t> priority;  // PRIORITY

    bool operator==(const BomVendor&) const = default;
};

// The description records of a component.
struct ComponentBom {
    std::optional<std::string> cpn, pkg, ipn;
    std::vector<std::string> descriptions; // one per DSC record
    std::vector<BomVendor> vendors;

    bool operator==(const ComponentBom&) const = default;
};

// One CMP record.
struct OdbComponent {
    std::uint32_t package = 0; // number of the package in the EDA data
    double x = 0.0, y = 0.0;
    double rotation = 0.0; // degrees as written
    bool mirrored = false;
    std::string designator; // reference designator; empty when missing
    std::string part_name;  // empty when missing
    std::vector<AttrSetting> attributes;
    std::optional<std::uint64_t> id;
    std::vector<OdbPin> pins;
    std::vector<EdaProperty> properties;
    std::optional<ComponentBom> bom;
    bool placeholder = false; // the CMP record could not be read; only `designator` (field 6) is kept
    std::uint32_t line = 0;

    bool operator==(const OdbComponent&) const = default;
};

struct LayerComponents {
    std::optional<std::uint64_t> id; // the file's ID setting
    NumberedTexts attr_names;        // @ table
    NumberedTexts attr_texts;        // & table
    std::vector<OdbComponent> components;
    FileUnits units = FileUnits::Inch;

    bool operator==(const LayerComponents&) const = default;
};

// Findings (after the lexer's and the units finding, per record in file order): `components.syntax`,
// `components.mirror`, `components.orphan`, `components.unknown_record`, and those of the number and
// attribute readers.
LayerComponents read_components(std::string_view text, std::string_view path,
                                std::optional<FileUnits> design_units, Diagnostics& findings);

// The fifth field of a CMP or TOP record: M or m is true, N or n false; anything else gives the Error
// `components.mirror` and false.
bool parse_mirror_flag(std::span<const RecordField> fields, std::string_view path, std::uint32_t line,
                       FindingSink& findings);
bool parse_mirror_flag(std::span<const RecordField> fields, std::string_view path, std::uint32_t line,
                       Diagnostics& findings);

} // namespace tarvek::odb
