#pragma once
// Structured reader: KEY=VALUE settings grouped into NAME { ... } blocks that may nest (layer matrix,
// job info, step headers, attribute lists and definitions, drill tools, HDI netlist, dimensions).
// The result is a tree in file order; nothing is merged (a key written twice is held twice) and keys
// and names keep their case. Readers look up what they know with the helpers at the end.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

class FindingSink;

// Blocks open at once; a deeper block start ends the reading (`structured.too_deep`).
inline constexpr std::size_t kMaxStructuredDepth = 16;

struct StructuredItem;

struct StructuredSetting {
    std::string key;   // trimmed, not empty
    std::string value; // trimmed, may be empty
    std::uint32_t line = 0;

    bool operator==(const StructuredSetting&) const = default;
};

struct StructuredBlock {
    std::string name;
    std::uint32_t line = 0;            // line of the block's name
    std::vector<StructuredItem> items; // file order; a nested block sits where it was closed

    bool operator==(const StructuredBlock&) const;
};

struct StructuredItem {
    std::variant<StructuredSetting, StructuredBlock> value;

    const StructuredSetting* setting() const { return std::get_if<StructuredSetting>(&value); }
    const StructuredBlock* block() const { return std::get_if<StructuredBlock>(&value); }
    bool operator==(const StructuredItem&) const = default;
};

inline bool StructuredBlock::operator==(const StructuredBlock& o) const {
    return name == o.name && line == o.line && items == o.items;
}

struct StructuredFile {
    std::vector<StructuredItem> items; // top level, file order
};

// Findings: `structured.syntax` (Warning), `structured.unbalanced` (Warning), `structured.too_deep`
// (Error, the rest of the file is ignored). Unclosed blocks are kept with their contents.
StructuredFile read_structured(std::string_view text, std::string_view file, Diagnostics& findings);
StructuredFile read_structured(std::string_view text, std::string_view file, FindingSink& findings);

// The first setting among `items` whose key equals `key` ignoring ASCII case, or null.
const StructuredSetting* find_setting(const std::vector<StructuredItem>& items, std::string_view key);
// The first block among `items` whose name equals `name` ignoring ASCII case, or null.
const StructuredBlock* find_block(const std::vector<StructuredItem>& items, std::string_view name);

} // namespace tarvek::odb
