#include "app/board_view/trace_length.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/board_view/painter.h"
#include "base/text.h"
#include "board/numeric.h"
#include "ui/color.h"

namespace tarvek::app {

std::string length_text(double nm, Units units) {
    return units == Units::Mil ? fmt::format("{:.2f} mil", nm / 25'400.0)
                               : fmt::format("{:.3f} mm", nm / 1e6);
}

std::optional<std::string> trace_card_text(const TraceLengthState& t, Units units) {
    if (t.error) return *t.error;
    if (t.route_index >= t.routes.size()) return std::nullopt;
    const design::RoutePath& r = t.routes[t.route_index];
    std::string text = "Trace " + length_text(r.length, units);
    if (r.vias > 0) text += fmt::format(" · {} via{}", r.vias, r.vias == 1 ? "" : "s");
    // A through-hole pin's own hole changes the layer too, but it is no via.
    if (r.pin_holes == 1) text += " · 1 layer change through a pin";
    if (r.pin_holes > 1) text += fmt::format(" · {} layer changes through pins", r.pin_holes);
    if (r.fill_length > 0.0) text += fmt::format(" · {} across fills", length_text(r.fill_length, units));
    if (!r.series_parts.empty()) {
        text += "\nThrough ";
        for (std::size_t i = 0; i < r.series_parts.size(); ++i)
            text += (i ? ", " : "") + r.series_parts[i];
    }
    if (t.routes.size() >= 2)
        text += fmt::format("\nRoute {} of {} · Tab for the next", t.route_index + 1, t.routes.size());
    return text;
}

std::uint64_t step_route_index(std::uint64_t index, std::uint64_t routes, bool forward, bool back) {
    if (routes < 2) return index;
    if (forward) index = (index + 1) % routes;
    if (back) index = (index + routes - 1) % routes;
    return index;
}

std::vector<std::array<Vec2, 2>> dash_segments(Vec2 a, Vec2 b) {
    std::vector<std::array<Vec2, 2>> out;
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len >= 1.0f)) return out;
    const float ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    for (float s = 0.0f; s < len; s += 10.0f) {
        const float e = std::min(s + 6.0f, len);
        out.push_back({Vec2{a.x + ux * s, a.y + uy * s}, Vec2{a.x + ux * e, a.y + uy * e}});
    }
    return out;
}

std::array<std::uint8_t, 4> lighten_route_colour(float r, float g, float b) {
    auto ch = [](float c) { return std::uint8_t(std::clamp(0.7f * c + 0.3f, 0.0f, 1.0f) * 255.0f); };
    return {ch(r), ch(g), ch(b), 255};
}

void App::toggle_trace_length_mode() {
    const bool was = board_tools.trace.on;
    clear_tools();
    board_tools.trace.on = !was;
}

std::optional<design::ShapeAt> App::route_pad_at_pointer(const ScreenRect& rect, Vec2 p) const {
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    if (!d) return std::nullopt;
    const auto at = pointer_to_nm(design_view.pose, rect, p, {d->origin.x, d->origin.y});
    return d->design.copper_pad_at(shown_layer_indices(compared), at[0], at[1],
                                   points_to_nm(kPickPoints, design_view.pose.scale));
}

namespace {

constexpr ui::Rgba kHoveredPad{218, 198, 119, 220};
constexpr ui::Rgba kChosenPad{245, 158, 11, 255};
constexpr ui::Rgba kOutlineHalo{0, 0, 0, 160};
constexpr ui::Rgba kSegmentHalo{0, 0, 0, 150};
constexpr ui::Rgba kRingHalo{0, 0, 0, 170};
constexpr ui::Rgba kWhite{255, 255, 255, 255};

void dashes(Painter& p, const std::vector<std::array<Vec2, 2>>& d, ui::Rgba c, float w) {
    for (const auto& s : d)
        p.line(s[0], s[1], w, c);
}

} // namespace

void App::paint_feature_outline(Painter& dl, const ScreenRect& rect, bool compared, std::uint64_t layer,
                                std::uint64_t feature, ui::Rgba colour) const {
    const engine::OpenDesign* d = side_design(compared);
    if (!d || layer >= d->design.board.layers.size()) return;
    const auto& shapes = d->design.board.layers[layer].shapes;
    if (feature >= shapes.size()) return;
    const Origin origin{open_design ? open_design->origin.x : d->origin.x,
                        open_design ? open_design->origin.y : d->origin.y};
    std::vector<Vec2> pts;
    for (const board::Contour& contour : shapes[feature].outline()) {
        if (contour.size() < 2) continue;
        pts.clear();
        for (const board::Point& q : contour) {
            const Vec2 s = board_mm_to_screen(design_view.pose, rect, board_nm_to_mm({q.x, q.y}, origin));
            pts.push_back(s);
        }
        dl.polyline(pts, true, 4.0f, kOutlineHalo);
        dl.polyline(pts, true, 2.0f, colour);
    }
}

