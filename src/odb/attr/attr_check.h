#pragma once
// Attribute checks: every attribute a design sets is checked against its definition (the design's own
// definition files first, then the built-in standard table) and turned into a typed AttrValue. A value
// that does not fit is kept as text; nothing here stops a read.
//
// Call flow:
//   attribute list entry  -> check_attribute_list / check_attribute_value
//   record attribute part -> check_attributes (@ number -> name, & number -> text)
//   both                  -> find_attr_definition -> check_attribute_entity -> per-kind value check
//                            (check_option_value, check_integer_value, check_float_value,
//                             check_text_length, check_attribute_range)
// Callers collect these findings apart and pass them through group_diagnostics.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "odb/attr/attr_definitions.h"
#include "odb/attr/attrlist.h"
#include "odb/attr/standard_attributes.h"
#include "odb/diagnostic.h"
#include "odb/text/lexer.h"

namespace tarvek::odb {

// The definition of a name: an own definition, a standard row, or nothing (both null).
struct AttrDefinitionRef {
    const AttrDefinition* own = nullptr;
    const StandardAttribute* standard = nullptr;

    explicit operator bool() const { return own || standard; }
    AttrKind kind() const { return own ? own->kind : standard->kind; } // only when found
    std::size_t option_count() const { return own ? own->options.size() : standard->options.size(); }
    std::string_view option(std::size_t i) const { return own ? own->options[i] : standard->options[i]; }
};

struct AttrBoolean {
    bool value = false;
    bool operator==(const AttrBoolean&) const = default;
};
struct AttrInteger {
    std::int64_t value = 0;
    bool operator==(const AttrInteger&) const = default;
};
struct AttrFloat {
    double value = 0.0; // finite
    bool operator==(const AttrFloat&) const = default;
};
struct AttrText {
    std::string value;
    bool operator==(const AttrText&) const = default;
};
struct AttrChoice {
    std::uint32_t number = 0;
    std::optional<std::string> name; // present when the number names an option of the definition
    bool operator==(const AttrChoice&) const = default;
};
// The value as it stands: no definition, or the value does not fit it. Absent: no value at all.
struct AttrRaw {
    std::optional<std::string> text;
    bool operator==(const AttrRaw&) const = default;
};
using AttrValue = std::variant<AttrBoolean, AttrInteger, AttrFloat, AttrText, AttrChoice, AttrRaw>;

struct CheckedAttr {
    std::string name; // as the caller or the @ table gave it
    AttrValue value;
    bool operator==(const CheckedAttr&) const = default;
};

// A record file's @ or & table for look-ups by number; the first entry of a number counts. Build it
// once per file when many settings are checked.
class AttrTable {
public:
    AttrTable() = default;
    explicit AttrTable(std::span<const TableEntry> entries);
    std::optional<std::string_view> find(std::uint32_t number) const;

private:
    std::vector<std::pair<std::uint32_t, std::string_view>> sorted_; // by number, first entry only
};

// Own definitions in the map's order (system files before userattr, blocks in order), then the
// standard rows; names compared ignoring ASCII case.
AttrDefinitionRef find_attr_definition(const AttrDefinitions& definitions, std::string_view name);

// True when `word` names `entity` (ASCII case ignored); COMP also names COMPONENT, PRODUCT names JOB,
// and ALL or EALL name every entity.
bool entity_matches(std::string_view entity, std::string_view word);

// Checks every entry of an attribute list; the values are dropped.
void check_attribute_list(const AttrDefinitions& definitions, std::span<const AttrListEntry> entries,
                          std::string_view entity, std::string_view file, Diagnostics& findings);

// One name = value setting (attribute lists, the feature-properties panel). Options may be given by
// name or number.
CheckedAttr check_attribute_value(const AttrDefinitions& definitions, std::string_view name,
                                  std::string_view value, std::string_view entity, std::string_view file,
                                  std::optional<std::uint32_t> line, Diagnostics& findings);

// One numbered setting of a record's attribute part. Nothing when the number is not in the @ table
// (`attr.undefined_index`).
std::optional<CheckedAttr> check_attributes(const AttrDefinitions& definitions, const AttrSetting& setting,
                                            const AttrTable& names, const AttrTable& texts,
                                            std::string_view entity, std::string_view file,
                                            std::optional<std::uint32_t> line, Diagnostics& findings);
std::optional<CheckedAttr> check_attributes(const AttrDefinitions& definitions, const AttrSetting& setting,
                                            std::span<const TableEntry> names,
                                            std::span<const TableEntry> texts, std::string_view entity,
                                            std::string_view file, std::optional<std::uint32_t> line,
                                            Diagnostics& findings);

// The pieces, for callers that check one aspect.
void check_undefined_attribute(std::string_view name, std::string_view file,
                               std::optional<std::uint32_t> line, Diagnostics& findings);
void check_attribute_entity(std::string_view name, const AttrDefinitionRef& def, std::string_view entity,
                            std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);
AttrValue check_option_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                             std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);
AttrValue check_integer_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                              std::string_view file, std::optional<std::uint32_t> line,
                              Diagnostics& findings);
AttrValue check_float_value(std::string_view name, const AttrDefinitionRef& def, std::string_view value,
                            std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);
void check_text_length(std::string_view name, const AttrDefinitionRef& def, std::string_view text,
                       std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);
void check_attribute_range(std::string_view name, const AttrDefinitionRef& def, double value,
                           std::string_view file, std::optional<std::uint32_t> line, Diagnostics& findings);

} // namespace tarvek::odb
