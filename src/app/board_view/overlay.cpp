#include "app/board_view/overlay.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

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

std::string format_length(double nm, Units units) {
    if (units == Units::Mil) return fmt::format("{:.2f} mil", nm / 25'400.0);
    return fmt::format("{:.3f} mm", nm / 1'000'000.0);
}

ScreenRect label_box_at(Painter& p, std::string_view text, Vec2 top_left, const LabelBoxStyle& st) {
    const float size = ui::font_size(st.size);
    const Vec2 s = p.text_size(st.family, size, text);
    const ScreenRect box{top_left.x, top_left.y, top_left.x + s.x + 2 * st.margin.x,
                         top_left.y + s.y + 2 * st.margin.y};
    p.fill_rect(box, st.rounding, st.fill);
    p.text(st.family, size, {box.min_x + st.margin.x, box.min_y + st.margin.y}, st.text, text);
    return box;
}

ScreenRect label_box_centred(Painter& p, std::string_view text, Vec2 centre, const LabelBoxStyle& st) {
    const Vec2 s = p.text_size(st.family, ui::font_size(st.size), text);
    const float w = s.x + 2 * st.margin.x, h = s.y + 2 * st.margin.y;
    return label_box_at(p, text, {centre.x - w / 2, centre.y - h / 2}, st);
}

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
    const float period = dash + gap;
    if (!(period > 0.0f)) return;
    float phase = 0.0f; // distance into the current period
    std::vector<Vec2> run;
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
            if (phase >= period - 1e-4f) phase = 0.0f;
            if (phase >= dash - 1e-4f && on && phase < period) flush();
        }
    }
    flush();
}

} // namespace tarvek::app

// [SECTION] The application's review overlay

#include "app/app.h"

namespace tarvek::app {

void App::board_overlays(ui::UiCtx& ui) {
    if (!document) return;
    ImGuiPainter painter(ui, ImGui::GetWindowDrawList());
    ClipGuard clip(painter, view_rect);
    paint_review_overlay(ui, painter, view_rect, pointer_position);
}

void App::paint_review_overlay(ui::UiCtx& ui, Painter& p, const ScreenRect& view,
                               std::optional<Vec2> pointer) {
    (void)pointer;
    if (!document) {
        marker_hits.clear();
        return;
    }
    const design::Design& d = document->design;
    const ScreenMap map{view, pose.centre, pose.scale, document->origin};
    const std::vector<render::LayerDraw> draws = layer_draw_list();
    const std::vector<std::size_t> drawn = drawn_layers_of(draws, d.layer_styles.size());
    LabelInput in{map,
                  drawn,
                  fills_cover(fills),
                  layer_views,
                  prefs.overlays,
                  prefs.hide_single_pin_nets,
                  ui.input_time()};
    const LabelOutcome labels = paint_labels(p, d, in, overlay_caches);
    if (labels.deferred) ui.request_repaint_after(0.15);
    paint_component_marks(p, d, in);
}

} // namespace tarvek::app
