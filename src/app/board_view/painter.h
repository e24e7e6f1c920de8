#pragma once
// The 2D painter the board view's overlays draw through: the divider of the compare split, the review
// overlay and the annotation labels. Shapes are painted in call order, a later one over an earlier one.
// ImGuiPainter paints into an ImGui draw list; tests record the calls and measure text with a fake.
//
// Coordinates are screen points (y down); colours are premultiplied sRGB bytes (ui::Rgba).

#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/board_view/view_state.h"
#include "ui/color.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

using FontFamily = ui::Family;

// Where a rectangle's stroke lies: centred on its edge, inside the box or outside it.
enum class StrokeAt : std::uint8_t { Middle, Inside, Outside };

class Painter {
public:
    virtual ~Painter() = default;

    virtual void line(Vec2 a, Vec2 b, float width, ui::Rgba colour) = 0;
    // A polyline through `points`, closed back to the first point when `closed`.
    virtual void polyline(std::span<const Vec2> points, bool closed, float width, ui::Rgba colour) = 0;
    // A filled polygon (drawn as a convex fan; the overlay's polygons are convex or nearly so).
    virtual void fill_polygon(std::span<const Vec2> points, ui::Rgba colour) = 0;
    virtual void fill_circle(Vec2 centre, float radius, ui::Rgba colour) = 0;
    virtual void stroke_circle(Vec2 centre, float radius, float width, ui::Rgba colour) = 0;
    virtual void fill_rect(const ScreenRect& r, float rounding, ui::Rgba colour) = 0;
    virtual void stroke_rect(const ScreenRect& r, float rounding, float width, ui::Rgba colour,
                             StrokeAt at) = 0;
    // The size of one line of text (no wrapping) in the family at `size` points (already mapped by
    // the look's font size).
    virtual Vec2 text_size(FontFamily family, float size, std::string_view text) = 0;
    // Text with its top-left corner at `at`, rotated by `angle` (radians, screen orientation, positive
    // clockwise on screen) about that corner.
    virtual void text(FontFamily family, float size, Vec2 at, ui::Rgba colour, std::string_view text,
                      float angle = 0.0f) = 0;
    // Narrows the clip to its intersection with `r` until the matching pop.
    virtual void push_clip(const ScreenRect& r) = 0;
    virtual void pop_clip() = 0;
};

// Paints into an ImGui draw list with the UI's fonts.
class ImGuiPainter final : public Painter {
public:
    ImGuiPainter(ui::UiCtx& ui, ImDrawList* list) : ui_(ui), list_(list) {}

    void line(Vec2 a, Vec2 b, float width, ui::Rgba colour) override;
    void polyline(std::span<const Vec2> points, bool closed, float width, ui::Rgba colour) override;
    void fill_polygon(std::span<const Vec2> points, ui::Rgba colour) override;
    void fill_circle(Vec2 centre, float radius, ui::Rgba colour) override;
    void stroke_circle(Vec2 centre, float radius, float width, ui::Rgba colour) override;
    void fill_rect(const ScreenRect& r, float rounding, ui::Rgba colour) override;
    void stroke_rect(const ScreenRect& r, float rounding, float width, ui::Rgba colour, StrokeAt at) override;
    Vec2 text_size(FontFamily family, float size, std::string_view text) override;
    void text(FontFamily family, float size, Vec2 at, ui::Rgba colour, std::string_view text,
              float angle) override;
    void push_clip(const ScreenRect& r) override;
    void pop_clip() override;

private:
    ui::UiCtx& ui_;
    ImDrawList* list_;
};

// A clip pushed for the lifetime of the guard.
class ClipGuard {
public:
    ClipGuard(Painter& p, const ScreenRect& r) : p_(p) { p_.push_clip(r); }
    ~ClipGuard() { p_.pop_clip(); }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    Painter& p_;
};

} // namespace tarvek::app
