/*
 * Builds the retro look's pieces as meshes of axis-aligned quads and paints three of its widgets
 * straight into the draw list. Mesh::quad is the one primitive. The ring helpers append to a mesh
 * the caller owns. bevel_mesh, etched_frame and etched_line first snap coordinates to whole
 * physical pixels, then add fill and rings in the order they are drawn.
 */
#include "ui/retro/bevels.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/retro/rewrite.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::ui::retro {

namespace {

// Slots follow the PieceColors index list in bevels.h, and both tables keep all 17 in the same
// order.
const PieceColors kLightPieces = {rgb(0x000080), rgb(0x1084D0), rgb(0xC0C0C0), rgb(0xFFFFFF), rgb(0xDFDFDF),
                                  rgb(0x808080), rgb(0x000000), rgb(0xFFFFFF), rgb(0x000000), rgb(0x808080),
                                  rgb(0x000080), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFE1), rgb(0x000000),
                                  rgb(0x008080), rgb(0x808080)};
const PieceColors kDarkPieces = {rgb(0x0A1A66), rgb(0x2A64B0), rgb(0x3C3C3C), rgb(0x787878), rgb(0x555555),
                                 rgb(0x232323), rgb(0x000000), rgb(0x1C1C1C), rgb(0xE6E6E6), rgb(0x8C8C8C),
                                 rgb(0x1C3A9E), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x4A4630), rgb(0xFFFFF0),
                                 rgb(0x0C3C3C), rgb(0x808080)};

// These are the same values as slot 2 of each table, and ink below matches slot 8. A change to one
// must go to both.
Rgba face(bool dark) {
    return dark ? rgb(0x3C3C3C) : rgb(0xC0C0C0);
}
Rgba ink(bool dark) {
    return dark ? rgb(0xE6E6E6) : rgb(0x000000);
}

} // namespace

const PieceColors& piece_colors(bool dark) {
    return dark ? kDarkPieces : kLightPieces;
}

// Indices are offset by the vertex count taken before the push, so one mesh can hold any number of
// quads: the second quad gets 4, 5, 6, 6, 5, 7. With the default UVs every corner samples texel
// (0, 0).
void Mesh::quad(ImVec2 a, ImVec2 b, Rgba col, ImVec2 uv0, ImVec2 uv1) {
    auto base = std::uint32_t(vertices.size());
    vertices.push_back({a, uv0, col});
    vertices.push_back({{b.x, a.y}, {uv1.x, uv0.y}, col});
    vertices.push_back({{a.x, b.y}, {uv0.x, uv1.y}, col});
    vertices.push_back({b, uv1, col});
    for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
        indices.push_back(base + i);
}

// E.g. ppp 1.5 and v 10.1: 15.15 rounds to 15, giving 10.0.
float snap(float v, float ppp) {
    return std::round(v * ppp) / ppp;
}

Rect snap(const Rect& r, float ppp) {
    return {{snap(r.min.x, ppp), snap(r.min.y, ppp)}, {snap(r.max.x, ppp), snap(r.max.y, ppp)}};
}

void add_bevel(Mesh& m, const Rect& r, std::pair<Rgba, Rgba> c, float w) {
    float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    // E.g. w 2 on a rectangle 3 wide: 4 > 3, so no ring is drawn. bevel_mesh's inner ring is inset
    // by w, so it is the first to vanish on small rectangles.
    if (2 * w > x1 - x0 || 2 * w > y1 - y0) return;
    m.quad({x0, y0}, {x1 - w, y0 + w}, c.first);
    m.quad({x0, y0}, {x0 + w, y1 - w}, c.first);
    m.quad({x0, y1 - w}, {x1, y1}, c.second);
    m.quad({x1 - w, y0}, {x1, y1}, c.second);
}

void add_bevel_quads(Mesh& m, const Rect& r, Rgba col, float w) {
    float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    m.quad({x0, y0}, {x1, y0 + w}, col);
    m.quad({x0, y1 - w}, {x1, y1}, col);
    m.quad({x0, y0}, {x0 + w, y1}, col);
    m.quad({x1 - w, y0}, {x1, y1}, col);
}

