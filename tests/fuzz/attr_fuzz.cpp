// Attribute definitions and an attribute list from one input (split at the first form feed), then the
// checks of every list entry against those definitions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "odb/attr/attr_check.h"
#include "odb/attr/attr_definitions.h"
#include "odb/attr/attrlist.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t cut = text.find('\f');
    std::string_view defs = cut == std::string_view::npos ? text : text.substr(0, cut);
    std::string_view list = cut == std::string_view::npos ? text : text.substr(cut + 1);

    Diagnostics findings;
    AttrDefinitions definitions;
    definitions.emplace("userattr",
                        read_attr_definitions(defs, "misc/userattr", std::nullopt, true, findings));
    AttrList attrs = read_attrlist(list, "misc/attrlist", FileUnits::Mm, findings);
    check_attribute_list(definitions, attrs.entries, "JOB", "misc/attrlist", findings);
    check_attribute_list(definitions, attrs.entries, "LAYER", "misc/attrlist", findings);
    return 0;
}
