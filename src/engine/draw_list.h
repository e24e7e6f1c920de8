#pragma once
// The board's draw list: which prepared drawing parts the GPU renderer draws, in which colour and fill
// mode, first entry first; the slots those parts take, the layers' drawing order and the default look
// of a freshly opened design (layer colours of each palette, substrate, background). One list for the
// board view, the picture copy, the web viewer and the inspector's render.
//
//   default_layer_views(palette, styles), initial_current_layer(styles)   (a freshly opened design)
//   -> DrawListInput (views, current layer, focus, fill settings, palette, selection dimming)
//   -> shown_layers (drawing order) -> layer_draw_list -> the renderer draws the entries in order
//   -> shown_layer_indices (the pick order read back from the list)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "design/layer_style.h"
#include "engine/layer_drawing.h"

namespace tarvek::engine {

using Rgba = std::array<float, 4>; // red, green, blue, alpha; 0..1, straight alpha

// [SECTION] Entries and slots

// Fill modes of an entry.
inline constexpr std::uint8_t kFilled = 0;
inline constexpr std::uint8_t kOutline = 1;
inline constexpr std::uint8_t kHatched = 2;

// One entry of a frame's draw list; the first entry is drawn first.
struct LayerDraw {
    std::uint64_t slot = 0;                              // index into the uploaded parts
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 1.0f}; // r, g, b, a; straight alpha, 0..1
    std::uint8_t mode = kFilled;                         // kFilled, kOutline or kHatched
    bool operator==(const LayerDraw&) const = default;
};

// The parts of a design with `layers` layers, in the order OpenDesign::layer_drawings gives them, then
// the parts the board view uploads behind them.
constexpr std::uint64_t features_slot(std::size_t layer) {
    return layer;
}
constexpr std::uint64_t fills_slot(std::size_t layers, std::size_t layer) {
    return std::uint64_t(layers) + layer;
}
constexpr std::uint64_t profile_slot(std::size_t layers) {
    return 2 * std::uint64_t(layers);
}
// Compare mark k.
constexpr std::uint64_t mark_slot(std::size_t layers, std::uint64_t k) {
    return profile_slot(layers) + 1 + k;
}
// Highlight outline j behind `marks` compare-mark parts.
constexpr std::uint64_t outline_slot(std::size_t layers, std::uint64_t marks, std::uint64_t j) {
    return mark_slot(layers, marks) + j;
}

// [SECTION] The view state the list is made from

enum class Palette : std::uint8_t { Soft, Classic };
enum class FillStyle : std::uint8_t { Filled, Outline, Hatched }; // the fill modes' order
enum class LayerFocus : std::uint8_t { Normal, Monochrome, Single };

// How copper fills are drawn.
struct FillSettings {
    bool see_through = false;
    float opacity = 0.4f;
    FillStyle style = FillStyle::Filled;
    bool operator==(const FillSettings&) const = default;
};

// The display state of one layer.
struct LayerView {
    Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
    bool visible = false;
    bool operator==(const LayerView&) const = default;
};

// [SECTION] Default look

constexpr Rgba opaque_rgb(std::uint32_t rgb) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
            1.0f};
}

// The dark look's board colours: the view's background and the board body the Soft palette fills the
// profile with (a look of its own may replace both).
inline constexpr std::uint32_t kBoardBackgroundRgb = 0x0A0A0A;
inline constexpr std::uint32_t kSubstrateRgb = 0x173D2C;
inline constexpr Rgba kBoardBackground = opaque_rgb(kBoardBackgroundRgb);
inline constexpr Rgba kSubstrate = opaque_rgb(kSubstrateRgb);

// One colour per layer: the Soft palette's (design::soft_layer_colours), or with Classic the design's
// own.
std::vector<Rgba> default_layer_colours(Palette palette, std::span<const design::LayerStyle> styles);

// The layers as a design is first shown: the palette's colours, each layer's first visibility.
std::vector<LayerView> default_layer_views(Palette palette, std::span<const design::LayerStyle> styles);

// The current layer of a freshly opened design: the first top signal layer, else the first visible one,
// else 0.
std::size_t initial_current_layer(std::span<const design::LayerStyle> styles);

// The board profile's colour: black with Classic, else `substrate` (opaque).
Rgba profile_colour(Palette palette, const Rgba& substrate = kSubstrate);

// [SECTION] Drawing order

// The layer drawing order (first drawn first): layers other than Drill and Rout before those, the
// current one after its group's others, then matrix row higher first.
void sort_layer_draw_order(std::vector<std::size_t>& indices, std::span<const design::LayerStyle> styles,
                           std::optional<std::size_t> current);

// The same order's comparison with "current" standing for any layer named `current_name` (ASCII case
// ignored).
struct LayerDrawLess {
    std::span<const design::LayerStyle> styles;
    std::string_view current_name;
    bool operator()(std::size_t a, std::size_t b) const;
};
inline LayerDrawLess layer_draw_less(std::span<const design::LayerStyle> styles,
                                     std::string_view current_name) {
    return {styles, current_name};
}

// The compared revision's order: its layers named like the open design's current layer stand for the
// current layer (`current` indexes `open_styles`; none or outside gives no name).
void sort_layer_draw_order_named(std::vector<std::size_t>& indices,
                                 std::span<const design::LayerStyle> styles,
                                 std::span<const design::LayerStyle> open_styles,
                                 std::optional<std::size_t> current);

// [SECTION] The list

struct DrawListInput {
    std::span<const design::LayerStyle> styles; // the design's layers (board order)
    std::span<const LayerView> views;           // one per layer
    std::span<const LayerGeometry> fills;       // the fills part of each layer
    bool profile_drawn = false;                 // the profile part has capsules or triangles
    // Out of range for none: the order then has no current layer.
    std::size_t current_layer = 0;
    LayerFocus focus = LayerFocus::Normal;
    FillSettings fill_settings;
    Palette palette = Palette::Soft;
    Rgba substrate = kSubstrate;                   // the look's board body (the Soft palette's profile)
    bool dim = false;                              // a selection of this design has outlines uploaded
    std::span<const std::uint64_t> outline_layers; // layer of each uploaded highlight outline
    std::uint64_t compare_marks = 0;               // compare-mark parts uploaded behind the profile
    // Set for a compared revision: `current_layer` then indexes these, and every layer of `styles` named
    // like that one counts as current.
    std::span<const design::LayerStyle> open_styles;
};

// The shown layers in drawing order: the current one alone under Single focus (when visible), else
// every visible layer; sorted with the board's drawing order.
std::vector<std::size_t> shown_layers(const DrawListInput& in);

// The frame's entries: the profile, then per shown layer its fills (when it has any) under its
// features, then `marks` (compare marks, added by the compare view), then the highlight outlines.
std::vector<LayerDraw> layer_draw_list(const DrawListInput& in, std::span<const LayerDraw> marks = {});

// Board layer indices in pick order: the features entries of `draws` below `layer_count`, from the
// top-most drawn down, each once, with `preferred` moved to the front when present.
std::vector<std::size_t> shown_layer_indices(std::span<const LayerDraw> draws, std::size_t layer_count,
                                             std::optional<std::size_t> preferred);

} // namespace tarvek::engine
