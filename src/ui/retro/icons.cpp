/*
 * Builds the pixel art for the retro theme and the meshes that draw it. Each icon's sixteen rows
 * of colour letters are painted into one RGBA atlas, eight cells per row. retro_textures uploads
 * that atlas and a checkerboard dither texture once per UiCtx and caches them together with a map
 * from code point to UV rectangle. dither_mesh, dithered_fill and dotted_line lay the checkerboard
 * over rectangles aligned to physical pixels. icon_quad draws an icon in place of its glyph and
 * returns nothing until RewriteState.textures holds that cached map.
 */
#include "ui/retro/icons.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.h"
#include "ui/retro/rewrite.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui::retro {

namespace {

// 0x00RRGGBB by (letter − 'B'); 0xFF000000 marks a letter that is not a colour.
constexpr std::uint32_t kNone = 0xFF000000;
// Built at compile time: every slot starts as kNone, then the sixteen colour letters are set, with
// indices running from 'B' (0) to 'y' (55).
constexpr std::array<std::uint32_t, 56> kLetterColors = [] {
    std::array<std::uint32_t, 56> t{};
    for (auto& v : t)
        v = kNone;
    auto set = [&t](char c, std::uint32_t v) { t[std::size_t(c - 'B')] = v; };
    set('K', 0x000000), set('W', 0xFFFFFF), set('S', 0xC0C0C0), set('G', 0x808080);
    set('R', 0xFF0000), set('L', 0x00FF00), set('Y', 0xFFFF00), set('M', 0xFF00FF);
    set('b', 0x000080), set('g', 0x008000), set('t', 0x008080), set('r', 0x800000);
    set('m', 0x800080), set('y', 0x808000), set('B', 0x0000FF), set('C', 0x00FFFF);
    return t;
}();

// The code point an icon's UTF-8 text names; 0 for none.
std::uint32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0;
    const Utf8Char c = utf8_char_at(s, 0);
    return c.valid ? std::uint32_t(c.cp) : 0;
}

// Cells sit on an 18-pixel grid eight wide, with the 16-pixel icon one pixel in from the cell
// edge; icon 9 starts at (19, 19).
ImVec2 cell_origin(std::size_t i) {
    return {float(i % 8 * 18 + 1), float(i / 8 * 18 + 1)};
}

const ImGuiID kTexturesKey = id_of("tarvek-retro-textures");

} // namespace

std::optional<Rgba> letter_color(char letter) {
    // Letters below 'B' give a negative index and are rejected, as are letters past the table and
    // unmapped ones.
    int i = letter - 'B';
    if (i < 0 || i >= int(kLetterColors.size()) || kLetterColors[std::size_t(i)] == kNone)
        return std::nullopt;
    return rgb(kLetterColors[std::size_t(i)]);
}

const std::vector<ImWchar>& retro_icon_code_points() {
    static const std::vector<ImWchar> cps = [] {
        std::vector<ImWchar> v;
        for (const RetroIcon& icon : retro_icons())
            if (std::uint32_t cp = first_code_point(icon.code_point)) v.push_back(ImWchar(cp));
        return v;
    }();
    return cps;
}

std::vector<std::uint8_t> icon_atlas_rgba() {
    std::vector<std::uint8_t> img(std::size_t(kAtlasWidth) * kAtlasHeight * 4, 0);
    auto icons = retro_icons();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        ImVec2 o = cell_origin(i);
        for (int j = 0; j < 16; ++j) {
            const char* row = icons[i].rows[j];
            // A row shorter than 16 letters stops at its terminator, so the rest of the row stays
            // transparent, as do letters that are not colours.
            for (int k = 0; k < 16 && row[k]; ++k) {
                auto c = letter_color(row[k]);
                if (!c) continue;
                // A mirrored icon is flipped left to right, so letter 0 lands in column 15.
                int x = int(o.x) + (icons[i].mirror ? 15 - k : k), y = int(o.y) + j;
                if (x < 0 || y < 0 || x >= kAtlasWidth || y >= kAtlasHeight) continue;
                std::uint8_t* p = &img[(std::size_t(y) * kAtlasWidth + std::size_t(x)) * 4];
                p[0] = c->r, p[1] = c->g, p[2] = c->b, p[3] = 255;
            }
        }
    }
    return img;
}

std::vector<std::uint8_t> dither_rgba() {
    std::vector<std::uint8_t> img(std::size_t(kDitherSize) * kDitherSize * 4, 0);
    for (int y = 0; y < kDitherSize; ++y)
        for (int x = (y & 1); x < kDitherSize; x += 2)
            for (int c = 0; c < 4; ++c)
                img[(std::size_t(y) * kDitherSize + std::size_t(x)) * 4 + std::size_t(c)] = 255;
    return img;
}

