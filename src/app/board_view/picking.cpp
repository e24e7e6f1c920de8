/*
 * Maps the pointer to board nanometres and finds what lies under it: which side of the compare
 * split it is on, which design and layer order a pick searches, the first feature within the pick
 * tolerance, and the component whose bounds hold a point. pick_layer_order feeds pick_feature, and
 * a hit's coordinates can then go to component_at_point.
 */
#include "app/board_view/picking.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/board_view/board_tools.h"
#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

// pose.scale is taken as millimetres per point, so points x scale x 1e6 gives nanometres; e.g.
// kPickPoints 3 at 0.05 mm/point gives 150000 nm.
std::int64_t points_to_nm(float points, float scale) {
    return board::trunc_i64(double(points) * double(scale) * 1e6);
}

std::array<std::int64_t, 2> pointer_to_nm(const ViewPose& pose, const ScreenRect& rect, Vec2 p,
                                          Origin origin) {
    // Goes through board millimetres first, then shifts by the design's origin.
    return board_mm_to_nm(screen_to_board_mm(pose, rect, p), origin);
}

bool rect_contains(const ScreenRect& r, Vec2 p) {
    return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y;
}

// AllowWhenBlockedByActiveItem keeps the hover reported while a drag on the view holds the active
// item.
std::optional<Vec2> hover_in_view() {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || !ImGui::IsMousePosValid())
        return std::nullopt;
    const ImVec2 p = ImGui::GetIO().MousePos;
    return Vec2{p.x, p.y};
}

bool on_compared_side(const CompareView& compare, float x) {
    // The divider's own column counts as the compared side; with no comparison or a hidden split
    // every x is on the open design's side.
    return compare.comparison && compare.split_shown && x >= compare.divider_x;
}

const engine::OpenDesign* side_design(const engine::OpenDesign* open, const CompareView& compare,
                                      bool compared) {
    if (!compared) return open;
    // Null when the compared side is asked for but no comparison is loaded; callers must check.
    return compare.comparison ? compare.comparison->revision.get() : nullptr;
}

std::vector<std::uint64_t> pick_layer_order(const engine::OpenDesign* open, const CompareView& compare,
                                            bool compared, std::span<const engine::LayerDraw> draws,
                                            std::size_t current_layer) {
    std::vector<std::uint64_t> out;
    if (!open) return out;
    // Without comparison the order comes from the open design's drawn layers, the current layer
    // passed as the preferred one.
    if (!compared) {
        const auto order =
            engine::shown_layer_indices(draws, open->design.board.layers.size(), current_layer);
        out.assign(order.begin(), order.end());
        return out;
    }
    // The compared revision's own drawn layers (one only it has among them), its layer named like
    // the current one first.
    const engine::OpenDesign* other = side_design(open, compare, true);
    if (!other) return out;
    const auto& mine = open->design.layer_styles;
    const auto& theirs = other->design.layer_styles;
    std::optional<std::size_t> preferred;
    // The first revision layer whose name matches case-insensitively wins; if the current index is
    // out of range or nothing matches, no layer is preferred.
    if (current_layer < mine.size())
        for (std::size_t j = 0; j < theirs.size() && !preferred; ++j)
            if (eq_ignore_case(theirs[j].name, mine[current_layer].name)) preferred = j;
    const auto order = engine::shown_layer_indices(draws, other->design.board.layers.size(), preferred);
    out.assign(order.begin(), order.end());
    return out;
}

std::optional<FeatureHit> pick_feature(const engine::OpenDesign& d, std::span<const std::uint64_t> layers,
                                       const ViewPose& pose, const ScreenRect& rect, Vec2 p) {
    const auto at = pointer_to_nm(pose, rect, p, {d.origin.x, d.origin.y});
    // The tolerance shrinks in nanometres as the view zooms in, so the pick stays 3 points on
    // screen.
    const std::int64_t tolerance = points_to_nm(kPickPoints, pose.scale);
    // The first layer in order with a feature near the point wins, so the order decides which of
    // stacked features is hit.
    for (std::uint64_t layer : layers)
        if (auto shape = d.design.feature_at(layer, at[0], at[1], tolerance))
            return FeatureHit{at[0], at[1], layer, *shape};
    return std::nullopt;
}

std::optional<std::uint64_t> component_at_point(const engine::OpenDesign& d, std::int64_t x, std::int64_t y) {
    std::optional<std::uint64_t> best;
    bool best_bottom = false;
    std::int64_t best_area = 0;
    const auto& comps = d.design.components;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        const board::BoundingBox& b = comps[i].bounds;
        // Bounds are inclusive and empty boxes are skipped.
        if (b.is_empty() || x < b.min_x || x > b.max_x || y < b.min_y || y > b.max_y) continue;
        const std::int64_t area =
            board::sat_mul(board::sat_sub(b.max_x, b.min_x), board::sat_sub(b.max_y, b.min_y));
        const bool bottom = comps[i].bottom;
        // A top component beats any bottom one whatever its size, e.g. a 10x10 mm top part over a
        // 2x2 mm bottom part; within one side the smaller area wins, and on equal area the earlier
        // index stays.
        if (!best || (!bottom && best_bottom) || (bottom == best_bottom && area < best_area)) {
            best = i;
            best_bottom = bottom;
            best_area = area;
        }
    }
    return best;
}

} // namespace tarvek::app
