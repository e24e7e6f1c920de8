#pragma once
// The retro look's marker colours and the per-frame rewriting pass.
//
// Widgets and the style paint ordinary rectangles and lines in a few marker colours: nine near-grey
// stroke colours and four fill colours. Once the frame's UI is built, the pass walks every draw list of
// the frame in drawing order and replaces each marked shape by its bevelled piece (bevels.h), a dotted
// or dithered piece (icons.h) or a recoloured shape; text inside highlighted rows and tooltips is
// recoloured and icon glyphs receive their letter-art pictures. Unmarked shapes pass unchanged.
//
// Dear ImGui hands over tessellated lists, so the pass first finds the shapes again: a filled
// rectangle is one quad (or a fan when rounded), a stroked rectangle four edge quads in path order
// (top, right, bottom, left), a line one quad, a glyph one textured quad. A fill directly followed by a
// stroke of the same bounds (how ImGui frames its widgets) is one rectangle with fill and stroke.
// Anti-aliasing is off under the look, so no fringe vertices stand in the way.

#include <optional>

#include <imgui.h>

#include "ui/color.h"
#include "ui/retro/bevels.h"

struct ImDrawData;
struct ImDrawList;

namespace tarvek::ui {
class FontSet;
class UiCtx;
} // namespace tarvek::ui

namespace tarvek::ui::retro {

struct RetroTextures;

enum class StrokeMark : std::uint8_t {
    Raised,
    Pressed,
    Checked,
    Window,
    Etched,
    ThinSunken,
    ThinRaised,
    Well,
    Dotted
};
enum class FillMark : std::uint8_t { Field, Control, Track, Highlight };

inline constexpr Rgba kStrokeMarks[9] = {rgb(0x788088), rgb(0x888078), rgb(0x807888),
                                         rgb(0x808878), rgb(0x788880), rgb(0x887880),
                                         rgb(0x708090), rgb(0x908070), rgb(0x709080)};
inline constexpr Rgba kFillMarks[4] = {rgb(0xFAFFF4), rgb(0xF4FAFF), rgb(0xFFF4FA), rgb(0x080080)};
constexpr Rgba mark(StrokeMark m) {
    return kStrokeMarks[std::size_t(m)];
}
constexpr Rgba mark(FillMark m) {
    return kFillMarks[std::size_t(m)];
}

// The marker of a stroke (premultiplied colour): none for a width not above 0; an opaque colour must
// match exactly; a translucent one (alpha 16 and more) is un-premultiplied and matches within
// 255 / alpha + 2 per channel, so a faded widget keeps its marker.
std::optional<StrokeMark> classify_stroke(float width, Rgba c);
std::optional<FillMark> classify_fill(Rgba c);

// The state of one layer's rewriting.
struct RewriteState {
    const PieceColors* pieces = nullptr;
    const RetroTextures* textures = nullptr;
    const FontSet* fonts = nullptr; // finds the blank glyphs of icons in drawn text
    float ppp = 1.0f, px = 1.0f;
    bool tooltip = false; // the layer is a tooltip
    // Set by highlight rectangles, read by later text of the same layer.
    bool highlight = false;
    Rect highlight_rect{};
    Rgba highlight_text{};
};

// The look of a toggled-on button: a dithered face inside a one-level sunken edge.
Piece checked_piece(const RewriteState& st, const Rect& r);

// Rewrites one draw list in place (one layer: the state's highlight starts empty).
void rewrite_draw_list(RewriteState& st, ImDrawList& list);
// The per-frame pass over the lists of `dd`, in drawing order; tooltip windows' lists are tooltip layers.
void rewrite_frame(UiCtx& ui, ImDrawData& dd);

} // namespace tarvek::ui::retro
