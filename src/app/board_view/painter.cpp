/*
 * Implements the Painter calls on an ImGui draw list: each call converts points to ImVec2 and
 * colours through ui::to_imgui, then appends one primitive to `list_`. Fonts for measuring and
 * drawing text come from `ui_` by family and size. Clip rectangles pushed here stack on the same
 * list, so each push_clip needs a later pop_clip.
 */
#include "app/board_view/painter.h"

#include <cmath>

#include "ui/ui_ctx.h"

namespace tarvek::app {

namespace {

ImVec2 iv(Vec2 p) {
    return {p.x, p.y};
}

} // namespace

void ImGuiPainter::line(Vec2 a, Vec2 b, float width, ui::Rgba colour) {
    list_->AddLine(iv(a), iv(b), ui::to_imgui(colour), width);
}

void ImGuiPainter::polyline(std::span<const Vec2> points, bool closed, float width, ui::Rgba colour) {
    // Fewer than two points draw nothing.
    if (points.size() < 2) return;
    std::vector<ImVec2> pts(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        pts[i] = iv(points[i]);
    list_->AddPolyline(pts.data(), int(pts.size()), ui::to_imgui(colour), closed ? ImDrawFlags_Closed : 0,
                       width);
}

void ImGuiPainter::fill_polygon(std::span<const Vec2> points, ui::Rgba colour) {
    // Fewer than three points draw nothing; the points are filled as a convex polygon.
    if (points.size() < 3) return;
    std::vector<ImVec2> pts(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        pts[i] = iv(points[i]);
    list_->AddConvexPolyFilled(pts.data(), int(pts.size()), ui::to_imgui(colour));
}

void ImGuiPainter::fill_circle(Vec2 centre, float radius, ui::Rgba colour) {
    list_->AddCircleFilled(iv(centre), radius, ui::to_imgui(colour));
}

void ImGuiPainter::stroke_circle(Vec2 centre, float radius, float width, ui::Rgba colour) {
    list_->AddCircle(iv(centre), radius, ui::to_imgui(colour), 0, width);
}

void ImGuiPainter::fill_rect(const ScreenRect& r, float rounding, ui::Rgba colour) {
    list_->AddRectFilled({r.min_x, r.min_y}, {r.max_x, r.max_y}, ui::to_imgui(colour), rounding);
}

void ImGuiPainter::stroke_rect(const ScreenRect& r, float rounding, float width, ui::Rgba colour,
                               StrokeAt at) {
    // ImGui strokes on the edge; move the edge by half the width for an inside or outside stroke.
    const float d = at == StrokeAt::Inside ? width / 2 : at == StrokeAt::Outside ? -width / 2 : 0.0f;
    list_->AddRect({r.min_x + d, r.min_y + d}, {r.max_x - d, r.max_y - d}, ui::to_imgui(colour),
                   std::max(0.0f, rounding - d), 0, width);
}

Vec2 ImGuiPainter::text_size(FontFamily family, float size, std::string_view text) {
    ImFont* font = ui_.font(family, size);
    // A wrap width of FLT_MAX measures without wrapping, so only line breaks in the text add
    // height.
    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

void ImGuiPainter::text(FontFamily family, float size, Vec2 at, ui::Rgba colour, std::string_view text,
                        float angle) {
    ImFont* font = ui_.font(family, size);
    // Records where this text's vertices start, so the rotation below touches only them; the angle
    // is in radians.
    const int first = list_->VtxBuffer.Size;
    list_->AddText(font, size, iv(at), ui::to_imgui(colour), text.data(), text.data() + text.size());
    if (angle == 0.0f) return;
    // Turn the glyph quads just added about the text's top-left corner.
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = first; i < list_->VtxBuffer.Size; ++i) {
        ImVec2& p = list_->VtxBuffer[i].pos;
        const float dx = p.x - at.x, dy = p.y - at.y;
        p = {at.x + dx * c - dy * s, at.y + dx * s + dy * c};
    }
}

void ImGuiPainter::push_clip(const ScreenRect& r) {
    list_->PushClipRect({r.min_x, r.min_y}, {r.max_x, r.max_y}, true);
}

void ImGuiPainter::pop_clip() {
    list_->PopClipRect();
}

} // namespace tarvek::app
