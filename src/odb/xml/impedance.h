#pragma once
// The impedance file of a step (steps/<step>/impedance.xml): controlled-impedance definitions for trace
// layers. Names are matched by local name, exactly; attribute lists keep names and values as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/xml/xml.h"

namespace tarvek::odb {

// A Descriptor element.
struct ImpedanceDefinition {
    std::optional<std::uint64_t> id;             // Id, when it is an unsigned number
    std::optional<std::string> trace_layer_name; // TraceLayerName
    XmlAttributes required_impedance;            // attributes of the first RequiredImpedance child
    XmlAttributes original_trace_width;          // attributes of the first OriginalTraceWidth child
    XmlAttributes original_spacing;              // attributes of the first OriginalSpacing child
    std::vector<std::string> ref_planes;         // Val of each RefPlane child that has one
    XmlAttributes attributes;                    // all attributes of the Descriptor
};

struct ImpedanceFile {
    std::optional<std::uint64_t> max_imp_id; // MaxImpIdValUsed of the root
    std::vector<ImpedanceDefinition> definitions;
    XmlElement root;
    std::optional<std::string> version; // Version of the root
};

// Reads an impedance file. Absent only when the XML holds no root element (`xml.empty` reported).
std::optional<ImpedanceFile> read_impedance(std::string_view text, std::string_view file,
                                            Diagnostics& findings);

} // namespace tarvek::odb
