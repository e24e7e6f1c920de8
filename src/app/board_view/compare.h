#pragma once
// Comparing the open design with another revision: the comparison's state, the changes filter, the
// coloured marks of the changes on both revisions, the draw list of the compared revision and the
// split view's divider with its before/after labels.
//
// Call flow (the board view's frame, while comparing):
//   compare_mark_key -> (changed) build_compare_marks -> replace_layer_geometry per side
//   layer_draw_list + marks_draws(false) left of the divider, compare_draw_list + marks_draws(true)
//   right of it -> paint_split_divider over both

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_view/painter.h"
#include "app/view_setup.h"
#include "design/compare/change.h"
#include "design/compare/compare.h"
#include "engine/draw_list.h"
#include "engine/open_design.h"
#include "render/board_renderer.h"

namespace tarvek::app {

// Which list the right-hand panel shows.
enum class RightPanelMode : std::uint8_t { Comments, Changes };

// The filter of the changes list, shared with the change marks on the board.
struct ChangeFilter {
    std::array<bool, design::kChangeKindCount> shown_kinds{true, true, true, true}; // by ChangeKind
    std::uint8_t subject = 255; // 255 every subject, else one ChangeSubject
    std::string search;
    bool mark_on_board = true;
    bool largest_first = false;
    bool operator==(const ChangeFilter&) const = default;
};

// The active comparison: the compared revision (drawn in the open design's coordinates), its changes,
// the filter and the change selected in the list (none while listing).
struct Comparison {
    std::shared_ptr<engine::OpenDesign> revision; // shared as the open design is (App::open_design)
    design::CompareResult result;
    ChangeFilter filter;
    std::optional<std::size_t> selected;
    // Per change, its highlight on the open design [0] and on the revision [1], tessellated the first
    // time the marks need it: a new selection or filter only regroups them.
    std::vector<std::optional<std::array<engine::LayerGeometry, 2>>> mark_geometry;
};

// The change's kind is shown, its subject chosen (or all) and the trimmed, lower-cased search text
// is empty or found in its lower-cased name, layer or detail text.
bool change_matches_filter(const ChangeFilter& filter, const design::Change& change);

// One uploaded mark part: the changes of one layer, kind and emphasis on one revision.
struct CompareMark {
    std::optional<std::string> layer; // the changes' layer; none for marks of no layer
    std::uint8_t emphasis = 0;        // 1 for the change selected in the list
    std::uint8_t colour = 0;          // the ChangeKind
    bool operator==(const CompareMark&) const = default;
};

// Mark colours by ChangeKind (sRGB bytes).
inline constexpr std::array<std::array<std::uint8_t, 3>, 4> kMarkColours{
    {{16, 185, 129}, {244, 63, 94}, {245, 158, 11}, {14, 165, 233}}};

// The marks of both revisions, one geometry part per mark, in ascending mark order.
struct CompareMarks {
    std::array<std::vector<CompareMark>, 2> marks;              // [0] open design, [1] revision
    std::array<std::vector<engine::LayerGeometry>, 2> geometry; // one part per mark
};

// The text that decides whether the marks must be built again: every input of build_compare_marks
// that can change while the same revision is compared (the selected change included, so that a new
// selection moves the emphasis).
std::string compare_mark_key(const Comparison& comparison);

// Groups the highlight of every change that passes the filter by mark, per revision, one geometry part
// per group; each change's highlight is tessellated around `origin` once and kept in the comparison.
CompareMarks build_compare_marks(const design::Design& open, const design::Design& revision,
                                 Comparison& comparison, board::Point origin);

// The parts one after the other as one part of a single positive run.
engine::LayerGeometry join_positive(std::span<const engine::LayerGeometry* const> parts);

// Whether a mark on `layer` is drawn: a name matching an open-design layer follows that layer's view,
// else one matching a revision layer follows its default visibility, else it is drawn. `open` is empty
// when no design is open; marks with a layer are then not drawn.
struct MarkLayers {
    std::span<const design::LayerStyle> open;
    std::span<const LayerView> views;
    std::span<const design::LayerStyle> revision;
    bool open_present = true;
    std::span<const design::LayerPair> renamed; // revision layers paired with open layers of other names
};

// The open-design layer that revision layer `j` is compared with: the first of its name (ASCII case
// ignored), else the one it was paired with under another name; none for a layer of its own.
std::optional<std::size_t> open_layer_of(std::span<const design::LayerStyle> open,
                                         std::span<const design::LayerStyle> revision,
                                         std::span<const design::LayerPair> renamed, std::size_t j);
bool mark_shown(const CompareMark& mark, const MarkLayers& layers);

// Draw entries of one revision's marks: the marks of emphasis 0 then 1, each as a fill and an outline,
// mark k at slot first_slot + k.
std::vector<render::LayerDraw> marks_draws(std::span<const CompareMark> marks, std::uint64_t first_slot,
                                           const MarkLayers& layers);

// The inputs of the compared revision's draw list, besides the marks.
struct CompareDrawInput {
    std::span<const design::LayerStyle> open_styles; // the open design's layers
    std::span<const LayerView> views;                // their views
    std::size_t current_layer = 0;                   // index into open_styles
    std::span<const design::LayerStyle> styles;      // the revision's layers
    std::span<const engine::LayerGeometry> fills;    // the revision's fills parts
    bool profile_drawn = false;
    FillSettings fill_settings;
    Palette palette = Palette::Soft;
    Rgba substrate{0.0f, 0.0f, 0.0f, 1.0f};
    bool dim = false; // the selection is on the revision and has outlines uploaded
    std::span<const std::uint64_t> outline_layers;
    std::uint64_t mark_parts = 0;               // mark parts uploaded to the compared renderer
    std::span<const design::LayerPair> renamed; // revision layers paired with open layers of other names
};

// The revision's layers as views: a layer compared with an open-design layer (open_layer_of) takes that
// layer's view (hidden when the match lies beyond the views); the others are visible by their own
// default, in the palette's colour, as the open design's layers are.
std::vector<LayerView> revision_views(const CompareDrawInput& in);

// The compared renderer's draw list: profile, shown layers in drawing order with their fills, the
// marks, then the dimmed selection's outlines.
std::vector<render::LayerDraw> compare_draw_list(const CompareDrawInput& in,
                                                 std::span<const render::LayerDraw> marks);

// The divider x of a split at `fraction` of the view's width.
float split_divider_x(const ScreenRect& view, float fraction);
// The fraction for a pointer x while the divider is dragged, clamped to 0..1.
float split_fraction_at(const ScreenRect& view, float pointer_x);

// A label in white on a black box (alpha 190, radius 6, 8 × 4 points around the text) at (x, y):
// align 0 left, 1 centre, 2 right edge at x.
void medium_label(Painter& p, std::string_view text, int align, Vec2 at);

// The divider at `x` with its handle and arrows, and the "Before · " / "After · " labels when there is
// room for them.
void paint_split_divider(Painter& p, const ScreenRect& view, float x, const ui::ThemeColors& colours,
                         std::string_view before_name, std::string_view after_name);

// The board profile's colour under the Soft palette: the dark look's substrate.
Rgba profile_substrate();

// The box that frames a change: its before and after boxes joined (an empty after box left out),
// widened to at least 2 mm on each side of its centre; none when it has neither box.
std::optional<board::BoundingBox> change_frame_box(const design::Change& change);

// The half of the split view a selected change is framed in, the divider at `split`: left of it (the
// open design) for a change only the open design has, right of it (the revision) for every other, so
// that it is not cut in two by the divider.
ScreenRect change_frame_part(const design::Change& change, const ScreenRect& view, float split);

// The pose that frames `box` in `part` of the view `view`: as zoom_to_box_pose would in `part` alone,
// then shifted so that the box shows in that part of the whole view.
std::optional<ViewPose> frame_in_part(const board::BoundingBox& box, Origin origin, const ScreenRect& part,
                                      const ScreenRect& view);

} // namespace tarvek::app
