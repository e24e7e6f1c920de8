#pragma once
// Attribute definition files: misc/userattr (the design's own attributes) and misc/sysattr or
// misc/sysattr.* (the design's copies of system definitions). Each is a structured file of
// TYPE { NAME=... OPTIONS=... } blocks; one block gives one AttrDefinition.
//
// Call flow:
//   read_attr_definition_files(container) -> misc files in byte order -> read_attr_definitions each
//   read_attr_definitions(text)           -> read_structured -> UNITS -> one AttrDefinition per block

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/attr/attr_types.h"
#include "odb/container/container.h"
#include "odb/diagnostic.h"
#include "odb/text/structured.h"
#include "odb/text/values.h"

namespace tarvek::odb {

struct AttrDefinitionFile {
    std::vector<AttrDefinition> definitions; // in block order; a name may occur more than once
    FileUnits units = FileUnits::Inch;       // the file's UNITS, else the design's
    // Positions of `definitions` ordered by ASCII-lower-case name, the earlier block first among equal
    // names; set by index_attr_definitions so that look-ups are logarithmic. A file built by hand
    // without it is searched block by block.
    std::vector<std::uint32_t> by_name;

    // Equal definitions and units; the index follows from them.
    bool operator==(const AttrDefinitionFile& o) const {
        return definitions == o.definitions && units == o.units;
    }
};

// Fills `by_name` of a definition file (read_attr_definitions does this).
void index_attr_definitions(AttrDefinitionFile& file);
// The first definition of the file whose name equals `name` ignoring ASCII case, or null.
const AttrDefinition* find_in_definition_file(const AttrDefinitionFile& file, std::string_view name);

// The design's definition files keyed by their name in misc/ ("sysattr", "sysattr.dfm", "userattr").
// std::less on std::string orders bytes as unsigned, so iteration visits the files in byte order of
// their names: every system file before "userattr".
using AttrDefinitions = std::map<std::string, AttrDefinitionFile, std::less<>>;

// What a file name in misc/ is to the definitions: "userattr" is the user file, "sysattr" and
// "sysattr.*" system files, anything else none (the names as the container lists them).
enum class AttrDefinitionRole : std::uint8_t { None, System, User };
AttrDefinitionRole attr_definition_role(std::string_view misc_file_name);

// Reads one definition file. `user` is on for misc/userattr: a leading '.' in a name is then reported
// (`name.illegal` and `attrdef.user_dot`) but the definition is kept.
AttrDefinitionFile read_attr_definitions(std::string_view text, std::string_view file,
                                         std::optional<FileUnits> design_units, bool user,
                                         Diagnostics& findings);

// Reads every definition file in the container's misc/ folder, in byte order of the names. A missing
// file is skipped silently; any other read error gives the Error `model.unreadable` and the file adds
// nothing.
AttrDefinitions read_attr_definition_files(const Container& container, std::optional<FileUnits> design_units,
                                           Diagnostics& findings);

// MIN_VAL / MAX_VAL of a block: missing or blank gives nothing silently; a value that is not a finite
// number gives nothing and the Warning `attrdef.bad_number` at the setting's line.
std::optional<double> parse_attrdef_number(const StructuredBlock& block, std::string_view key,
                                           std::string_view definition_name, std::string_view file,
                                           Diagnostics& findings);

// The block's own settings whose keys are none of the thirteen known keys, one at a time: starts at
// `pos` (0 for the first call), returns the next such setting and moves `pos` past it, or null at the
// end. Nested blocks are skipped.
const StructuredSetting* next_other_setting(const StructuredBlock& block, std::size_t& pos);

} // namespace tarvek::odb
