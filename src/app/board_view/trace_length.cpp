/*
 * Turns the trace-length tool's state into text, choices and drawing. The result card's text comes
 * from the error or the chosen route, and Tab steps move through the routes found. The overlay
 * paints the hovered pad, the chosen route's segments and the two chosen pads over the board, all
 * in the open design's coordinates. A route found in the compared revision takes its layer colours
 * from the open design's layer of the same name when there is one. The chosen route can also be
 * turned into a measurement to keep, together with its measured length.
 */
#include "app/board_view/trace_length.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/board_view/board_tools.h"
#include "app/board_view/painter.h"
#include "base/text.h"
#include "board/numeric.h"
#include "ui/color.h"

namespace tarvek::app {

std::string length_text(double nm, Units units) {
    // A mil is 25,400 nm and a mm is 1e6 nm, so 2,540,000 nm reads "100.00 mil" or "2.540 mm".
    return units == Units::Mil ? fmt::format("{:.2f} mil", nm / 25'400.0)
                               : fmt::format("{:.3f} mm", nm / 1e6);
}

std::optional<std::string> trace_card_text(const TraceLengthState& t, Units units) {
    // An error is shown instead of any route. An index past the end, which includes having no
    // routes at all, gives no card.
    if (t.error) return *t.error;
    if (t.route_index >= t.routes.size()) return std::nullopt;
    const design::RoutePath& r = t.routes[t.route_index];
    std::string text = "Trace " + length_text(r.length, units);
    // The plural follows the count: 1 gives " · 1 via", 3 gives " · 3 vias".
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
    // This line is only added when there is another route to switch to, and the index is shown
    // 1-based: index 0 of 3 reads "Route 1 of 3".
    if (t.routes.size() >= 2)
        text += fmt::format("\nRoute {} of {} · Tab for the next", t.route_index + 1, t.routes.size());
    return text;
}

std::uint64_t step_route_index(std::uint64_t index, std::uint64_t routes, bool forward, bool back) {
    // With no route or a single route, the index is returned as it came.
    if (routes < 2) return index;
    if (forward) index = (index + 1) % routes;
    // Adding `routes` before subtracting keeps the unsigned value from going below zero. For
    // example, index 0 of 3 going back gives (0+3-1)%3 = 2, and index 2 going forward gives 0. If
    // both keys are pressed in the same frame, the two steps cancel out.
    if (back) index = (index + routes - 1) % routes;
    return index;
}

std::vector<std::array<Vec2, 2>> dash_segments(Vec2 a, Vec2 b) {
    std::vector<std::array<Vec2, 2>> out;
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    // Written as a negated comparison so that a NaN length also yields no dashes.
    if (!(len >= 1.0f)) return out;
    const float ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    // For a length of 25, this gives the dashes 0–6, 10–16 and 20–25, the last one cut at b.
    for (float s = 0.0f; s < len; s += 10.0f) {
        const float e = std::min(s + 6.0f, len);
        out.push_back({Vec2{a.x + ux * s, a.y + uy * s}, Vec2{a.x + ux * e, a.y + uy * e}});
    }
    return out;
}

std::array<std::uint8_t, 4> lighten_route_colour(float r, float g, float b) {
    // The result is truncated to a byte: a channel of 0 gives 76 (0.3 x 255 = 76.5), and a channel
    // of 1 gives 255.
    auto ch = [](float c) { return std::uint8_t(std::clamp(0.7f * c + 0.3f, 0.0f, 1.0f) * 255.0f); };
    return {ch(r), ch(g), ch(b), 255};
}

void toggle_trace_length_mode(BoardTools& tools, DesignView& view) {
    // The old state is read before clear_tools runs, so the toggle is based on it and not on
    // whatever clear_tools leaves behind.
    const bool was = tools.trace.on;
    clear_tools(tools, view);
    tools.trace.on = !was;
}

std::optional<design::ShapeAt> route_pad_at(const engine::OpenDesign& d,
                                            const std::vector<std::uint64_t>& layers, const ViewPose& pose,
                                            const ScreenRect& rect, Vec2 p) {
    // The pick radius kPickPoints is converted through the zoom scale, so the hit tolerance stays
    // the same size on screen at every zoom.
    const auto at = pointer_to_nm(pose, rect, p, {d.origin.x, d.origin.y});
    return d.design.copper_pad_at(layers, at[0], at[1], points_to_nm(kPickPoints, pose.scale));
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

void paint_shape_outline(Painter& dl, const engine::OpenDesign& d, Origin origin, const ViewPose& pose,
                         const ScreenRect& rect, std::uint64_t layer, std::uint64_t feature,
                         ui::Rgba colour) {
    // A layer or feature that is out of range draws nothing.
    if (layer >= d.design.board.layers.size()) return;
    const auto& shapes = d.design.board.layers[layer].shapes;
    if (feature >= shapes.size()) return;
    std::vector<Vec2> pts;
    for (const board::Contour& contour : shapes[feature].outline()) {
        // Contours with fewer than two points are skipped, and `pts` is reused from one contour to
        // the next.
        if (contour.size() < 2) continue;
        pts.clear();
        for (const board::Point& q : contour) {
            const Vec2 s = board_mm_to_screen(pose, rect, board_nm_to_mm({q.x, q.y}, origin));
            pts.push_back(s);
        }
        // The wider dark halo is drawn first and the colour on top of it, so the outline stays
        // visible over any copper.
        dl.polyline(pts, true, 4.0f, kOutlineHalo);
        dl.polyline(pts, true, 2.0f, colour);
    }
}

void paint_trace_overlay(Painter& dl, const TraceLengthState& trace, const engine::OpenDesign* open,
                         const engine::OpenDesign* revision, const DesignView& view, const ScreenRect& rect,
                         std::optional<design::ShapeAt> hovered, bool hovered_compared) {
    if (!trace.on) return;
    // Pads are drawn in the open design's coordinates, which the compared revision shares.
    auto pad_outline = [&](bool compared, const design::ShapeAt& pad, ui::Rgba colour) {
        const engine::OpenDesign* d = compared ? revision : open;
        if (!d) return;
        // The open design's origin is used even for the revision's pads. The revision's own origin
        // is only used when there is no open design.
        const Origin origin{open ? open->origin.x : d->origin.x, open ? open->origin.y : d->origin.y};
        paint_shape_outline(dl, *d, origin, view.pose, rect, pad.first, pad.second, colour);
    };
    // The hovered pad is drawn first, so the route and the chosen pads paint over it.
    if (hovered) pad_outline(hovered_compared, *hovered, kHoveredPad);
    if (trace.route_index < trace.routes.size() && trace.routes[trace.route_index].points.size() >= 2) {
        const design::RoutePath& r = trace.routes[trace.route_index];
        auto screen = [&](const design::RouteNode& n) {
            // Without an open design, every node maps to (0, 0).
            if (!open) return Vec2{0, 0};
            return board_mm_to_screen(view.pose, rect,
                                      board_nm_to_mm({n.x, n.y}, {open->origin.x, open->origin.y}));
        };
        // For a route in the open design, a layer's colour is its display colour. For the compared
        // revision, it is the display colour of the open design's layer with the same name
        // (ignoring case), otherwise the revision's own style colour. Any layer that is out of
        // range gets the fixed fallback.
        auto base = [&](std::uint64_t layer) -> std::array<float, 3> {
            const std::array<float, 3> fallback{1.0f, 0.8f, 0.3f};
            if (!trace.on_compared) {
                if (layer < view.layer_displays.size()) {
                    const auto& c = view.layer_displays[layer].color;
                    return {c[0], c[1], c[2]};
                }
                return fallback;
            }
            if (!revision || !open || layer >= revision->design.layer_styles.size()) return fallback;
            const auto& style = revision->design.layer_styles[layer];
            const auto& mine = open->design.layer_styles;
            for (std::size_t i = 0; i < mine.size() && i < view.layer_displays.size(); ++i)
                if (eq_ignore_case(mine[i].name, style.name)) {
                    const auto& c = view.layer_displays[i].color;
                    return {c[0], c[1], c[2]};
                }
            return {style.colour[0], style.colour[1], style.colour[2]};
        };
        for (std::size_t j = 0; j + 1 < r.points.size(); ++j) {
            const Vec2 a = screen(r.points[j]), b = screen(r.points[j + 1]);
            const auto c3 = base(r.points[j].layer);
            const auto bytes = lighten_route_colour(c3[0], c3[1], c3[2]);
            const ui::Rgba colour{bytes[0], bytes[1], bytes[2], bytes[3]};
            // A segment with no step entry counts as kind 0. Kind 3 rings its start point instead
            // of drawing a line, kinds 2 and 4 are dashed (2 in the route colour, 4 in thinner
            // white), and every other kind is a solid line.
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
    // The chosen pads are drawn last, so they sit on top of the route.
    if (trace.pad_a) pad_outline(trace.on_compared, *trace.pad_a, kChosenPad);
    if (trace.pad_b) pad_outline(trace.on_compared, *trace.pad_b, kChosenPad);
}

std::optional<engine::edit::AddMeasurement> trace_measurement_to_keep(const TraceLengthState& trace,
                                                                      std::string_view author) {
    // The front() and back() calls below need at least one point, so an empty or missing route
    // keeps nothing.
    if (trace.route_index >= trace.routes.size() || trace.routes[trace.route_index].points.empty())
        return std::nullopt;
    const design::RoutePath& r = trace.routes[trace.route_index];
    std::vector<review::ReviewPoint> path;
    for (const design::RouteNode& n : r.points)
        path.push_back({n.x, n.y});
    // The route's measured length goes with it: its path also passes layer changes and series parts,
    // which add nothing, and its points are the graph's, a little off the copper's own ends.
    return engine::edit::AddMeasurement{path.front(), path.back(), path, measurement_author(author),
                                        r.length};
}

} // namespace tarvek::app
