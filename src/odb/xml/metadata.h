#pragma once
// The metadata file (misc/metadata.xml): named values about the job and its steps in five sections
// (header, requirements, manufacturing, assembly, final), organised as trees of entries. Names are
// matched by local name ignoring ASCII case: Node, NODE and x:node all name a node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/xml/xml.h"

namespace tarvek::odb {

// Entries nested deeper than this keep no children (their classify_by elements stay in the tree).
inline constexpr std::uint32_t kMetadataMaxEntryDepth = 16;

// A node element or, nested, a classify_by element.
struct MetadataEntry {
    std::string name; // empty (with `metadata.no_name`) when missing or empty
    std::optional<std::string> value;
    std::optional<std::string> units;
    std::optional<std::string> layer;
    std::optional<std::string> display;
    std::vector<MetadataEntry> children; // classify_by children; empty at depth 16 and more
    std::uint32_t line = 1;
};

struct MetadataSection {
    std::string name; // header, requirements, manufacturing, assembly or final
    std::optional<std::string> description;
    std::vector<MetadataEntry> entries; // node children, at depth 0
};

struct MetadataStep {
    std::string name; // empty when absent
    std::optional<std::string> description;
    std::vector<MetadataSection> sections;
};

struct MetadataFile {
    std::vector<MetadataSection> sections; // section children of the root
    std::vector<MetadataStep> steps;       // step children of the root's steps children
    XmlElement root;
};

// Reads the metadata file. Absent only when the XML holds no root element (`xml.empty` reported).
std::optional<MetadataFile> read_metadata(std::string_view text, std::string_view file,
                                          Diagnostics& findings);

} // namespace tarvek::odb
