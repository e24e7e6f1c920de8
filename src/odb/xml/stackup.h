#pragma once
// The stack-up file (matrix/stackup.xml): sections of layer groups and layers with thicknesses, and the
// material and impedance specifications the layers refer to. The records mirror the file closely; each
// keeps all attributes of its element, and the whole tree is kept as `root`.
//
// Names are matched by local name (any prefix ignored), exactly and case-sensitively. Texts are
// attribute values as written; numbers stay in the unit that `units` names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/xml/xml.h"

namespace tarvek::odb {

// A summary of one element: its local name and all its attributes as written.
struct ElementItem {
    std::string name;
    XmlAttributes attributes;

    bool operator==(const ElementItem&) const = default;
};

struct SpecRef {
    std::optional<std::string> material_spec_name; // MaterialSpecName
    std::optional<std::string> imp_spec_name;      // ImpSpecName
    std::vector<ElementItem> items;                // every child element
    XmlAttributes attributes;
};

struct StackupLayer {
    std::string name;                      // LayerName, empty when absent
    std::optional<std::string> layer_type; // LayerType
    std::optional<std::string> side;       // Side
    std::optional<double> thickness;       // Thickness
    std::vector<SpecRef> spec_refs;
    XmlAttributes attributes;
};

struct StackupGroup {
    std::string name;                // GroupName, empty when absent
    std::optional<double> thickness; // GroupThickness
    std::vector<StackupLayer> layers;
    XmlAttributes attributes;
};

struct LayerBuildUp {
    std::string name;                // StackupName, empty when absent
    std::optional<double> thickness; // StackupThickness
    std::vector<StackupGroup> groups;
    XmlAttributes attributes;
};

struct StackupMaterial {
    std::string name;                    // MaterialName, empty when absent
    std::optional<ElementItem> kind;     // first Conductor or Dielectric child
    std::optional<double> thickness;     // Thickness of the first Default_Thickness child
    std::vector<ElementItem> properties; // children of each Properties grandchild
    XmlAttributes attributes;
};

// One child of an Impedance element of a specification.
struct ImpedanceEntry {
    std::string kind;                      // the child's local name
    std::optional<std::string> layer_name; // LayerName, else TraceLayerName
    XmlAttributes attributes;
    std::vector<ElementItem> items; // every child of the child
};

struct SpecImpedance {
    std::string name; // ImpName, empty when absent
    std::vector<ImpedanceEntry> entries;
    XmlAttributes attributes;
};

struct StackupSpec {
    std::string name; // SpecName, empty when absent
    std::vector<StackupMaterial> materials;
    std::vector<SpecImpedance> impedances;
    XmlAttributes attributes;
};

// An EdaData or SupplierData element.
struct StackupSection {
    std::optional<LayerBuildUp> build_up; // first Stackup child
    std::vector<StackupSpec> specs;       // every Spec of every Specs child
    std::optional<std::string> company_name;
    XmlAttributes attributes;
};

struct StackupFile {
    std::optional<StackupSection> eda;     // first EdaData child of the root
    std::vector<StackupSection> suppliers; // every SupplierData child
    XmlElement root;
    std::optional<std::string> units; // Units, else DefaultUnits, of the root
};

// Reads the stack-up file. Absent only when the XML holds no root element (`xml.empty` reported).
std::optional<StackupFile> read_stackup(std::string_view text, std::string_view file, Diagnostics& findings);

} // namespace tarvek::odb