RetroTextures retro_textures(UiCtx& ui) {
    // Built once per UiCtx; later calls return a copy of the cached value that shares its map.
    if (const RetroTextures* t = ui.get<RetroTextures>(kTexturesKey)) return *t;
    RetroTextures t;
    auto map = std::make_shared<std::unordered_map<std::uint32_t, TexRect>>();
    auto icons = retro_icons();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        std::uint32_t cp = first_code_point(icons[i].code_point);
        if (!cp) continue;
        ImVec2 o = cell_origin(i);
        ImVec2 uv0{o.x / kAtlasWidth, o.y / kAtlasHeight};
        (*map)[cp] = {uv0, {uv0.x + 16.0f / kAtlasWidth, uv0.y + 16.0f / kAtlasHeight}};
    }
    t.map = std::move(map);
    t.icons = ui.load_texture("tarvek-retro-icons", kAtlasWidth, kAtlasHeight, icon_atlas_rgba(), false);
    t.dither = ui.load_texture("tarvek-retro-dither", kDitherSize, kDitherSize, dither_rgba(), false);
    ui.insert(kTexturesKey, t);
    return t;
}

Mesh dither_mesh(ImTextureID dither, const Rect& r, Rgba col, float ppp) {
    Mesh m;
    m.texture = dither;
    // Work in physical pixels so the checkerboard lines up with the screen grid.
    const float x0 = std::round(r.min.x * ppp), y0 = std::round(r.min.y * ppp);
    const float x1 = std::round(r.max.x * ppp), y1 = std::round(r.max.y * ppp);
    const float n = float(kDitherSize);
    // Adding 2 before the second modulo keeps negative positions correct: -3 gives 1.
    auto parity = [](float v) { return float(((long long)v % 2 + 2) % 2); };
    for (float y = y0; y < y1;) {
        // The area is cut into tiles of at most 254 pixels a side.
        float h = std::min(y1 - y, 254.0f);
        for (float x = x0; x < x1;) {
            float w = std::min(x1 - x, 254.0f);
            // Starting each tile's UV at the parity of its screen position keeps the pattern in
            // phase across tiles: a tile at x = 3 starts at u = 1/n, and u then grows by one texel
            // per pixel.
            ImVec2 uv0{parity(x) / n, parity(y) / n};
            m.quad({x / ppp, y / ppp}, {(x + w) / ppp, (y + h) / ppp}, col, uv0,
                   {uv0.x + w / n, uv0.y + h / n});
            x += w;
        }
        y += h;
    }
    return m;
}

Piece dithered_fill(const RetroTextures& t, const Rect& r, Rgba solid, Rgba dots, float ppp) {
    Rect s = snap(r, ppp);
    Mesh m;
    // The solid colour comes first and the dither mesh, the piece's second part, lies over it.
    m.quad(s.min, s.max, solid);
    return {std::move(m), dither_mesh(t.dither, s, dots, ppp)};
}

std::optional<Mesh> dotted_line(const RewriteState& st, ImVec2 a, ImVec2 b, Rgba col) {
    Rect strip;
    // Only horizontal or vertical lines, within 0.01, are drawn; any other line returns nothing.
    if (std::abs(a.y - b.y) < 0.01f) {
        // Snap to a pixel row: with ppp 2 and y 10.5, round(20.5) is 21, giving 10.5 points; the
        // strip is st.px tall.
        float t = std::round(a.y * st.ppp - 0.5f) / st.ppp;
        strip = {{std::min(a.x, b.x), t}, {std::max(a.x, b.x), t + st.px}};
    } else if (std::abs(a.x - b.x) < 0.01f) {
        float l = std::round(a.x * st.ppp - 0.5f) / st.ppp;
        strip = {{l, std::min(a.y, b.y)}, {l + st.px, std::max(a.y, b.y)}};
    } else {
        return std::nullopt;
    }
    // Without textures the mesh gets a null texture.
    return dither_mesh(st.textures ? st.textures->dither : nullptr, strip, col, st.ppp);
}

std::optional<Mesh> icon_quad(const RewriteState& st, const IconGlyph& g) {
    if (!st.textures || !st.textures->map) return std::nullopt;
    auto it = st.textures->map->find(g.code_point);
    if (it == st.textures->map->end()) return std::nullopt;
    const float ppp = st.ppp;
    // Scale the 16-pixel icon by a whole factor of at least one: advance 20 at ppp 1.5 gives
    // floor(1.875 + 0.25) = 2, so s is 32 pixels, about 21.3 points.
    const float k = std::max(1.0f, std::floor(g.advance * ppp / 16.0f + 0.25f));
    const float s = 16.0f * k / ppp;
    // The middle of the glyph's em box: the blank icon font's face runs from one em above the baseline
    // down to it.
    ImVec2 centre{g.pos.x + g.advance * 0.5f, g.pos.y + g.ascent - g.advance * 0.5f};
    // Snap the top-left corner to a physical pixel so texels land on whole pixels.
    ImVec2 p{std::round((centre.x - s * 0.5f) * ppp) / ppp, std::round((centre.y - s * 0.5f) * ppp) / ppp};
    auto a = std::uint8_t(std::clamp(std::round(g.opacity * 255.0f), 0.0f, 255.0f));
    Mesh m;
    m.texture = st.textures->icons;
    // All four vertex channels carry the opacity byte, scaling the icon's colour and alpha alike.
    m.quad(p, {p.x + s, p.y + s}, Rgba{a, a, a, a}, it->second.uv0, it->second.uv1);
    return m;
}

} // namespace tarvek::ui::retro
