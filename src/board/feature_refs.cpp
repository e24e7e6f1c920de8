/*
 * Maps EDA feature references onto the shapes of a built board. resolve_eda_layers runs once to
 * match each EDA layer name to a board layer index. resolve_feature_ref then uses that table and
 * first_shape_of_feature to turn a (layer, feature) pair into a (layer, shape) pair.
 */
#include "board/feature_refs.h"

#include <algorithm>

#include "base/text.h"

namespace tarvek::board {

std::vector<std::optional<std::uint64_t>> resolve_eda_layers(const odb::EdaData& eda, const Board& board) {
    std::vector<std::optional<std::uint64_t>> resolved(eda.layers.size());
    for (std::size_t i = 0; i < eda.layers.size(); ++i) {
        for (std::size_t j = 0; j < board.layers.size(); ++j) {
            // The break keeps the first board layer of a name when several match.
            if (eq_ignore_case(board.layers[j].name, eda.layers[i])) {
                resolved[i] = j;
                break;
            }
        }
    }
    return resolved;
}

std::optional<std::uint64_t> first_shape_of_feature(const ShapeList& shapes, std::uint32_t feature) {
    if (feature == FeatureGeometry::kNoFeature) return std::nullopt;
    // Shapes without a feature come first; the bisection below relies on non-decreasing feature
    // numbers after them.
    auto first = std::find_if(shapes.begin(), shapes.end(), [](const FeatureGeometry& g) {
        return g.feature != FeatureGeometry::kNoFeature;
    });
    auto it = std::partition_point(first, shapes.end(),
                                   [feature](const FeatureGeometry& g) { return g.feature < feature; });
    if (it == shapes.end() || it->feature != feature) return std::nullopt;
    // The index counts from the start of the whole list, leading shapes included.
    return static_cast<std::uint64_t>(it - shapes.begin());
}

std::optional<std::pair<std::uint64_t, std::uint64_t>>
resolve_feature_ref(const odb::EdaFeatureRef& ref,
                    const std::vector<std::optional<std::uint64_t>>& resolved_layers, const Board& board) {
    if (ref.layer >= resolved_layers.size() || !resolved_layers[ref.layer]) return std::nullopt;
    const std::uint64_t layer = *resolved_layers[ref.layer];
    if (layer >= board.layers.size()) return std::nullopt;
    auto shape = first_shape_of_feature(board.layers[layer].shapes, ref.feature);
    if (!shape) return std::nullopt;
    return std::pair{layer, *shape};
}

} // namespace tarvek::board
