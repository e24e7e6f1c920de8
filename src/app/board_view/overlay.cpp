/*
 * Paints the review overlay onto the board canvas through a Painter. Each piece is a free function
 * that maps design coordinates to screen points with a ScreenMap and issues lines, fills and text.
 * paint_review_overlay calls the pieces in the frame's order, so later pieces cover earlier ones:
 * labels and component marks, then kept and live measurements, the dragged area, the selected
 * components, area comments and finally the comment markers. The markers' hit rectangles and the
 * finished measurement's label box go back to the caller for click handling.
 */
#include "app/board_view/overlay.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/panels/comment_editor.h"
#include "design/snapping.h"

namespace tarvek::app {

namespace {

constexpr ui::Rgba kWhite{255, 255, 255, 255};
constexpr ui::Rgba kAmber = ui::rgb(0xF59E0B);
constexpr ui::Rgba kSky = ui::rgb(0x0EA5E9);
constexpr ui::Rgba kKept{45, 182, 132, 220};
constexpr ui::Rgba kHalo150{0, 0, 0, 150};

ui::Rgba black(std::uint8_t a) {
    return {0, 0, 0, a};
}

} // namespace

// Lengths arrive in nanometres, at 25,400 per mil and 1,000,000 per mm, so 254,000 nm prints as
// "10.00 mil" or "0.254 mm".
std::string format_length(double nm, Units units) {
    if (units == Units::Mil) return fmt::format("{:.2f} mil", nm / 25'400.0);
    return fmt::format("{:.3f} mm", nm / 1'000'000.0);
}

// The box is the measured text grown by the margin on every side: with the default margin {5, 2},
// a 40×14 text gives a 50×18 box. The box is filled first and the text drawn over it at the margin
// offset.
ScreenRect label_box_at(Painter& p, std::string_view text, Vec2 top_left, const LabelBoxStyle& st) {
    const float size = ui::font_size(st.size);
    const Vec2 s = p.text_size(st.family, size, text);
    const ScreenRect box{top_left.x, top_left.y, top_left.x + s.x + 2 * st.margin.x,
                         top_left.y + s.y + 2 * st.margin.y};
    p.fill_rect(box, st.rounding, st.fill);
    p.text(st.family, size, {box.min_x + st.margin.x, box.min_y + st.margin.y}, st.text, text);
    return box;
}

// Measures the text once to find the box size, then passes label_box_at a top-left corner half a
// box up and left of the centre; label_box_at measures again and paints.
ScreenRect label_box_centred(Painter& p, std::string_view text, Vec2 centre, const LabelBoxStyle& st) {
    const Vec2 s = p.text_size(st.family, ui::font_size(st.size), text);
    const float w = s.x + 2 * st.margin.x, h = s.y + 2 * st.margin.y;
    return label_box_at(p, text, {centre.x - w / 2, centre.y - h / 2}, st);
}

// Offsets are in screen points around `c`, so each glyph keeps its size at any zoom. Any kind
// without its own case, including 0, falls to the circle of radius 7.
void snap_marker_shape(Painter& p, std::uint8_t kind, Vec2 c, float width, ui::Rgba colour) {
    auto poly = [&](std::initializer_list<Vec2> offsets) {
        std::vector<Vec2> pts;
        for (Vec2 o : offsets)
            pts.push_back({c.x + o.x, c.y + o.y});
        p.polyline(pts, true, width, colour);
    };
    auto seg = [&](Vec2 a, Vec2 b) { p.line({c.x + a.x, c.y + a.y}, {c.x + b.x, c.y + b.y}, width, colour); };
    switch (kind) {
    case 1:
        poly({{-6, -6}, {6, -6}, {6, 6}, {-6, 6}});
        break;
    case 2:
        poly({{0, -7}, {7, 5}, {-7, 5}});
        break;
    case 3:
        poly({{0, -8}, {8, 0}, {0, 8}, {-8, 0}});
        break;
    case 4:
        p.stroke_circle(c, 8.0f, width, colour);
        seg({-5, -5}, {5, 5});
        seg({-5, 5}, {5, -5});
        break;
    case 5:
        seg({-6, -6}, {6, 6});
        seg({-6, 6}, {6, -6});
        break;
    case 6:
        seg({-8, 0}, {8, 0});
        seg({0, -5}, {0, 5});
        break;
    default:
        p.stroke_circle(c, 7.0f, width, colour);
        break;
    }
}

void dashed_rect(Painter& p, const ScreenRect& r, float width, ui::Rgba colour, float dash, float gap) {
    // One pattern around the outline: the phase carries over each corner.
    const Vec2 corners[5]{
        {r.min_x, r.min_y}, {r.max_x, r.min_y}, {r.max_x, r.max_y}, {r.min_x, r.max_y}, {r.min_x, r.min_y}};
    // With a zero, negative or NaN period the steps below would not advance, so such a pattern
    // draws nothing.
    const float period = dash + gap;
    if (!(period > 0.0f)) return;
    float phase = 0.0f; // distance into the current period
    std::vector<Vec2> run;
    // Points of the dash under way build up in `run` and are drawn as one open polyline, so a dash
    // that wraps a corner bends instead of breaking.
    auto flush = [&] {
        if (run.size() >= 2) p.polyline(run, false, width, colour);
        run.clear();
    };
    for (int e = 0; e < 4; ++e) {
        const Vec2 a = corners[e], b = corners[e + 1];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0f)) continue;
        const Vec2 d{(b.x - a.x) / len, (b.y - a.y) / len};
        float t = 0.0f;
        // Each step ends at the next dash or gap boundary or at the edge's end. With dash 5, gap 3
        // and a 10-point edge: 0–5 is drawn and flushed; 5–8 is gap and the phase wraps to 0; 8–10
        // starts a dash that stays open, and the next edge continues it for 3 more points.
        while (t < len) {
            const bool on = phase < dash;
            const float left = on ? dash - phase : period - phase;
            const float step = std::min(left, len - t);
            const Vec2 p0{a.x + d.x * t, a.y + d.y * t};
            const Vec2 p1{a.x + d.x * (t + step), a.y + d.y * (t + step)};
            if (on) {
                if (run.empty()) run.push_back(p0);
                run.push_back(p1);
            }
            t += step;
            phase += step;
            // The small tolerance absorbs float rounding, so a phase that sums to just under the
            // period still closes it instead of leaving a sliver step.
            if (phase >= period - 1e-4f) phase = 0.0f;
            // Flushes only when this step ended a dash, so the run stays open across a corner when
            // the dash goes on along the next edge.
            if (phase >= dash - 1e-4f && on && phase < period) flush();
        }
    }
    // Draws the dash still open where the last edge meets the starting corner.
    flush();
}

