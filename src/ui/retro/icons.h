#pragma once
// The retro look's letter-art icons and dither: 91 icon glyphs of the icon font are shown as 16 × 16
// pictures in the classic 16-colour set, scaled only by whole factors. The pictures live in one atlas
// texture; a 256 × 256 checkerboard texture makes dotted lines and dithered fills that stay locked to
// the physical pixel grid.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "ui/retro/bevels.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::ui::retro {

struct RewriteState;

// One picture: the code point it stands for (UTF-8), 16 rows of 16 letters (top row first), mirrored
// left to right when `mirror` is set.
struct RetroIcon {
    std::string_view code_point;
    const char* const* rows;
    std::uint8_t mirror;
};
// The table's order fixes each picture's atlas cell.
std::span<const RetroIcon> retro_icons();
// The code points of the table, in order (the blank glyphs the fonts reserve for them).
const std::vector<ImWchar>& retro_icon_code_points();

// The colour of a letter of the rows: 0x00RRGGBB entries indexed by (letter − 'B'); none for a letter
// that is not one of the 16 (a clear pixel).
std::optional<Rgba> letter_color(char letter);

inline constexpr int kAtlasWidth = 144, kAtlasHeight = 216, kDitherSize = 256;
// The atlas: 8 × 12 cells of 18 pixels, picture i at ((i mod 8) × 18 + 1, (i div 8) × 18 + 1).
std::vector<std::uint8_t> icon_atlas_rgba();
// Texel (x, y) opaque white when x + y is even, clear otherwise.
std::vector<std::uint8_t> dither_rgba();

struct TexRect {
    ImVec2 uv0, uv1;
};
// What a context keeps for the look: both textures and the map from code point to atlas rectangle.
struct RetroTextures {
    ImTextureID icons = nullptr;
    ImTextureID dither = nullptr;
    std::shared_ptr<const std::unordered_map<std::uint32_t, TexRect>> map;
};
// The record of this context, built and uploaded on first use.
RetroTextures retro_textures(UiCtx& ui);

// Quads over the rectangle's physical pixels whose texels follow the screen's pixel grid (tiles of at
// most 254 pixels), in one colour.
Mesh dither_mesh(ImTextureID dither, const Rect& r, Rgba col, float ppp);
// A solid quad over the snapped rectangle, then its dither in the dot colour.
Piece dithered_fill(const RetroTextures& t, const Rect& r, Rgba solid, Rgba dots, float ppp);
// Every other pixel of a horizontal or vertical segment in `col`; none for an oblique one.
std::optional<Mesh> dotted_line(const RewriteState& st, ImVec2 a, ImVec2 b, Rgba col);

// An icon glyph found in the frame: the top left of its em box, its advance (one em) and the font's
// ascent, in points, and its opacity.
struct IconGlyph {
    std::uint32_t code_point = 0;
    ImVec2 pos;
    float advance = 0, ascent = 0;
    float opacity = 1;
};
// The picture over an icon glyph, centred on the middle of its em box, 16k physical pixels square with
// k = max(1, floor(advance × ppp / 16 + 0.25)); none for a code point without a picture.
std::optional<Mesh> icon_quad(const RewriteState& st, const IconGlyph& g);

} // namespace tarvek::ui::retro
