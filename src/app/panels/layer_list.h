#pragma once
// The Layers tab of the side panel: its state, and the default layer colours of each palette.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/panels/layer_groups.h"
#include "app/prefs.h"
#include "app/state.h"
#include "app/view_setup.h"
#include "design/layer_style.h"
#include "ui/color.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

struct LayerListState {
    // Open state of each group of LAYER_GROUPS, set by its header's arrow; kept in storage.
    std::array<bool, 3> group_open{LAYER_GROUPS[0].open_at_first, LAYER_GROUPS[1].open_at_first,
                                   LAYER_GROUPS[2].open_at_first};
    // Each group body's height when last drawn whole; the opening animation clips to a share of it.
    std::array<float, 3> body_height{10.0f, 10.0f, 10.0f};
    // The groups' members, built once per installed design.
    std::uint64_t generation = 0;
    std::array<std::vector<std::size_t>, 3> members;
};

// One colour per layer style, in the same order: Classic gives each layer its own colour; Soft colours
// by kind and side, inner copper and the documentation kinds cycling through tables of their own.
std::vector<Rgba> default_layer_colours(Palette palette, std::span<const design::LayerStyle> styles);

// The edge drawn around a layer's colour swatch: between the side panel's colour and the text's.
ui::Rgba swatch_edge(const ui::ThemeColors& c);

// The Layers tab of the open design's `styles`: the header row (restore button, preset links), the
// groups and rows, then the clicked row made current and visible and the chosen preset applied to
// `design_view`. The groups' members are found again when `generation` (the installed design) changes.
void layers_tab(ui::UiCtx& ui, std::span<const design::LayerStyle> styles, Palette palette,
                std::uint64_t generation, LayerListState& s, DesignView& design_view);
// The layer groups and rows; reports the clicked row in `clicked`.
void layers_panel(ui::UiCtx& ui, std::span<const design::LayerStyle> styles, std::uint64_t generation,
                  LayerListState& s, DesignView& design_view, std::optional<std::size_t>& clicked);

} // namespace tarvek::app