namespace {

std::vector<Vec2> to_screen_all(const ScreenMap& map, std::span<const review::ReviewPoint> pts) {
    std::vector<Vec2> out;
    out.reserve(pts.size());
    for (const auto& q : pts)
        out.push_back(map.to_screen(q.x, q.y));
    return out;
}

// Corners may come in any order, as with a drag up or to the left, so each side takes its min or
// max.
ScreenRect normalised(Vec2 a, Vec2 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

} // namespace

// Paths of at most one point are drawn straight from a to b, and longer paths are traced. The
// selected measurement is amber; if it is straight, it also shows its absolute ΔX and ΔY in a
// smaller box.
void paint_kept_measurements(Painter& p, const ScreenMap& map, std::span<const review::Measurement> list,
                             const std::optional<std::string>& selected, Units units) {
    const LabelBoxStyle box{};
    for (const review::Measurement& m : list) {
        const bool sel = selected && *selected == m.id;
        const ui::Rgba k = sel ? kAmber : kKept;
        if (m.path.size() <= 1) {
            const Vec2 a = map.to_screen(m.a.x, m.a.y), b = map.to_screen(m.b.x, m.b.y);
            p.line(a, b, 1.5f, k);
            p.fill_circle(a, 2.5f, k);
            p.fill_circle(b, 2.5f, k);
            // Lengths come from design coordinates, not screen points, so labels keep their values
            // at any zoom. The values go to format_length as nanometres.
            const double dx = double(m.b.x) - double(m.a.x), dy = double(m.b.y) - double(m.a.y);
            const Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            // The length box is centred 12 points above the midpoint and the ΔX/ΔY box 10 below
            // it.
            label_box_centred(p, format_length(std::hypot(dx, dy), units), {mid.x, mid.y - 12}, box);
            if (sel) {
                LabelBoxStyle small = box;
                small.size = 11.0f;
                label_box_centred(p,
                                  fmt::format("ΔX {}  ΔY {}", format_length(std::fabs(dx), units),
                                              format_length(std::fabs(dy), units)),
                                  {mid.x, mid.y + 10}, small);
            }
            continue;
        }
        const std::vector<Vec2> pts = to_screen_all(map, m.path);
        p.polyline(pts, false, 2.0f, k);
        p.fill_circle(pts.front(), 2.5f, k);
        p.fill_circle(pts.back(), 2.5f, k);
        double length = 0.0;
        // A recorded length is used only when present, finite and not negative; otherwise the
        // segment lengths of the path are summed.
        if (m.length && std::isfinite(*m.length) && *m.length >= 0.0) {
            length = *m.length; // as it was measured
        } else {
            for (std::size_t i = 1; i < m.path.size(); ++i)
                length += std::hypot(double(m.path[i].x) - double(m.path[i - 1].x),
                                     double(m.path[i].y) - double(m.path[i - 1].y));
        }
        // The label goes at the path's middle point: index 2 both for 5 points and for 4.
        const Vec2 at = pts[pts.size() / 2];
        label_box_centred(p, fmt::format("Trace {}", format_length(length, units)), {at.x, at.y - 12}, box);
    }
}

std::optional<ScreenRect> paint_live_measurement(Painter& p, const ScreenMap& map, const LiveMeasurement& m,
                                                 Units units) {
    // The snap marker at the live point is drawn first, then a dot at the first point, then the
    // pair's line, end circles and a two-line label 14 points below and right of the second end.
    if (m.live) {
        const Vec2 s = map.mm_to_screen(*m.live);
        // Kind 255 draws a thin 18-point cross. Other kinds draw their glyph twice, a 3.5 dark
        // halo under a 1.5 amber stroke, with a name box whose text starts 12 right of and 22
        // above the point.
        if (m.live_kind == 255) {
            const ui::Rgba c{108, 182, 217, 220};
            p.line({s.x - 9, s.y}, {s.x + 9, s.y}, 1.0f, c);
            p.line({s.x, s.y - 9}, {s.x, s.y + 9}, 1.0f, c);
        } else {
            snap_marker_shape(p, m.live_kind, s, 3.5f, kHalo150);
            snap_marker_shape(p, m.live_kind, s, 1.5f, kAmber);
            p.fill_circle(s, 2.0f, kAmber);
            LabelBoxStyle st;
            st.size = 11.0f;
            st.text = ui::rgb(0xFDE68A);
            st.rounding = 4.0f;
            st.fill = black(200);
            const std::string_view name = design::snap_kind_label(design::SnapKind(m.live_kind));
            label_box_at(p, name, {s.x + 12 - st.margin.x, s.y - 22 - st.margin.y}, st);
        }
    }
    if (m.first) p.fill_circle(map.mm_to_screen(*m.first), 3.5f, kSky);
    // A pair in progress (first and live point) wins over a finished one; with neither, no line or
    // label is drawn.
    std::array<Vec2, 2> pair;
    if (m.first && m.live)
        pair = {*m.first, *m.live};
    else if (m.finished)
        pair = *m.finished;
    else
        return std::nullopt;
    const Vec2 a = map.mm_to_screen(pair[0]), b = map.mm_to_screen(pair[1]);
    p.line(a, b, 1.5f, kSky);
    p.stroke_circle(a, 4.0f, 1.5f, kSky);
    p.stroke_circle(b, 4.0f, 1.5f, kSky);
    // Points are in millimetres, so differences are scaled to nanometres for format_length: a 1 mm
    // ΔX becomes 1,000,000 nm and prints as "1.000 mm" or "39.37 mil".
    const double dx = (double(pair[1].x) - double(pair[0].x)) * 1'000'000.0;
    const double dy = (double(pair[1].y) - double(pair[0].y)) * 1'000'000.0;
    const std::string text =
        fmt::format("{}\nΔX {}   ΔY {}", format_length(std::sqrt(dx * dx + dy * dy), units),
                    format_length(std::fabs(dx), units), format_length(std::fabs(dy), units));
    const float size = ui::font_size(12.0f);
    const Vec2 ts = p.text_size(FontFamily::Medium, size, text);
    const Vec2 t0{b.x + 14, b.y + 14};
    const ScreenRect box{t0.x - 8, t0.y - 5, t0.x + ts.x + 8, t0.y + ts.y + 5};
    p.fill_rect(box, 6.0f, {21, 21, 21, 235});
    p.stroke_rect(box, 6.0f, 1.0f, {6, 71, 101, 110}, StrokeAt::Inside);
    p.text(FontFamily::Medium, size, t0, kWhite, text);
    // The box is returned only when no first point is set, so the pair drawn is the finished one;
    // a measurement under way returns none.
    if (m.finished && !m.first && pair == *m.finished) return box;
    return std::nullopt;
}

// The start corner is in design coordinates and goes through the map; the pointer is already in
// screen points.
void paint_area_drag(Painter& p, const ScreenMap& map, std::int64_t x, std::int64_t y, Vec2 pointer) {
    const ScreenRect r = normalised(map.to_screen(x, y), pointer);
    p.fill_rect(r, 2.0f, {12, 12, 28, 30});
    p.stroke_rect(r, 2.0f, 1.5f, ui::rgb(0x6366F1), StrokeAt::Inside);
}

// Indices past the design's component list are skipped. Hulls of fewer than three points get no
// outline, and an empty bounding box gets no designator.
void paint_selected_components(Painter& p, const ScreenMap& map, const design::Design& design,
                               std::span<const std::uint64_t> components) {
    LabelBoxStyle st;
    st.family = FontFamily::Semibold;
    st.size = 13.0f;
    st.rounding = 4.0f;
    st.fill = black(200);
    for (std::uint64_t i : components) {
        if (i >= design.components.size()) continue;
        const design::PlacedComponent& c = design.components[std::size_t(i)];
        if (c.hull.size() >= 3) {
            std::vector<Vec2> pts;
            for (const board::Point& q : c.hull)
                pts.push_back(map.to_screen(q.x, q.y));
            p.fill_polygon(pts, {14, 14, 14, 14});
            // A wide dark stroke goes under a narrow white one, so the outline shows against both
            // light and dark areas.
            p.polyline(pts, true, 4.5f, kHalo150);
            p.polyline(pts, true, 1.75f, kWhite);
        }
        if (c.bounds.is_empty()) continue;
        // Takes the corner of least x and greatest y, which the label placement treats as the
        // box's top-left on screen.
        const Vec2 tl = map.to_screen(c.bounds.min_x, c.bounds.max_y);
        const Vec2 ts = p.text_size(st.family, ui::font_size(st.size), c.designator);
        // The text's left edge on the box's left edge, its bottom 6 points above the box's top.
        label_box_at(p, c.designator, {tl.x - st.margin.x, tl.y - 6 - ts.y - st.margin.y}, st);
    }
}

void paint_area_comments(Painter& p, const ScreenMap& map, std::span<const review::Comment> comments,
                         const std::vector<bool>& shown, const std::optional<std::string>& selected) {
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const review::Comment& c = comments[i];
        const auto* area = std::get_if<review::AreaAnchor>(&c.anchor.value);
        // Only area-anchored comments marked in `shown` are drawn; comments past the end of a
        // shorter `shown` are hidden.
        if (!area || i >= shown.size() || !shown[i]) continue;
        const ScreenRect r =
            normalised(map.to_screen(area->min.x, area->min.y), map.to_screen(area->max.x, area->max.y));
        const ui::Rgba sc = status_colour(c.status);
        // Scales each channel by 26/255, as for the alpha of 26: 255 becomes 26 and 100 becomes
        // 10.
        auto fade = [](std::uint8_t v) { return std::uint8_t(std::lround(v * 26.0 / 255.0)); };
        p.fill_rect(r, 2.0f, {fade(sc.r), fade(sc.g), fade(sc.b), 26});
        // The dark halo is stroked first and the white edge over it, solid for the selected
        // comment and dashed 5 on, 3 off for the others.
        p.stroke_rect(r, 2.0f, 4.5f, kHalo150, StrokeAt::Middle);
        if (selected && *selected == c.id)
            p.stroke_rect(r, 2.0f, 2.0f, kWhite, StrokeAt::Middle);
        else
            dashed_rect(p, r, 1.5f, kWhite, 5.0f, 3.0f);
    }
}