Mesh bevel_mesh(const Rect& r, std::optional<Rgba> fill, std::pair<Rgba, Rgba> outer, bool two_level,
                std::pair<Rgba, Rgba> inner, float ppp, float w) {
    Mesh m;
    Rect s = snap(r, ppp);
    // The fill goes first so the rings added after it are drawn over its edge.
    if (fill && fill->a != 0) m.quad(s.min, s.max, *fill);
    add_bevel(m, s, outer, w);
    if (two_level) add_bevel(m, {{s.min.x + w, s.min.y + w}, {s.max.x - w, s.max.y - w}}, inner, w);
    return m;
}

Mesh etched_frame(const PieceColors& p, const Rect& r, Rgba fill, float ppp, float px) {
    Mesh m;
    Rect s = snap(r, ppp);
    if (fill.a != 0) m.quad(s.min, s.max, fill);
    // E.g. px 1 over (0,0)–(10,10): a white ring (1,1)–(10,10), then a grey ring (0,0)–(9,9) drawn
    // over it where they cross.
    add_bevel_quads(m, {{s.min.x + px, s.min.y + px}, s.max}, p[3], px);
    add_bevel_quads(m, {s.min, {s.max.x - px, s.max.y - px}}, p[5], px);
    return m;
}

std::optional<Mesh> etched_line(const PieceColors& p, ImVec2 a, ImVec2 b, float ppp, float px) {
    Mesh m;
    if (std::abs(a.y - b.y) < 0.01f) {
        // round(y·ppp − 0.5) picks the pixel row that holds the coordinate: at ppp 1, both 10.0
        // and 10.4 give row 10. The horizontal case is tested first, so a zero-length segment
        // takes this branch.
        float y = std::round(a.y * ppp - 0.5f) / ppp;
        float x0 = snap(std::min(a.x, b.x), ppp), x1 = snap(std::max(a.x, b.x), ppp);
        m.quad({x0, y}, {x1, y + px}, p[5]);
        m.quad({x0, y + px}, {x1, y + 2 * px}, p[3]);
        return m;
    }
    if (std::abs(a.x - b.x) < 0.01f) {
        float x = std::round(a.x * ppp - 0.5f) / ppp;
        float y0 = snap(std::min(a.y, b.y), ppp), y1 = snap(std::max(a.y, b.y), ppp);
        m.quad({x, y0}, {x + px, y1}, p[5]);
        m.quad({x + px, y0}, {x + 2 * px, y1}, p[3]);
        return m;
    }
    return std::nullopt;
}

std::pair<int, int> progress_blocks(int n, float fraction, double time) {
    // E.g. n 10 and fraction 0.34: 3.4 rounds to 3 blocks, [0, 3). Any fraction above 1 clamps to
    // n.
    if (fraction > 0.0f) return {0, int(std::round(std::min(fraction, 1.0f) * float(n)))};
    // Indeterminate (a NaN fraction too): a run of up to four blocks sweeps at eight steps a second.
    auto a = int(std::fmod(std::floor(std::max(time, 0.0) * 8.0), double(n + 4)));
    // E.g. n 10 at time 1.5 s: floor(12) mod 14 = 12, so the blocks are [8, 10). Time 0 gives
    // none. One sweep takes (n + 4) / 8 seconds.
    return {a >= 4 ? a - 4 : 0, std::min(n, a)};
}

