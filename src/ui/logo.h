#pragma once
// The program's logo from two built-in vector outlines (the word mark and the plus mark in one
// 972.6 × 256.8 box), the small pipeline that draws them (outline to segments, segments to a coverage
// grid with the non-zero rule, coverage to pixels), the window icon, and the logo widget.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/theme.h"

namespace tarvek::ui {

class UiCtx;

// One path command (20 bytes): type, then four floats.
struct PathCmd {
    enum Type : std::uint32_t { Move = 0, Line = 1, Quad = 2, Close = 3 };
    std::uint32_t type = Move;
    float a = 0, b = 0, c = 0, d = 0; // move/line: x, y; quad: control x, y, end x, y
};
static_assert(sizeof(PathCmd) == 20);

struct Segment {
    float x0, y0, x1, y1;
};

inline constexpr float kLogoWidth = 972.6f;
inline constexpr float kLogoHeight = 256.8f;
inline constexpr float kLogoAspect = 3.7873833f;
inline constexpr Rgba kLogoBlue = rgb(0x1A8CFF);

const std::vector<PathCmd>& logo_word_outline();
const std::vector<PathCmd>& logo_plus_outline();

// Segments of an outline with every point p mapped to p × scale + offset; quadratic pieces become
// ceil(40 × scale) segments, at least 4 and at most 32.
std::vector<Segment> flatten_outline(std::span<const PathCmd> outline, float scale, float offset_x,
                                     float offset_y);
// Coverage of width × height pixels (row-major) by the segments under the non-zero rule: five
// sub-scanlines per row, exact horizontal coverage.
std::vector<float> rasterize_segments(std::span<const Segment> segments, int width, int height);
// White RGBA (straight alpha) of width × height with the outline's coverage as alpha.
std::vector<std::uint8_t> outline_to_image(std::span<const PathCmd> outline, float scale, int width,
                                           int height);

// The window icon: the plus mark in #1A8CFF centred in a square of `size` (clamped to 16..512) pixels.
struct IconImage {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
};
IconImage render_app_icon(int size);

// The logo textures of one pixel height (made once, kept for the context's life) and the logo widget:
// paints the logo `height` points high and returns its response.
std::pair<ImTextureID, ImTextureID> logo_textures(UiCtx& ui, unsigned px);
Response draw_logo(UiCtx& ui, float height);

} // namespace tarvek::ui