std::vector<MarkerHit> paint_comment_markers(Painter& p, const ScreenMap& map,
                                             std::span<const review::Comment> comments,
                                             const std::vector<bool>& shown,
                                             const std::optional<std::string>& selected) {
    std::vector<MarkerHit> hits;
    const ScreenRect& R = map.rect;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const review::Comment& c = comments[i];
        if (i >= shown.size() || !shown[i]) continue;
        // The bubble's anchor is the point of a point anchor, the corner of least x and greatest y
        // of an area anchor, or the point of a component anchor.
        review::ReviewPoint at;
        if (const auto* pa = std::get_if<review::PointAnchor>(&c.anchor.value))
            at = pa->at;
        else if (const auto* aa = std::get_if<review::AreaAnchor>(&c.anchor.value))
            at = {std::min(aa->min.x, aa->max.x), std::max(aa->min.y, aa->max.y)};
        else if (const auto* ca = std::get_if<review::ComponentAnchor>(&c.anchor.value))
            at = ca->at;
        const Vec2 q = map.to_screen(at.x, at.y);
        // Markers more than 30 points outside the view rectangle are skipped and give no hit
        // region.
        if (!(q.x >= R.min_x - 30 && q.x <= R.max_x + 30 && q.y >= R.min_y - 30 && q.y <= R.max_y + 30))
            continue;
        const bool sel = selected && *selected == c.id;
        const bool rejected = c.status == review::CommentStatus::Rejected;
        const ui::Rgba body = sel ? kWhite : ui::Rgba{16, 18, 22, 235};
        const ui::Rgba outline =
            sel ? (rejected ? ui::rgb(0x5A5A5A) : status_colour(c.status)) : ui::Rgba{190, 190, 190, 190};
        const ui::Rgba number = sel ? ui::rgb(0x111318) : kWhite;
        ui::Rgba glyph;
        switch (c.status) {
        case review::CommentStatus::Resolved:
            glyph = sel ? ui::rgb(0x10B981) : ui::rgb(0x64D2AD);
            break;
        case review::CommentStatus::Rejected:
            glyph = sel ? ui::rgb(0x555555) : ui::rgb(0xC3C3C3);
            break;
        default:
            glyph = sel ? ui::rgb(0x6366F1) : ui::rgb(0x9A9CF6);
            break;
        }
        // The number is the comment's index in the full list plus one, so hidden comments still
        // use up numbers.
        const std::string text = fmt::format("{}", i + 1);
        const float size = ui::font_size(11.0f);
        const Vec2 ts = p.text_size(FontFamily::Semibold, size, text);
        // The bubble is at least 34 points wide and 20 high, with its left 2 points left of the
        // anchor and its bottom 8 points above it; a 7-point number gives 7 + 27 = 34.
        const float bw = std::max(ts.x + 27, 34.0f);
        const ScreenRect B{q.x - 2, q.y - 28, q.x - 2 + bw, q.y - 28 + 20};
        // The tail is a triangle from two points on the bubble's bottom edge, 4 and 11 points from
        // its left, down to the anchor.
        const Vec2 t1{B.min_x + 4, B.max_y - 1.5f}, t2{B.min_x + 11, B.max_y - 1.5f};
        const Vec2 tail[3]{t1, t2, q};
        // Halos are drawn before the body, so the body fill covers the inner part of the halo and
        // only a dark rim shows outside.
        p.stroke_rect(B, 6.0f, 2.0f, kHalo150, StrokeAt::Outside);
        p.polyline(tail, true, 4.0f, kHalo150);
        p.fill_rect(B, 6.0f, body);
        p.stroke_rect(B, 6.0f, 1.2f, outline, StrokeAt::Inside);
        p.fill_polygon(tail, body);
        p.line(t1, q, 1.2f, outline);
        p.line(t2, q, 1.2f, outline);
        // The status glyph is centred 10 points from the bubble's left, and the number is centred
        // in the width right of 18 points.
        const Vec2 gc{B.min_x + 10, (B.min_y + B.max_y) / 2};
        switch (c.status) {
        case review::CommentStatus::Resolved: {
            const Vec2 check[3]{{gc.x - 4, gc.y}, {gc.x - 1, gc.y + 3}, {gc.x + 4.5f, gc.y - 3.5f}};
            p.polyline(check, false, 2.2f, glyph);
            break;
        }
        case review::CommentStatus::Rejected:
            p.line({gc.x - 3.5f, gc.y - 3.5f}, {gc.x + 3.5f, gc.y + 3.5f}, 2.2f, glyph);
            p.line({gc.x + 3.5f, gc.y - 3.5f}, {gc.x - 3.5f, gc.y + 3.5f}, 2.2f, glyph);
            break;
        default:
            p.stroke_circle(gc, 3.8f, 2.0f, glyph);
            break;
        }
        // For a 7-point number and width 34, the text starts 18 + (34 − 18 − 7)/2 − 1 = 21.5
        // points from the bubble's left.
        p.text(FontFamily::Semibold, size,
               {B.min_x + 18 + (bw - 18 - ts.x) / 2 - 1, (B.min_y + B.max_y) / 2 - ts.y / 2}, number, text);
        // The hit region spans both the bubble and the anchor point, so clicks on the tail count
        // too.
        hits.push_back({c.id,
                        {std::min(B.min_x, q.x), std::min(B.min_y, q.y), std::max(B.max_x, q.x),
                         std::max(B.max_y, q.y)}});
    }
    return hits;
}

} // namespace tarvek::app

