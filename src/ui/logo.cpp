/*
 * Builds the logo as outlines in fixed design units (a word and two plus marks) from rectangles,
 * polygons and ring pieces, flattens them to line segments at a scale, and fills those with a
 * non-zero scanline rasterizer into per-pixel coverage. Coverage becomes white RGBA for textures
 * tinted at draw time, or logo blue for the application icon. `logo_textures` loads and caches a
 * word and a plus texture per pixel height in the UiCtx; `draw_logo` reserves the layout room,
 * derives that pixel height from points × pixels per point and draws both textures over the same
 * rectangle.
 */
#include "ui/logo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ui/ui_ctx.h"

namespace tarvek::ui {

namespace {

struct Pt {
    float x, y;
};

// Builds outlines from polygons and ring pieces, each closed path turning clockwise on screen
// (y down) for ink and the other way for holes, so that the non-zero rule fills overlaps once.
class OutlineBuilder {
public:
    // The path in order: each closed piece starts with Move and ends with Close.
    std::vector<PathCmd> cmds;

    // Needs at least one point. A negative signed area means anticlockwise on screen, so the
    // points are reversed whenever that disagrees with `hole`, giving ink clockwise and holes
    // anticlockwise.
    void polygon(std::vector<Pt> pts, bool hole = false) {
        if ((signed_area(pts) < 0) != hole) std::reverse(pts.begin(), pts.end());
        cmds.push_back({PathCmd::Move, pts[0].x, pts[0].y, 0, 0});
        for (std::size_t i = 1; i < pts.size(); ++i)
            cmds.push_back({PathCmd::Line, pts[i].x, pts[i].y, 0, 0});
        cmds.push_back({PathCmd::Close, 0, 0, 0, 0});
    }
    void rect(float x0, float y0, float x1, float y1) { polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
    // A circle as quadratic pieces.
    void circle(float cx, float cy, float r, bool hole) {
        // A hole walks −1, which swaps the ends so the sweep is −360° and the circle runs
        // anticlockwise.
        arc_path(cx, cy, r, 0.0f, 360.0f, hole ? -1.0f : 1.0f, true);
        cmds.push_back({PathCmd::Close, 0, 0, 0, 0});
    }
    void ring(float cx, float cy, float r_out, float r_in) {
        circle(cx, cy, r_out, false);
        circle(cx, cy, r_in, true);
    }
    // A piece of a ring from angle a0 to a1 (degrees, measured clockwise on screen from +x).
    void ring_sector(float cx, float cy, float r_out, float r_in, float a0, float a1) {
        // The band is the outer arc forward, a line inward, then the inner arc back to a0; e.g.
        // 180° to 280° is a 100° band of three quadratic pieces per edge.
        if (a1 < a0) std::swap(a0, a1); // sweep clockwise: outer edge forward, inner edge back
        arc_path(cx, cy, r_out, a0, a1, 1.0f, true);
        auto [ix, iy] = at(cx, cy, r_in, a1);
        cmds.push_back({PathCmd::Line, ix, iy, 0, 0});
        arc_path(cx, cy, r_in, a1, a0, 1.0f, false);
        cmds.push_back({PathCmd::Close, 0, 0, 0, 0});
    }

private:
    // The shoelace sum; with y down a positive result is clockwise, e.g. (0,0), (1,0), (1,1),
    // (0,1) sums to 2 and gives area +1.
    static float signed_area(const std::vector<Pt>& p) {
        float a = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Pt& u = p[i];
            const Pt& v = p[(i + 1) % p.size()];
            a += u.x * v.y - v.x * u.y;
        }
        return a * 0.5f; // positive: clockwise on screen
    }
    // With y growing down, a growing angle turns clockwise on screen.
    static Pt at(float cx, float cy, float r, float deg) {
        float t = deg * std::numbers::pi_v<float> / 180.0f;
        return {cx + r * std::cos(t), cy + r * std::sin(t)};
    }
    // Quadratic pieces of at most 45° from a0 to a1; `dir` −1 walks the full circle backwards.
    void arc_path(float cx, float cy, float r, float a0, float a1, float dir, bool move) {
        if (dir < 0) std::swap(a0, a1);
        float sweep = a1 - a0;
        int n = std::max(1, int(std::ceil(std::abs(sweep) / 45.0f - 1e-4f)));
        float step = sweep / float(n);
        Pt p0 = at(cx, cy, r, a0);
        if (move) cmds.push_back({PathCmd::Move, p0.x, p0.y, 0, 0});
        for (int i = 0; i < n; ++i) {
            float s = a0 + step * float(i), e = s + step, m = (s + e) * 0.5f;
            float half = std::abs(step) * 0.5f * std::numbers::pi_v<float> / 180.0f;
            Pt c = at(cx, cy, r / std::cos(half), m);
            Pt p = at(cx, cy, r, e);
            cmds.push_back({PathCmd::Quad, c.x, c.y, p.x, p.y});
        }
    }
};

// Letters stand on the baseline 186.6 with the x-height at 84.2 (the plus mark's box) and the cap
// height at 40; strokes are 24 units wide.
constexpr float kBase = 186.6f, kX = 84.2f, kCap = 40.0f, kW = 24.0f;
// Round letters are centred halfway between x-height and baseline (135.4) with a radius of half
// that span (51.2).
constexpr float kMid = (kBase + kX) * 0.5f, kR = (kBase - kX) * 0.5f;

std::vector<PathCmd> make_word() {
    OutlineBuilder b;
    // T
    b.rect(0, kCap, 122, kCap + kW);
    b.rect(49, kCap, 49 + kW, kBase);
    // a: a ring and its stem
    float ax = 190;
    // The a is a ring of stroke width with a stem along its right edge from x-height to baseline.
    b.ring(ax, kMid, kR, kR - kW);
    b.rect(ax + kR - kW, kX, ax + kR, kBase);
    // r: stem and shoulder
    float rx = 266;
    b.rect(rx, kX, rx + kW, kBase);
    // The r's shoulder is the upper-left quarter-and-more of a ring, 180° to 280°, set 8 units
    // lower than the round letters' centre.
    b.ring_sector(rx + kR, kMid + 8, kR, kR - kW, 180.0f, 280.0f);
    // v
    b.polygon({{350, kX}, {377, kX}, {402, 156}, {427, kX}, {454, kX}, {415, kBase}, {389, kBase}});
    // e: a ring open at the lower right, and its bar
    float ex = 522;
    // The e's ring runs from 35° round to 360°, leaving the opening between 0° and 35° at the
    // lower right.
    b.ring_sector(ex, kMid, kR, kR - kW, 35.0f, 360.0f);
    // The bar is 22 units high, centred on the ring's middle line, from just inside the ring's
    // left edge to its outer right edge.
    b.rect(ex - kR + 4, kMid - 11, ex + kR, kMid + 11);
    // k
    float kx = 596;
    b.rect(kx, kCap, kx + kW, kBase);
    b.polygon({{kx + kW, 132}, {kx + 64, kX}, {kx + 96, kX}, {kx + kW, 166}});
    b.polygon({{kx + 40, 130}, {kx + 58, 112}, {kx + 102, kBase}, {kx + 74, kBase}});
    return b.cmds;
}

std::vector<PathCmd> make_plus() {
    OutlineBuilder b;
    constexpr float kArm = 13.0f; // half the bar thickness
    // Two marks, each in a 102.4-unit square from x-height to baseline (twice the round letters'
    // radius), drawn as one twelve-corner cross outline with bars 26 units thick.
    for (float left : {751.0f, 870.2f}) {
        float cx = left + 51.2f, cy = kMid;
        float l = left, r = left + 102.4f, t = kX, bo = kBase;
        b.polygon({{cx - kArm, t},
                   {cx + kArm, t},
                   {cx + kArm, cy - kArm},
                   {r, cy - kArm},
                   {r, cy + kArm},
                   {cx + kArm, cy + kArm},
                   {cx + kArm, bo},
                   {cx - kArm, bo},
                   {cx - kArm, cy + kArm},
                   {l, cy + kArm},
                   {l, cy - kArm},
                   {cx - kArm, cy - kArm}});
    }
    return b.cmds;
}

std::uint8_t alpha_of(float coverage) {
    // Coverage is clamped and rounded to a byte, e.g. 0.5 gives 127.5 and rounds to 128.
    float a = std::round(std::clamp(coverage, 0.0f, 1.0f) * 255.0f);
    return std::uint8_t(std::clamp(a, 0.0f, 255.0f));
}

} // namespace

const std::vector<PathCmd>& logo_word_outline() {
    // Built once, on the first call.
    static const std::vector<PathCmd> kWord = make_word();
    return kWord;
}

const std::vector<PathCmd>& logo_plus_outline() {
    static const std::vector<PathCmd> kPlus = make_plus();
    return kPlus;
}

std::vector<Segment> flatten_outline(std::span<const PathCmd> outline, float scale, float ox, float oy) {
    std::vector<Segment> out;
    // Each quadratic piece becomes n lines, n = ceil(40 × scale) clamped to 4..32: e.g. scale 0.2
    // gives 8, scale 0.05 gives 2 and is raised to 4.
    int n = int(std::ceil(40.0f * scale));
    n = std::clamp(n, 4, 32);
    float cx = 0, cy = 0, sx = 0, sy = 0;
    auto tx = [&](float x) { return x * scale + ox; };
    auto ty = [&](float y) { return y * scale + oy; };
    for (const PathCmd& c : outline) {
        switch (c.type) {
        case PathCmd::Move:
            cx = sx = tx(c.a);
            cy = sy = ty(c.b);
            break;
        case PathCmd::Line: {
            float x = tx(c.a), y = ty(c.b);
            out.push_back({cx, cy, x, y});
            cx = x, cy = y;
            break;
        }
        case PathCmd::Quad: {
            float qx = tx(c.a), qy = ty(c.b), ex = tx(c.c), ey = ty(c.d);
            float px = cx, py = cy;
            for (int k = 1; k <= n; ++k) {
                float t = float(k) / float(n), u = 1.0f - t;
                // The quadratic Bézier point at t from the current point, control point and end
                // point.
                float x = u * u * cx + 2 * u * t * qx + t * t * ex;
                float y = u * u * cy + 2 * u * t * qy + t * t * ey;
                out.push_back({px, py, x, y});
                px = x, py = y;
            }
            cx = ex, cy = ey;
            break;
        }
        case PathCmd::Close:
            // Close adds the edge back to the start only when the path did not already end there.
            if (cx != sx || cy != sy) out.push_back({cx, cy, sx, sy});
            cx = sx, cy = sy;
            break;
        default:
            break; // an unknown command draws nothing
        }
    }
    return out;
}

std::vector<float> rasterize_segments(std::span<const Segment> segments, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // Coverage row by row, width × height; each pixel row is sampled by five scanlines at y + 0.1,
    // 0.3, … 0.9, each adding at most 0.2.
    std::vector<float> grid(std::size_t(width) * std::size_t(height), 0.0f);
    struct Crossing {
        float x;
        int dir;
    };
    std::vector<Crossing> xs;
    const float w = float(width);
    for (int r = 0; r < height; ++r) {
        float* row = grid.data() + std::size_t(r) * std::size_t(width);
        for (int s = 0; s < 5; ++s) {
            float y = float(r) + (float(s) + 0.5f) / 5.0f;
            xs.clear();
            for (const Segment& g : segments) {
                // Horizontal segments are never crossed; the half-open test on y counts a vertex
                // shared by two segments once.
                if (g.y0 == g.y1) continue;
                if (std::min(g.y0, g.y1) <= y && y < std::max(g.y0, g.y1))
                    xs.push_back({g.x0 + (g.x1 - g.x0) * (y - g.y0) / (g.y1 - g.y0), g.y0 < g.y1 ? 1 : -1});
            }
            std::stable_sort(xs.begin(), xs.end(),
                             [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            // Non-zero rule: a span starts where the winding leaves 0 and ends where it returns to
            // 0, so overlapping ink of the same turn is filled once.
            int wind = 0;
            float start = 0;
            for (const Crossing& c : xs) {
                int before = wind;
                wind += c.dir;
                if (before == 0 && wind != 0) {
                    start = c.x;
                } else if (before != 0 && wind == 0) {
                    // Spans are clamped to the row and add partial coverage at both ends: e.g. 2.3
                    // to 5.6 adds 0.7 × 0.2 = 0.14 to pixel 2, 0.2 to pixels 3 and 4, and 0.6 ×
                    // 0.2 = 0.12 to pixel 5. A span ending exactly at the right edge has ib equal
                    // to width and adds nothing there.
                    float a = std::clamp(start, 0.0f, w), b = std::clamp(c.x, 0.0f, w);
                    if (!(a < b)) continue;
                    int ia = int(std::floor(a)), ib = int(std::floor(b));
                    if (ia == ib) {
                        if (ia < width) row[ia] += (b - a) * 0.2f;
                    } else {
                        row[ia] += (float(ia) + 1.0f - a) * 0.2f;
                        for (int i = ia + 1; i < ib; ++i)
                            row[i] += 0.2f;
                        if (ib < width) row[ib] += (b - float(ib)) * 0.2f;
                    }
                }
            }
        }
    }
    return grid;
}

std::vector<std::uint8_t> outline_to_image(std::span<const PathCmd> outline, float scale, int width,
                                           int height) {
    if (width <= 0 || height <= 0) return {};
    auto cov = rasterize_segments(flatten_outline(outline, scale, 0, 0), width, height);
    // Colour is white everywhere and coverage becomes alpha, so the tint given when drawing sets
    // the colour.
    std::vector<std::uint8_t> img(cov.size() * 4);
    for (std::size_t i = 0; i < cov.size(); ++i) {
        img[i * 4 + 0] = img[i * 4 + 1] = img[i * 4 + 2] = 255;
        img[i * 4 + 3] = alpha_of(cov[i]);
    }
    return img;
}

IconImage render_app_icon(int size) {
    // The icon's side is kept to 16..512 pixels.
    int s = std::clamp(size, 16, 512);
    const auto& plus = logo_plus_outline();
    // The plus marks' bounding box in design units, from their flattened segments at scale 1.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (auto seg : flatten_outline(plus, 1.0f, 0, 0)) {
        x0 = std::min({x0, seg.x0, seg.x1});
        x1 = std::max({x1, seg.x0, seg.x1});
        y0 = std::min({y0, seg.y0, seg.y1});
        y1 = std::max({y1, seg.y0, seg.y1});
    }
    float bw = x1 - x0, bh = y1 - y0;
    // The marks are wider than tall, so their width sets the scale: they fill 94% of the side, and
    // both offsets centre the box. E.g. s = 64 over a width of 221.6 gives k ≈ 0.27, about 27.8
    // pixels high.
    float k = 0.94f * float(s) / bw;
    float ox = (float(s) - bw * k) * 0.5f - x0 * k, oy = (float(s) - bh * k) * 0.5f - y0 * k;
    auto cov = rasterize_segments(flatten_outline(plus, k, ox, oy), s, s);
    IconImage icon;
    icon.width = icon.height = s;
    icon.rgba.resize(cov.size() * 4);
    for (std::size_t i = 0; i < cov.size(); ++i) {
        icon.rgba[i * 4 + 0] = kLogoBlue.r;
        icon.rgba[i * 4 + 1] = kLogoBlue.g;
        icon.rgba[i * 4 + 2] = kLogoBlue.b;
        icon.rgba[i * 4 + 3] = alpha_of(cov[i]);
    }
    return icon;
}

std::pair<ImTextureID, ImTextureID> logo_textures(UiCtx& ui, unsigned px) {
    using Cache = std::pair<ImTextureID, ImTextureID>;
    // Each pixel height has its own cached pair, looked up in the context before anything is
    // rendered.
    ImGuiID key = id_of("tarvek-logo") ^ px;
    if (auto* hit = ui.get<Cache>(key)) return *hit;
    float scale = float(px) / kLogoHeight;
    // Both textures share the full logo width at this scale, rounded up, so they line up when
    // drawn over each other; their names carry the pixel height.
    int width = int(std::ceil(kLogoWidth * scale));
    std::string n = std::to_string(px);
    Cache pair{ui.load_texture("logo-word-" + n, width, int(px),
                               outline_to_image(logo_word_outline(), scale, width, int(px))),
               ui.load_texture("logo-plus-" + n, width, int(px),
                               outline_to_image(logo_plus_outline(), scale, width, int(px)))};
    ui.insert(key, pair);
    return pair;
}

Response draw_logo(UiCtx& ui, float height) {
    // Negative heights become 0, and the pixel height is kept to 1..1024, so even a zero height
    // asks for a one-pixel-high texture; e.g. 24 points at 2 pixels per point give 48.
    height = std::max(height, 0.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size{height * kLogoAspect, height};
    ImGui::Dummy(size);
    Response r;
    r.min = pos;
    r.max = {pos.x + size.x, pos.y + size.y};
    r.hovered = ImGui::IsItemHovered();
    float ppp = ui.pixels_per_point();
    float pxf = std::round(size.y * ppp);
    unsigned px = unsigned(std::clamp(pxf, 1.0f, 1024.0f));
    auto [word, plus] = logo_textures(ui, px);
    const TextureImage* img = ui.texture_image(word);
    if (!img) return r;
    // The drawn size comes from the texture's own pixels converted back to points, so each texel
    // lands on one framebuffer pixel even where rounding makes it differ from the reserved size.
    ImVec2 end{pos.x + float(img->width) / ppp, pos.y + float(img->height) / ppp};
    bool dark = theme_colors(ui).dark != 0;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The white word is tinted white on a dark theme and black on a light one.
    dl->AddImage(word, pos, end, {0, 0}, {1, 1}, dark ? IM_COL32_WHITE : IM_COL32_BLACK);
    dl->AddImage(plus, pos, end, {0, 0}, {1, 1}, to_imgui(kLogoBlue));
    return r;
}

} // namespace tarvek::ui
