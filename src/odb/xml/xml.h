#pragma once
// A small, tolerant XML reader for the design's XML files (stack-up, impedance, metadata).
//
// It never fails: damage becomes findings (`xml.syntax`, `xml.mismatch`, `xml.comma`, `xml.empty`) and
// whatever could be understood is kept. It does not validate: document type declarations are skipped
// unread, only the five predefined entities and numeric character references are decoded (no entity
// expansion), nesting is bounded, and namespaces are left to the readers of the tree, which compare
// local names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

struct XmlAttribute {
    std::string name;  // as written, with any prefix
    std::string value; // references decoded (quoted values) or verbatim (unquoted values)

    bool operator==(const XmlAttribute&) const = default;
};
using XmlAttributes = std::vector<XmlAttribute>;

// How names of the tree are compared: always by local name; exactly, or ignoring ASCII case.
enum class NameMatch : std::uint8_t { Exact, IgnoreAsciiCase };

struct XmlElement {
    std::string name;                 // tag name as written, with any prefix (xs:Layer)
    XmlAttributes attributes;         // document order, duplicates kept
    std::vector<XmlElement> children; // child elements in document order
    std::string text;                 // character data directly inside, joined, trimmed at close
    std::uint32_t line = 1;           // 1-based line of the start tag

    // The part of the name after its last ':'.
    std::string_view local_name() const;

    // Value of the first attribute whose local name matches, or null.
    const std::string* find_attribute(std::string_view local, NameMatch match = NameMatch::Exact) const;
    // First child whose local name matches, or null.
    const XmlElement* first_child(std::string_view local, NameMatch match = NameMatch::Exact) const;
    // Children whose local name matches, in document order.
    std::vector<const XmlElement*> children_named(std::string_view local,
                                                  NameMatch match = NameMatch::Exact) const;

    bool operator==(const XmlElement&) const = default;
};

// The part of a name after its last ':' (the whole name when it holds none).
std::string_view xml_local_name(std::string_view name);
// True when the local name of `name` equals `local` under the given rule.
bool xml_name_matches(std::string_view name, std::string_view local, NameMatch match);

// Open elements allowed at once; a deeper start tag ends the reading.
inline constexpr std::size_t kXmlMaxDepth = 64;

// Reads the whole text of one file into its root element. Findings are appended to `findings` under
// `file`, at most kFindingGroupLimit of one id followed by a summary of the rest. Absent only when no
// root element was found (with `xml.empty`).
std::optional<XmlElement> read_xml(std::string_view text, std::string_view file, Diagnostics& findings);

// Decodes the predefined entities and numeric character references of a text; anything else, an
// unknown name or an invalid code included, stays as written.
std::string decode_xml_references(std::string_view text);

} // namespace tarvek::odb
