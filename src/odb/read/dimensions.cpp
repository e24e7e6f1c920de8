/*
 * Reads a layer's dimensions file: the structured reader turns the text into nested items, the
 * top-level UNITS and VERSION are taken, and every DIMENSION and PARAMETERS block at any depth up
 * to the search limit is gathered into two flat lists. Each gathered block keeps its settings and
 * its other sub-blocks as a tree. Then each dimension's TYPE is checked against a fixed list, and
 * its PARAMETERS reference against the IDs of the gathered styles. Both checks only warn, and the
 * dimension is kept either way.
 */
#include "odb/read/dimensions.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// The accepted values of a dimension's TYPE, compared without regard to case.
constexpr std::array<std::string_view, 9> kDimensionTypes = {
    "ANGLE", "RADIUS", "CENTER", "CHAMFER", "PARALLEL", "VERTICAL", "DIAMETER", "LOCATION", "HORIZONTAL",
};

// Keys match without regard to case, and the first match wins when a key repeats; nullptr when the
// block has no such setting.
const std::string* block_setting(const DimensionBlock& b, std::string_view key) {
    for (const auto& [k, v] : b.settings)
        if (eq_ignore_case(k, key)) return &v;
    return nullptr;
}

bool known_type(std::string_view value) {
    for (const auto t : kDimensionTypes)
        if (eq_ignore_case(value, t)) return true;
    return false;
}

} // namespace

DimensionBlock build_dimension_block(std::string_view name, const std::vector<StructuredItem>& items,
                                     std::uint32_t line) {
    DimensionBlock b;
    b.name = std::string(name);
    b.line = line;
    for (const auto& item : items) {
        if (const auto* s = item.setting()) {
            b.settings.emplace_back(s->key, s->value);
        } else if (const auto* sub = item.block()) {
            // Skipped here because collect_dimension_blocks gathers them on its own; each one then
            // appears once in the flat lists instead of also as a child.
            if (eq_ignore_case(sub->name, "DIMENSION") || eq_ignore_case(sub->name, "PARAMETERS")) continue;
            b.children.push_back(build_dimension_block(sub->name, sub->items, sub->line));
        }
    }
    return b;
}

void collect_dimension_blocks(const std::vector<StructuredItem>& items, LayerDimensions& result,
                              std::size_t depth) {
    for (const auto& item : items) {
        const auto* block = item.block();
        if (!block) continue;
        if (eq_ignore_case(block->name, "DIMENSION"))
            result.dimensions.push_back(build_dimension_block(block->name, block->items, block->line));
        else if (eq_ignore_case(block->name, "PARAMETERS"))
            result.parameters.push_back(build_dimension_block(block->name, block->items, block->line));
        // A gathered block is also searched further, so nested blocks are found. Calls run at
        // depths 0 through 16, so blocks nested up to 17 deep are found, and deeper ones are left
        // out without a finding.
        if (depth < kMaxDimensionSearchDepth) collect_dimension_blocks(block->items, result, depth + 1);
    }
}

LayerDimensions read_dimensions(std::string_view text, std::string_view file,
                                std::optional<FileUnits> design_units, Diagnostics& findings) {
    LayerDimensions out;
    StructuredFile parsed;
    {
        FindingSink structured_sink(findings);
        parsed = read_structured(text, file, structured_sink);
    }

    const StructuredSetting* units = find_setting(parsed.items, "UNITS");
    out.units = file_units(units ? std::optional<std::string_view>(units->value) : std::nullopt, design_units,
                           true, file, std::nullopt, findings);
    if (const StructuredSetting* version = find_setting(parsed.items, "VERSION"))
        out.version = parse_uint32(trim_space(version->value));

    collect_dimension_blocks(parsed.items, out, 0);

    // The style names once, sorted: a file may hold many dimensions and many styles.
    std::vector<std::string_view> styles;
    // The views point into out.parameters, which is not changed after this, so they stay valid
    // through the checks.
    styles.reserve(out.parameters.size());
    for (const auto& p : out.parameters)
        if (const std::string* id = block_setting(p, "ID")) styles.push_back(*id);
    std::sort(styles.begin(), styles.end());

    FindingSink sink(findings);
    for (const auto& d : out.dimensions) {
        const std::string* type = block_setting(d, "TYPE");
        // A missing TYPE is reported like an unknown one, with an empty quoted name.
        if (!type || !known_type(*type))
            sink.warning("dimensions.type", file, d.line,
                         "Unknown dimension type " + quote_text(type ? std::string_view(*type) : ""));
        const std::string* style = block_setting(d, "PARAMETERS");
        // A dimension with no PARAMETERS setting uses no style and is not checked.
        if (!style) continue;
        // Unlike the key matching, this search is case-sensitive: style "A" does not match ID "a".
        if (!std::binary_search(styles.begin(), styles.end(), std::string_view(*style)))
            sink.warning("dimensions.parameters", file, d.line,
                         "A dimension uses style " + *style + ", which is not defined");
    }
    return out;
}

} // namespace tarvek::odb
