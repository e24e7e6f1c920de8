#pragma once
// Drawing dimensions of a layer (steps/<step>/layers/<layer>/dimensions): nested blocks, DIMENSION for
// the dimensions and PARAMETERS for the styles they use. The blocks are kept as a tree of names and
// settings; only the dimension type and the style reference are checked, nothing else is interpreted.
//
// Call flow:
//   read_dimensions -> read_structured -> UNITS, VERSION -> collect_dimension_blocks (every depth)
//                   -> build_dimension_block per DIMENSION / PARAMETERS -> type and style checks

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/structured.h"
#include "odb/text/values.h"

namespace tarvek::odb {

struct DimensionBlock {
    std::string name;                                          // as written
    std::vector<std::pair<std::string, std::string>> settings; // the block's own (key, value), file order
    std::vector<DimensionBlock> children; // direct sub-blocks other than DIMENSION and PARAMETERS
    std::uint32_t line = 0;               // line of the block's name

    bool operator==(const DimensionBlock&) const = default;
};

struct LayerDimensions {
    std::vector<DimensionBlock> parameters; // every PARAMETERS block, at any depth
    std::vector<DimensionBlock> dimensions; // every DIMENSION block, at any depth
    std::optional<std::uint32_t> version;   // top-level VERSION
    FileUnits units = FileUnits::Inch;      // top-level UNITS, else the design's

    bool operator==(const LayerDimensions&) const = default;
};

// Depth below which blocks are searched for DIMENSION and PARAMETERS blocks.
inline constexpr std::size_t kMaxDimensionSearchDepth = 16;

// Findings: those of the structured reader, `units.missing` / `units.invalid`, then per dimension
// `dimensions.type` and `dimensions.parameters` (Warnings; the dimension is kept).
LayerDimensions read_dimensions(std::string_view text, std::string_view file,
                                std::optional<FileUnits> design_units, Diagnostics& findings);

// Gathers the DIMENSION and PARAMETERS blocks among `items` and, while `depth` is below the search
// depth, inside every block, in depth-first order of the blocks' starts.
void collect_dimension_blocks(const std::vector<StructuredItem>& items, LayerDimensions& result,
                              std::size_t depth);

// One block with its settings and its sub-blocks other than DIMENSION and PARAMETERS.
DimensionBlock build_dimension_block(std::string_view name, const std::vector<StructuredItem>& items,
                                     std::uint32_t line);

} // namespace tarvek::odb
