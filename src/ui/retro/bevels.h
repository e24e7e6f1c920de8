#pragma once
// The retro look's bevelled pieces: the colour sets they use, meshes of axis-aligned quads that fall on
// whole physical pixels (raised and sunken bevels, etched frames and lines, the checked toggle), and the
// three widgets drawn directly (block progress bar, gradient title bar, 13 × 13 check box).
//
// Most pieces are not drawn by widgets: widgets paint ordinary rectangles and lines in marker colours
// (rewrite.h), and the frame's rewriting pass replaces each marked shape by the piece built here.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/color.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::ui::retro {

// The 17 colours of the pieces, light or dark by the `dark` flag of the colour table in use.
//  0, 1 title bar gradient ends   2 face        3 highlight (outer light edge)   4 light (inner light edge)
//  5 shadow (inner dark edge)     6 dark shadow 7 field    8 text on a face     9 (unused)
// 10 selection fill              11 selection text        12 (unused)          13 tooltip fill
// 14 tooltip text                15 (unused, the desktop teal)                 16 dotted lines
using PieceColors = std::array<Rgba, 17>;
const PieceColors& piece_colors(bool dark);

// One vertex of a piece: position in points, texture coordinate, premultiplied colour.
struct MeshVertex {
    ImVec2 pos, uv;
    Rgba col;
};

// A triangle mesh on one texture; a null texture is the toolkit's default one, whose texel (0, 0) is
// opaque white, so untextured quads show their vertex colour.
struct Mesh {
    ImTextureID texture = nullptr;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;

    // Four vertices top-left, top-right, bottom-left, bottom-right; triangles (0, 1, 2) and (2, 1, 3).
    void quad(ImVec2 a, ImVec2 b, Rgba col, ImVec2 uv0 = {0, 0}, ImVec2 uv1 = {0, 0});
    bool empty() const { return indices.empty(); }
};
// A piece: meshes drawn in order.
using Piece = std::vector<Mesh>;

struct Rect {
    ImVec2 min, max;
};

// A coordinate on whole physical pixels: round(v × ppp) / ppp, halves away from zero.
float snap(float v, float ppp);
Rect snap(const Rect& r, float ppp);

// One bevel ring of width w: top and left in `colors.first`, bottom and right in `colors.second` (the
// dark colour owns the bottom-left and top-right corners). Nothing when the rectangle is narrower than 2w.
void add_bevel(Mesh& m, const Rect& r, std::pair<Rgba, Rgba> colors, float w);
// A one-colour outline of width w (four strips, no size check).
void add_bevel_quads(Mesh& m, const Rect& r, Rgba col, float w);
// The snapped rectangle filled (unless the fill is absent or transparent), with one or two bevel rings
// of one physical pixel each.
Mesh bevel_mesh(const Rect& r, std::optional<Rgba> fill, std::pair<Rgba, Rgba> outer, bool two_level,
                std::pair<Rgba, Rgba> inner, float ppp, float px);

// The etched outline of a rectangle (white then grey one-pixel outlines, one pixel apart) over its fill.
Mesh etched_frame(const PieceColors& p, const Rect& r, Rgba fill, float ppp, float px);
// A horizontal or vertical etched separator (grey row or column, then white beside it); nothing for
// an oblique segment.
std::optional<Mesh> etched_line(const PieceColors& p, ImVec2 a, ImVec2 b, float ppp, float px);

// The retro progress bar: a thin sunken frame 16 points high with blocks of 8 points every 10 points,
// or a run of up to four blocks sweeping across while the fraction is not above 0.
void draw_progress_bar(UiCtx& ui, std::string_view text, float fraction, float width);
// Block positions [first, last) of a bar of `n` positions at a fraction and input time.
std::pair<int, int> progress_blocks(int n, float fraction, double time);
// The gradient title bar with its title (bold by a second pass one pixel to the right) and close box;
// returns the close box.
Rect draw_title_bar(UiCtx& ui, ImDrawList* dl, const Rect& bar, std::string_view title, bool dark);
// The 13 × 13 check box: a sunken white field with a 7-pixel tick when checked.
void draw_checkbox_box(UiCtx& ui, ImDrawList* dl, const Rect& r, bool checked, bool dark);

} // namespace tarvek::ui::retro
