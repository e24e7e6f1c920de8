#pragma once
// The default display entry of every built layer (list text, colour, side, first visibility) and the
// row spans of the drill layers.
//
// Side: relative to the outermost board copper rows (smallest row = top, largest = bottom). Colours:
// fixed per kind and side; inner copper and the miscellaneous kinds cycle through small tables, each
// with its own counter advanced while the layers are walked in order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "odb/read/design.h"

namespace tarvek::design {

enum class LayerSide : std::uint8_t { Top = 0, Inner = 1, Bottom = 2, None = 3 };

// Red, green, blue, alpha; each 0..1, not premultiplied.
using Colour = std::array<float, 4>;

struct LayerStyle {
    std::string name;    // the board layer's name
    std::string group;   // display text of the kind
    odb::LayerKind kind; // copy, including the text of Other
    std::uint64_t shape_count = 0;
    Colour colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t row = 0; // matrix row
    bool board = false;    // context Board
    bool visible = false;  // shown when the design is first displayed
    LayerSide side = LayerSide::None;
};

// Which matrix rows the holes of one drill layer connect. A span that cannot be determined reaches
// every row (0 .. max), so callers testing first_row <= row <= last_row treat it as through all.
struct DrillSpan {
    std::uint64_t layer = 0; // index into the board's layers
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;

    bool operator==(const DrillSpan&) const = default;
};

inline constexpr std::uint32_t kAllRows = 0xFFFF'FFFFu;

// The list text of a layer kind ("Plane" for power/ground, "Overlay" for silkscreen, ...); Other
// kinds show their own text.
std::string layer_group_text(const odb::LayerKind& kind);

// One style per layer, in the same order.
std::vector<LayerStyle> default_layer_styles(std::span<const board::BoardLayer> layers);

// The Soft palette's colours, one per style in the same order: copper by side (inner copper cycling
// through a table of its own), masks, paste, silkscreen, drill, rout and component layers by kind, the
// documentation kinds cycling through another table. The design's own colours are the Classic palette.
std::vector<Colour> soft_layer_colours(std::span<const LayerStyle> styles);

// The outer copper layer of a side: the first top copper layer, or the last bottom one; none when the
// side has no copper.
std::optional<std::size_t> outer_copper_layer(std::span<const LayerStyle> styles, bool bottom);

// One span per drill layer of `board_layers`, in layer order, from the START_NAME / END_NAME of the
// layer's matrix entry (names matched ignoring ASCII case).
std::vector<DrillSpan> drill_spans(const odb::OdbDesign& design,
                                   std::span<const board::BoardLayer> board_layers);

} // namespace tarvek::design
