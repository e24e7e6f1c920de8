/*
 * Decides which layers each visibility preset shows and which layers belong to each of the layer
 * list's groups, using each LayerStyle's board flag, side, kind and shape count.
 */
#include "app/panels/layer_groups.h"

namespace tarvek::app {

using Kind = odb::LayerKind;

bool layer_preset_shows(LayerPreset preset, const design::LayerStyle& s) {
    // A layer without shapes is hidden by every preset, even All.
    if (s.shape_count == 0) return false;
    const bool dielectric = s.kind.type == Kind::Dielectric;
    switch (preset) {
    // Bottom and Top show non-dielectric board layers on their own side plus those with no side.
    case LayerPreset::Bottom:
        return s.board && !dielectric &&
               (s.side == design::LayerSide::Bottom || s.side == design::LayerSide::None);
    case LayerPreset::Top:
        return s.board && !dielectric &&
               (s.side == design::LayerSide::Top || s.side == design::LayerSide::None);
    // Copper ignores the board flag and side: any copper or drill layer that has shapes.
    case LayerPreset::Copper:
        return s.kind.is_copper() || s.kind.type == Kind::Drill;
    case LayerPreset::None:
        return false;
    case LayerPreset::All:
        // All still hides dielectric layers.
        return !dielectric;
    }
    return false;
}

void apply_layer_preset(LayerPreset preset, std::span<const design::LayerStyle> styles,
                        std::span<LayerView> views) {
    // Only the common prefix of the two lists is touched; extra styles or views are left
    // unchanged.
    const std::size_t n = std::min(styles.size(), views.size());
    for (std::size_t i = 0; i < n; ++i)
        views[i].visible = layer_preset_shows(preset, styles[i]);
}

const std::array<LayerGroup, 3> LAYER_GROUPS{{
    {"Board", true, [](const design::LayerStyle& s) { return s.board && s.kind.type != Kind::Dielectric; }},
    {"Documentation", true, [](const design::LayerStyle& s) { return !s.board; }},
    {"Dielectric", false, [](const design::LayerStyle& s) { return s.kind.type == Kind::Dielectric; }},
}};

// Indices are appended group by group in layer order, and a layer that matches two groups is
// listed in both.
std::array<std::vector<std::size_t>, 3> layer_group_members(std::span<const design::LayerStyle> styles) {
    std::array<std::vector<std::size_t>, 3> out;
    for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g)
        for (std::size_t i = 0; i < styles.size(); ++i)
            if (LAYER_GROUPS[g].member(styles[i])) out[g].push_back(i);
    return out;
}

} // namespace tarvek::app
