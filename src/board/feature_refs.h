#pragma once
// Where the EDA data's feature references (layer name, feature number) land among the shapes of a
// built board: the board build (reading a layer's nets while it builds) and the design model's net
// tables both resolve them this way.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/geometry.h"
#include "odb/read/eda.h"

namespace tarvek::board {

// For each EDA layer name, the first board layer of that name (ASCII case ignored), or none.
std::vector<std::optional<std::uint64_t>> resolve_eda_layers(const odb::EdaData& eda, const Board& board);

// The first shape of `feature` in a layer's shapes (after the leading PlaneFill run, by bisection on
// the non-decreasing feature numbers), or none. The PlaneFill's number (kNoFeature) never matches:
// the shapes carrying it are the PlaneFill and the copies of nested steps, none a feature of the layer.
std::optional<std::uint64_t> first_shape_of_feature(const ShapeList& shapes, std::uint32_t feature);

// Where the feature reference `ref` lands on the board, as (layer index, shape index): its first
// shape, or none when the layer number, the layer name or the feature number does not resolve.
// `resolved_layers` is the result of resolve_eda_layers for the same EDA data and board.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
resolve_feature_ref(const odb::EdaFeatureRef& ref,
                    const std::vector<std::optional<std::uint64_t>>& resolved_layers, const Board& board);

} // namespace tarvek::board