void App::paint_trace_overlay(Painter& dl, const ScreenRect& rect, std::optional<Vec2> hover) const {
    if (!board_tools.trace.on) return;
    if (hover)
        if (auto pad = route_pad_at_pointer(rect, *hover))
            paint_feature_outline(dl, rect, on_compared_side(hover->x), pad->first, pad->second, kHoveredPad);
    if (board_tools.trace.route_index < board_tools.trace.routes.size() &&
        board_tools.trace.routes[board_tools.trace.route_index].points.size() >= 2) {
        const design::RoutePath& r = board_tools.trace.routes[board_tools.trace.route_index];
        const engine::OpenDesign* compared = side_design(true);
        auto screen = [&](const design::RouteNode& n) {
            if (!open_design) return Vec2{0, 0};
            return board_mm_to_screen(
                design_view.pose, rect,
                board_nm_to_mm({n.x, n.y}, {open_design->origin.x, open_design->origin.y}));
        };
        auto base = [&](std::uint64_t layer) -> std::array<float, 3> {
            const std::array<float, 3> fallback{1.0f, 0.8f, 0.3f};
            if (!board_tools.trace.on_compared) {
                if (layer < design_view.layer_displays.size()) {
                    const auto& c = design_view.layer_displays[layer].color;
                    return {c[0], c[1], c[2]};
                }
                return fallback;
            }
            if (!compared || !open_design || layer >= compared->design.layer_styles.size()) return fallback;
            const auto& style = compared->design.layer_styles[layer];
            const auto& mine = open_design->design.layer_styles;
            for (std::size_t i = 0; i < mine.size() && i < design_view.layer_displays.size(); ++i)
                if (eq_ignore_case(mine[i].name, style.name)) {
                    const auto& c = design_view.layer_displays[i].color;
                    return {c[0], c[1], c[2]};
                }
            return {style.colour[0], style.colour[1], style.colour[2]};
        };
        for (std::size_t j = 0; j + 1 < r.points.size(); ++j) {
            const Vec2 a = screen(r.points[j]), b = screen(r.points[j + 1]);
            const auto c3 = base(r.points[j].layer);
            const auto bytes = lighten_route_colour(c3[0], c3[1], c3[2]);
            const ui::Rgba colour{bytes[0], bytes[1], bytes[2], bytes[3]};
            const std::uint8_t kind = j < r.steps.size() ? r.steps[j] : 0;
            if (kind == 3) {
                dl.stroke_circle(a, 6.0f, 3.0f, kRingHalo);
                dl.stroke_circle(a, 6.0f, 1.5f, kWhite);
            } else if (kind == 2 || kind == 4) {
                const auto d = dash_segments(a, b);
                dashes(dl, d, kSegmentHalo, kind == 2 ? 5.0f : 4.0f);
                dashes(dl, d, kind == 2 ? colour : kWhite, kind == 2 ? 2.5f : 1.5f);
            } else {
                dl.line(a, b, 6.0f, kSegmentHalo);
                dl.line(a, b, 3.0f, colour);
            }
        }
    }
    if (board_tools.trace.pad_a)
        paint_feature_outline(dl, rect, board_tools.trace.on_compared, board_tools.trace.pad_a->first,
                              board_tools.trace.pad_a->second, kChosenPad);
    if (board_tools.trace.pad_b)
        paint_feature_outline(dl, rect, board_tools.trace.on_compared, board_tools.trace.pad_b->first,
                              board_tools.trace.pad_b->second, kChosenPad);
}

void App::keep_trace_measurement(ui::UiCtx& ui) {
    if (board_tools.trace.route_index >= board_tools.trace.routes.size() ||
        board_tools.trace.routes[board_tools.trace.route_index].points.empty())
        return;
    const design::RoutePath& r = board_tools.trace.routes[board_tools.trace.route_index];
    std::vector<review::ReviewPoint> path;
    for (const design::RouteNode& n : r.points)
        path.push_back({n.x, n.y});
    // The route's measured length goes with it: its path also passes layer changes and series parts,
    // which add nothing, and its points are the graph's, a little off the copper's own ends.
    engine::edit::AddMeasurement e{path.front(), path.back(), path, measurement_author(prefs.author),
                                   r.length};
    if (!edit_review(ui, std::move(e))) return;
    board_tools.trace.reset_pads();
    toast.set(ui, "Trace measurement kept");
}

} // namespace tarvek::app