// [SECTION] The review overlay in the frame's order

namespace tarvek::app {

ReviewOverlayOutcome paint_review_overlay(ui::UiCtx& ui, Painter& p, const ReviewOverlayInput& in,
                                          BoardTools& tools, const ScreenRect& view,
                                          std::optional<Vec2> pointer) {
    ReviewOverlayOutcome out;
    const engine::OpenDesign& open = in.open;
    const design::Design& d = open.design;
    // One ScreenMap, built from the view rectangle, the pose and the design's origin, goes to
    // every piece, so all layers place a board point at the same screen point.
    const ScreenMap map{view, in.view.pose.centre, in.view.pose.scale, open.origin};
    const std::vector<std::size_t> drawn = drawn_layers_of(in.draws, d.layer_styles.size());
    LabelInput labels_in{map,
                         drawn,
                         fills_cover(in.view.fills),
                         in.view.layer_displays,
                         in.prefs.overlays,
                         in.prefs.hide_single_pin_nets,
                         ui.input_time(),
                         in.picture};
    const LabelOutcome labels = paint_labels(p, d, labels_in, tools.overlay_caches);
    // When labels were deferred this frame, another frame is requested 0.15 seconds later, so they
    // appear without further input.
    if (labels.deferred) ui.request_repaint_after(0.15);
    paint_component_marks(p, d, labels_in);

    paint_kept_measurements(p, map, open.review.measurements, in.selected_measurement, in.prefs.units);

    LiveMeasurement live;
    // The live point shows only with the pointer over the canvas, measuring on and a snap point
    // found; the cursor changes under the same condition.
    if (pointer && tools.measure.measuring && in.live) {
        live.live = Vec2{in.live->x, in.live->y};
        live.live_kind = std::uint8_t(in.live->kind);
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); // the window shell shows it as the crosshair
    }
    // The first and finished points come from the tools record even without a pointer, so a
    // picture copy still shows them.
    live.first = tools.measure.start;
    live.finished = tools.measure.finished;
    out.finished_label = paint_live_measurement(p, map, live, in.prefs.units);

