#pragma once
// The built-in table of the standard ODB++ attributes. The attribute checks take a definition from
// here when the design does not define the name itself.

#include <optional>
#include <span>
#include <string_view>

#include "odb/attr/attr_types.h"

namespace tarvek::odb {

struct StandardAttribute {
    std::optional<double> min; // smallest value (Integer, Float) or length (Text)
    std::optional<double> max; // largest value (Integer, Float) or length in characters (Text)
    std::string_view name;     // begins with '.'
    // Entity kind words (JOB, STEP, LAYER, FEATURE, COMPONENT, PACKAGE, NET, SYMBOL, WHEEL, BUILDUP);
    // empty: meant for any entity.
    std::span<const std::string_view> entities;
    std::span<const std::string_view> options; // Option rows, index 0 first
    // "MIL_MICRON", "INCH_MM", "NANO_OHM" or "MILS_"; only MIL_MICRON changes how ranges are checked.
    std::optional<std::string_view> unit_class;
    bool obsolete = false;
    AttrKind kind = AttrKind::Text;
};

// The 370 rows in ascending byte order of their names; no two names are equal ignoring case.
std::span<const StandardAttribute> standard_attributes();

} // namespace tarvek::odb