void draw_progress_bar(UiCtx& ui, std::string_view text, float fraction, float width) {
    const bool dark = theme_colors(ui).dark != 0;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The 16-point box is reserved before the visibility test, so the layout advances even when
    // the bar is clipped.
    ImGui::Dummy({width, 16});
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        Rect r{pos, {pos.x + width, pos.y + 16}};
        dl->AddRectFilled(r.min, r.max, to_imgui(face(dark)));
        dl->AddRect(r.min, r.max, to_imgui(mark(StrokeMark::ThinSunken)), 0, 0, 1);
        // Positions fit into width − 2 points at 10 points each: a width of 200 gives 19 blocks,
        // and there is never fewer than one.
        int n = std::max(1, int(std::floor(((r.max.x - 2) - (r.min.x + 2) + 2) / 10)));
        auto [first, last] = progress_blocks(n, fraction, ui.input_time());
        const ImU32 block = to_imgui(dark ? rgb(0x1C3A9E) : rgb(0x000080));
        for (int i = first; i < last; ++i) {
            float x = r.min.x + 2 + 10 * float(i);
            dl->AddRectFilled({x, r.min.y + 2}, {x + 8, r.max.y - 2}, block);
        }
    }
    if (!text.empty()) colored_label(text, nullptr, ink(dark));
    // The test is negated so that a NaN fraction also keeps the indeterminate sweep repainting.
    if (!(fraction > 0.0f)) ui.request_repaint_after(kBusyFrameSeconds);
}

Rect draw_title_bar(UiCtx& ui, ImDrawList* dl, const Rect& b, std::string_view title, bool dark) {
    const PieceColors& p = piece_colors(dark);
    // Corner order is top-left, top-right, bottom-right, bottom-left, so slot 0 on the left fades
    // to slot 1 on the right.
    dl->AddRectFilledMultiColor(b.min, b.max, to_imgui(p[0]), to_imgui(p[1]), to_imgui(p[1]), to_imgui(p[0]));
    const float cy = (b.min.y + b.max.y) * 0.5f, ppp = ui.pixels_per_point(), px = 1.0f / ppp;
    if (ImFont* font = ui.font(Family::Proportional, 12.5f); font && !title.empty()) {
        float size = font_points(font);
        ImVec2 at{b.min.x + 4, cy - font->FontSize * font->Scale * 0.5f};
        const char *s = title.data(), *e = s + title.size();
        dl->AddText(font, size, at, IM_COL32_WHITE, s, e);
        dl->AddText(font, size, {at.x + px, at.y}, IM_COL32_WHITE, s, e);
    }
    Rect c{{b.max.x - 18, cy - 7}, {b.max.x - 2, cy + 7}};
    dl->AddRectFilled(c.min, c.max, to_imgui(face(dark)));
    dl->AddRect(c.min, c.max, to_imgui(mark(StrokeMark::Raised)), 0, 0, 1);
    // The cross is sized in physical pixels: 8 wide, 7 rows of two 2-pixel dashes at k and 6 − k.
    // Its offset from the close box centre is in points, and row 3's two dashes coincide.
    ImVec2 o{snap((c.min.x + c.max.x) * 0.5f - 4, ppp), snap(cy - 3.5f, ppp)};
    const ImU32 cross = to_imgui(ink(dark));
    for (int k = 0; k <= 6; ++k) {
        float y = o.y + float(k) * px;
        for (float x : {o.x + float(k) * px, o.x + float(6 - k) * px})
            dl->AddRectFilled({x, y}, {x + 2 * px, y + px}, cross);
    }
    return c;
}

void draw_checkbox_box(UiCtx& ui, ImDrawList* dl, const Rect& r, bool checked, bool dark) {
    dl->AddRectFilled(r.min, r.max, to_imgui(mark(FillMark::Field)));
    dl->AddRect(r.min, r.max, to_imgui(mark(StrokeMark::Raised)), 0, 0, 1);
    if (!checked) return;
    const float ppp = ui.pixels_per_point(), px = 1.0f / ppp;
    // Each tick column is 3 pixels tall and starts d[1] pixels down, so column 2 sits lowest. The
    // tick fills 7 × 7 pixels from a base snapped 3 points inside the box.
    ImVec2 base{snap(r.min.x + 3, ppp), snap(r.min.y + 3, ppp)};
    static constexpr int kTick[7][2] = {{0, 2}, {1, 3}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}};
    const ImU32 col = to_imgui(ink(dark));
    for (const auto& d : kTick) {
        ImVec2 a{base.x + float(d[0]) * px, base.y + float(d[1]) * px};
        dl->AddRectFilled(a, {a.x + px, a.y + 3 * px}, col);
    }
}

} // namespace tarvek::ui::retro
