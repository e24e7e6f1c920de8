#pragma once
// The annotation labels written onto the board (net names, pin numbers, designators), the component
// centre crosses and the pin-1 marks: the first step of the review overlay.
//
// Call flow of paint_labels (one frame):
//   layer key (drawn layers, fills cover) -> cover bytes reset | view key -> view-changed time
//   -> designators, then net and pin labels in list order: layer drawn? -> room (track clipped to the
//      view, copper area moved to its inscribed circle once the view is still) -> covered by copper
//      above? (cached per label) -> size rules -> overlap grid of 64-point cells -> text
//   -> at most 900 labels; a deferred area asks for a repaint 150 ms later (a pass marked `still`
//      places every area at once: a copied picture gets the labels the view shows once still)
//   paint_component_marks: centre crosses and pin-1 marks of components large enough on screen

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/board_view/painter.h"
#include "app/prefs.h"
#include "app/view_setup.h"
#include "design/design.h"
#include "render/board_renderer.h"

namespace tarvek::app {

// The inscribed circle of an area label, computed for one view.
struct AreaSpot {
    std::uint64_t view_key = 0;
    std::optional<design::InscribedCircle> circle;
};

// What the label pass keeps between frames. Cleared whenever the open design's drawing changes.
struct OverlayCaches {
    std::uint64_t layer_key = 0;
    std::vector<std::uint8_t> cover; // per label: 0 untested, 1 visible, 2 covered
    std::uint64_t view_key = 0;
    double view_changed = 0.0; // frame-clock seconds
    std::unordered_map<std::size_t, AreaSpot> areas;
};

// At most this many labels are drawn per frame.
inline constexpr std::size_t kMaxLabelsPerFrame = 900;

// The screen mapping of the overlay: view rectangle, centre (mm from the origin), scale (mm per point)
// and the drawing origin (nm).
struct ScreenMap {
    ScreenRect rect;
    Vec2 centre;
    float scale = 0.1f;
    board::Point origin;

    Vec2 to_screen(std::int64_t x, std::int64_t y) const;
    Vec2 mm_to_screen(Vec2 mm) const;
    std::array<std::int64_t, 2> to_board(Vec2 p) const;
    double points_per_nm() const { return 1.0 / (double(scale) * 1'000'000.0); }
};

// The frame's inputs of the label pass besides the design.
struct LabelInput {
    ScreenMap map;
    std::span<const std::size_t> drawn; // board layers of the draw list in draw order, each once
    bool fills_cover = false;           // copper fills hide what lies under them
    std::span<const LayerView> views;   // per board layer
    Overlays overlays;
    bool hide_single_pin_nets = true;
    double now = 0.0; // frame-clock seconds
    // Placed as once the view is still, in this one pass (a picture copy): no wait, no budget.
    bool still = false;
};

struct LabelOutcome {
    std::size_t drawn = 0;
    bool deferred = false; // an area label waits for the view to be still: repaint in 150 ms
};

// Distinct board-layer indices of `draws` (features and fills parts of layers below `layer_count`) in
// draw order, and whether copper fills count as covering.
std::vector<std::size_t> drawn_layers_of(std::span<const render::LayerDraw> draws, std::size_t layer_count);
bool fills_cover(const FillSettings& fills);

// For every board layer, the copper layers drawn after it in `drawn`.
std::vector<std::vector<std::size_t>> copper_layers_above(std::span<const design::LayerStyle> styles,
                                                          std::span<const std::size_t> drawn);

// The smaller side of the geometry's outline box in points; 0 without outline points.
float pad_min_extent(const board::FeatureGeometry& geometry, double points_per_nm);

LabelOutcome paint_labels(Painter& p, const design::Design& design, const LabelInput& in,
                          OverlayCaches& caches);

void paint_component_marks(Painter& p, const design::Design& design, const LabelInput& in);

} // namespace tarvek::app
