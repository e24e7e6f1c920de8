/*
 * Implements every Painter call by appending a Drawn entry to drawn, so tests can assert on draw
 * order, geometry and colour. of and texts filter that list. Clips form a stack seeded with a huge
 * rectangle. Each push stores the intersection with the current top, so each entry records the
 * intersection of every clip open when it was drawn. Every push_clip needs a matching pop_clip.
 */
#pragma once
// A painter that records what is drawn, in order, and measures text with a fixed fake font: every
// character is 0.5 × size wide and a line is 1.25 × size high.

#include <string>
#include <vector>

#include "app/board_view/painter.h"

namespace tarvek::app::testing {

// Fields that do not apply to an entry's kind keep their zero defaults, so whole entries can be
// compared.
struct Drawn {
    enum class Kind { Line, Polyline, Polygon, FillCircle, StrokeCircle, FillRect, StrokeRect, Text } kind;
    std::vector<Vec2> points; // line ends, polyline or polygon points, circle centre, text corner
    bool closed = false;
    float width = 0.0f, radius = 0.0f, rounding = 0.0f, size = 0.0f, angle = 0.0f;
    ui::Rgba colour;
    ScreenRect rect;
    StrokeAt at = StrokeAt::Middle;
    std::string text;
    ScreenRect clip; // the clip when it was drawn
};

class RecordingPainter final : public Painter {
public:
    std::vector<Drawn> drawn;
    // The seed clip, which covers any realistic screen.
    std::vector<ScreenRect> clips{{-1e9f, -1e9f, 1e9f, 1e9f}};

    void line(Vec2 a, Vec2 b, float width, ui::Rgba c) override {
        add({Drawn::Kind::Line, {a, b}, false, width}, c);
    }
    void polyline(std::span<const Vec2> pts, bool closed, float width, ui::Rgba c) override {
        add({Drawn::Kind::Polyline, {pts.begin(), pts.end()}, closed, width}, c);
    }
    void fill_polygon(std::span<const Vec2> pts, ui::Rgba c) override {
        add({Drawn::Kind::Polygon, {pts.begin(), pts.end()}}, c);
    }
    void fill_circle(Vec2 centre, float r, ui::Rgba c) override {
        Drawn d{Drawn::Kind::FillCircle, {centre}};
        d.radius = r;
        add(std::move(d), c);
    }
    void stroke_circle(Vec2 centre, float r, float width, ui::Rgba c) override {
        Drawn d{Drawn::Kind::StrokeCircle, {centre}, false, width};
        d.radius = r;
        add(std::move(d), c);
    }
    void fill_rect(const ScreenRect& r, float rounding, ui::Rgba c) override {
        Drawn d{Drawn::Kind::FillRect};
        d.rect = r;
        d.rounding = rounding;
        add(std::move(d), c);
    }
    void stroke_rect(const ScreenRect& r, float rounding, float width, ui::Rgba c, StrokeAt at) override {
        Drawn d{Drawn::Kind::StrokeRect, {}, false, width};
        d.rect = r;
        d.rounding = rounding;
        d.at = at;
        add(std::move(d), c);
    }
    Vec2 text_size(FontFamily, float size, std::string_view text) override {
        std::size_t n = 0, lines = 1, longest = 0, run = 0;
        for (unsigned char ch : text) {
            if (ch == '\n') {
                ++lines;
                longest = std::max(longest, run);
                run = 0;
            } else if ((ch & 0xC0) != 0x80) {
                ++run;
            }
        }
        n = std::max(longest, run);
        return {0.5f * size * float(n), 1.25f * size * float(lines)};
    }
    void text(FontFamily, float size, Vec2 at, ui::Rgba c, std::string_view text, float angle) override {
        Drawn d{Drawn::Kind::Text, {at}};
        d.size = size;
        d.angle = angle;
        d.text = std::string(text);
        add(std::move(d), c);
    }
    void push_clip(const ScreenRect& r) override {
        const ScreenRect& o = clips.back();
        // The new clip is the overlap of the top clip and r; if they do not overlap, min can
        // exceed max.
        clips.push_back({std::max(o.min_x, r.min_x), std::max(o.min_y, r.min_y), std::min(o.max_x, r.max_x),
                         std::min(o.max_y, r.max_y)});
    }
    void pop_clip() override { clips.pop_back(); }

    // Returns pointers into drawn, which later drawing can invalidate by growing the vector.
    std::vector<const Drawn*> of(Drawn::Kind k) const {
        std::vector<const Drawn*> out;
        for (const Drawn& d : drawn)
            if (d.kind == k) out.push_back(&d);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn)
            if (d.kind == Drawn::Kind::Text) out.push_back(d.text);
        return out;
    }

private:
    // Colour and clip are filled in here, so every override records them the same way.
    void add(Drawn d, ui::Rgba c) {
        d.colour = c;
        d.clip = clips.back();
        drawn.push_back(std::move(d));
    }
};

} // namespace tarvek::app::testing