    if (pointer && tools.area_drag.state == AreaDrag::State::Dragging)
        paint_area_drag(p, map, tools.area_drag.start_x, tools.area_drag.start_y, *pointer);

    if (const auto* list = in.picks.selection.components()) {
        const bool split = in.compare.split_shown && in.compare.comparison;
        if (in.selection_side) {
            ScreenRect clip = view;
            // With the split comparison shown, the selection is clipped to its own half: the
            // divider becomes the left edge on the compared side and the right edge otherwise.
            if (split) (in.picks.selection_on_compared ? clip.min_x : clip.max_x) = in.compare.divider_x;
            ClipGuard guard(p, clip);
            // Outlines come from the design the selection belongs to, which can differ from
            // `open`.
            paint_selected_components(p, map, in.selection_side->design, *list);
        }
    }

    const auto& comments = open.review.comments;
    // One filter pass feeds both the area comments and the markers, so both show the same
    // comments.
    std::vector<bool> shown(comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i)
        shown[i] = comment_matches_filter(in.filter, comments[i]);
    paint_area_comments(p, map, comments, shown, tools.selected_comment);
    out.markers = paint_comment_markers(p, map, comments, shown, tools.selected_comment);
    // The hand cursor shows over the first marker whose hit region holds the pointer, with edges
    // counting as inside.
    if (pointer)
        for (const MarkerHit& h : out.markers)
            if (pointer->x >= h.rect.min_x && pointer->x <= h.rect.max_x && pointer->y >= h.rect.min_y &&
                pointer->y <= h.rect.max_y) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                break;
            }
    return out;
}

} // namespace tarvek::app
