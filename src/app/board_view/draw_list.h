#pragma once
// The layer draw list of one frame: which uploaded parts the renderer draws, in which colour and fill
// mode, first entry first. Slots of a design with L layers: i features of layer i, L + i fills of
// layer i, 2L the board profile, then the compare-mark parts, then the highlight outlines.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/view_setup.h"
#include "design/layer_style.h"
#include "engine/layer_drawing.h"
#include "render/board_renderer.h"

namespace tarvek::app {

struct DrawListInput {
    std::span<const design::LayerStyle> styles;   // the design's layers (board order)
    std::span<const LayerView> views;             // one per layer
    std::span<const engine::LayerGeometry> fills; // the fills part of each layer
    bool profile_drawn = false;                   // the profile part has capsules or triangles
    std::size_t current_layer = 0;
    LayerFocus focus = LayerFocus::Normal;
    FillSettings fill_settings;
    Palette palette = Palette::Soft;
    Rgba substrate{0.0f, 0.0f, 0.0f, 1.0f}; // the dark look's substrate colour (Soft palette's profile)
    bool dim = false;                       // a selection of this design has outlines uploaded
    std::span<const std::uint64_t> outline_layers; // layer of each uploaded highlight outline
    std::uint64_t compare_marks = 0;               // compare-mark parts uploaded behind the profile
    // Set for a compared revision: `current_layer` then indexes these, and every layer of `styles` named
    // like that one counts as current.
    std::span<const design::LayerStyle> open_styles;
};

// The shown layers in drawing order: the current one alone under Single focus (when visible), else
// every visible layer; sorted with the board's drawing order.
std::vector<std::size_t> shown_layers(const DrawListInput& in);

// The frame's entries; `marks` (compare marks, added by the compare view) go after the layers and
// before the highlight outlines.
std::vector<render::LayerDraw> layer_draw_list(const DrawListInput& in,
                                               std::span<const render::LayerDraw> marks = {});

// Board layer indices in pick order: the features entries of `draws` below `layer_count`, from the
// top-most drawn down, each once, with `preferred` moved to the front when present.
std::vector<std::size_t> shown_layer_indices(std::span<const render::LayerDraw> draws,
                                             std::size_t layer_count, std::optional<std::size_t> preferred);

} // namespace tarvek::app
