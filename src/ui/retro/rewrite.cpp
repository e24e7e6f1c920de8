/*
 * Rewrites each finished ImGui draw list of a frame into the retro look. rewrite_draw_list splits
 * every command's index run into primitives and classifies each by its vertices as a glyph, an
 * axis or oblique quad, a polygon or a circle. It then matches stroke loops, and fills followed by
 * loops, whose colours are markers; rewrite_rect picks the bevelled, dithered, etched or dotted
 * piece that replaces them, and unmatched shapes are copied through. A Writer collects the new
 * vertices, indices and commands and swaps them into the list at the end. rewrite_frame supplies
 * the state each list shares: piece colours, textures, fonts, pixel size and whether the list
 * belongs to a tooltip.
 */
#include "ui/retro/rewrite.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/retro/icons.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui::retro {

// [SECTION] Markers

namespace {

// Returns the position of c in marks, which callers turn into the mark enum, so each table's order
// must follow its enum. An opaque colour must match exactly and one below alpha 16 never matches;
// any other is treated as premultiplied, unpremultiplied and matched within a per-channel
// tolerance that widens as alpha falls.
template <std::size_t N> std::optional<std::size_t> classify(Rgba c, const Rgba (&marks)[N]) {
    if (c.a == 255) {
        for (std::size_t i = 0; i < N; ++i)
            if (marks[i] == c) return i;
        return std::nullopt;
    }
    if (c.a < 16) return std::nullopt;
    auto unmul = [a = float(c.a)](std::uint8_t x) {
        return int(std::min(255.0f, std::max(0.0f, float(x) * 255.0f / a + 0.5f)));
    };
    // E.g. at alpha 128 the tolerance is 255 / 128 + 2 = 3, and a stored channel of 64
    // unpremultiplies to int(64 × 255 / 128 + 0.5) = 128.
    const int r = unmul(c.r), g = unmul(c.g), b = unmul(c.b), d = 255 / int(c.a) + 2;
    for (std::size_t i = 0; i < N; ++i)
        if (std::abs(r - marks[i].r) <= d && std::abs(g - marks[i].g) <= d && std::abs(b - marks[i].b) <= d)
            return i;
    return std::nullopt;
}

} // namespace

std::optional<StrokeMark> classify_stroke(float width, Rgba c) {
    // A zero, negative or NaN width is not a stroke.
    if (!(width > 0.0f)) return std::nullopt;
    auto i = classify(c, kStrokeMarks);
    return i ? std::optional<StrokeMark>(StrokeMark(*i)) : std::nullopt;
}

std::optional<FillMark> classify_fill(Rgba c) {
    auto i = classify(c, kFillMarks);
    return i ? std::optional<FillMark>(FillMark(*i)) : std::nullopt;
}

// A checked frame: the inside of the snapped rectangle, one physical pixel in, gets a dither of
// piece colours 2 and 3 when textures exist, then a one-line bevel in colours 5 and 3 is laid over
// the snapped edge with no fill.
Piece checked_piece(const RewriteState& st, const Rect& r) {
    const PieceColors& p = *st.pieces;
    Rect s = snap(r, st.ppp);
    Rect inner{{s.min.x + st.px, s.min.y + st.px}, {s.max.x - st.px, s.max.y - st.px}};
    Piece out;
    if (st.textures) out = dithered_fill(*st.textures, inner, p[2], p[3], st.ppp);
    out.push_back(bevel_mesh(s, std::nullopt, {p[5], p[3]}, false, {}, st.ppp, st.px));
    return out;
}

// [SECTION] Shapes of a tessellated list

namespace {

// Converts ImGui's straight-alpha colour into premultiplied channels, each x × a / 255 rounded;
// e.g. x = 255 and a = 128 give y = 32640, then (32768 + 128) >> 8 = 128.
Rgba premultiplied(ImU32 c) {
    auto mul = [a = std::uint32_t(c >> IM_COL32_A_SHIFT & 0xFF)](std::uint32_t x) {
        std::uint32_t y = x * a;
        return std::uint8_t((y + 128 + ((y + 128) >> 8)) >> 8);
    };
    return {mul(c >> IM_COL32_R_SHIFT & 0xFF), mul(c >> IM_COL32_G_SHIFT & 0xFF),
            mul(c >> IM_COL32_B_SHIFT & 0xFF), std::uint8_t(c >> IM_COL32_A_SHIFT & 0xFF)};
}

// One primitive as ImGui wrote it: index positions [i0, i1) referencing vertices [v0, v1].
struct Group {
    // Half-open positions in IdxBuffer.
    int i0 = 0, i1 = 0;
    // The lowest and highest vertex referenced, both inclusive.
    unsigned v0 = 0, v1 = 0;
};

// Glyph is a textured one-colour quad in the font texture, Quad an untextured four-vertex
// two-triangle primitive, Poly any other untextured one-colour primitive and Circle a Poly whose
// vertices lie on a circle; Other covers the rest, which is copied unchanged.
enum class Kind : std::uint8_t { Other, Quad, Poly, Circle, Glyph };

struct Shape {
    Kind kind = Kind::Other;
    Group g;
    ImU32 col = 0;
    // The bounding box of all the primitive's vertices.
    Rect box{};
    ImVec2 p1, p2;       // Quad: the centre line of the quad read as a stroked segment
    float thickness = 0; // Quad: its width across that line
    bool axis = false;   // Quad: its sides are horizontal and vertical
};

ImVec2 mid(ImVec2 a, ImVec2 b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}
float dist(ImVec2 a, ImVec2 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The default tolerance of 0.01 points is used for positions and thicknesses.
bool same(float a, float b, float tol = 0.01f) {
    return std::abs(a - b) <= tol;
}
// A near-exact UV comparison, used to tell untextured primitives, whose every vertex samples the
// white pixel, from textured ones.
bool near_uv(ImVec2 a, ImVec2 b) {
    return same(a.x, b.x, 1e-6f) && same(a.y, b.y, 1e-6f);
}

Shape shape_of(const ImDrawList& list, const Group& g, bool font_texture, ImVec2 white) {
    Shape s;
    s.g = g;
    const ImDrawVert* v = list.VtxBuffer.Data;
    s.col = v[g.v0].col;
    // A primitive is untextured only when every vertex sits at the white pixel's UV, and
    // one-coloured only when every vertex has the first vertex's colour.
    bool uniform = true, untextured = true;
    s.box = {v[g.v0].pos, v[g.v0].pos};
    for (unsigned i = g.v0; i <= g.v1; ++i) {
        uniform = uniform && v[i].col == s.col;
        untextured = untextured && near_uv(v[i].uv, white);
        s.box.min = ImMin(s.box.min, v[i].pos);
        s.box.max = ImMax(s.box.max, v[i].pos);
    }
    const unsigned n = g.v1 - g.v0 + 1;
    // Primitives in other textures, and gradients, stay Other.
    if (!font_texture || !uniform) return s;
    if (!untextured) {
        // A textured one-colour quad in the font texture is taken as a text glyph.
        if (n == 4 && g.i1 - g.i0 == 6) s.kind = Kind::Glyph;
        return s;
    }
    if (n == 4 && g.i1 - g.i0 == 6) {
        const ImDrawVert* q = v + g.v0;
        // Axis-aligned in either vertex order: edges 0–1 and 3–2 horizontal with 0–3 and 1–2
        // vertical, or the same with horizontal and vertical swapped.
        bool axis = (same(q[0].pos.y, q[1].pos.y) && same(q[2].pos.y, q[3].pos.y) &&
                     same(q[0].pos.x, q[3].pos.x) && same(q[1].pos.x, q[2].pos.x)) ||
                    (same(q[0].pos.x, q[1].pos.x) && same(q[2].pos.x, q[3].pos.x) &&
                     same(q[0].pos.y, q[3].pos.y) && same(q[1].pos.y, q[2].pos.y));
        s.kind = Kind::Quad;
        s.axis = axis;
        // ImGui writes a stroked segment p1→p2 as p1 + n, p2 + n, p2 − n, p1 − n.
        s.p1 = mid(q[0].pos, q[3].pos);
        s.p2 = mid(q[1].pos, q[2].pos);
        // E.g. a 1-wide segment from (0, 5) to (10, 5) has vertices (0, 4.5), (10, 4.5), (10,
        // 5.5), (0, 5.5), giving p1 (0, 5), p2 (10, 5) and thickness 1; a filled rectangle reads
        // the same way, with its side midpoints as p1 and p2 and its height as the thickness.
        s.thickness = dist(q[0].pos, q[3].pos);
        return s;
    }
    s.kind = Kind::Poly;
    // A Poly of at least 8 vertices becomes a Circle when its box is square within 0.5 and every
    // vertex lies within 0.5 of half the box width from the box centre.
    if (n >= 8) {
        ImVec2 c = mid(s.box.min, s.box.max);
        float r = (s.box.max.x - s.box.min.x) * 0.5f;
        bool round = same(s.box.max.x - s.box.min.x, s.box.max.y - s.box.min.y, 0.5f);
        for (unsigned i = g.v0; round && i <= g.v1; ++i)
            round = same(dist(v[i].pos, c), r, 0.5f);
        if (round) s.kind = Kind::Circle;
    }
    return s;
}

// Edge quads of one colour and width, each starting where the last ended, closing on the first: a
// stroked rectangle (four edges; more when its corners are rounded). Its bounds and how many shapes
// it takes.
struct Loop {
    Rect rect;
    std::size_t count = 0;
};
// Starting at shapes[i], it follows quads of the same colour and thickness whose p1 meets the
// previous p2 within 0.02, and closes once at least four edges are taken and the last p2 returns
// to the first p1; with fewer than four axis-aligned edges, as in a circle's outline, it returns
// none.
std::optional<Loop> stroke_loop(const std::vector<Shape>& shapes, std::size_t i) {
    if (i >= shapes.size() || shapes[i].kind != Kind::Quad) return std::nullopt;
    const Shape& first = shapes[i];
    auto near = [](ImVec2 a, ImVec2 b) { return same(a.x, b.x, 0.02f) && same(a.y, b.y, 0.02f); };
    Rect box{first.p1, first.p1};
    int sides = 0; // a circle's outline has no straight sides
    for (std::size_t j = i; j < shapes.size(); ++j) {
        const Shape& e = shapes[j];
        if (e.kind != Kind::Quad || e.col != first.col || !same(e.thickness, first.thickness)) break;
        if (j > i && !near(e.p1, shapes[j - 1].p2)) break;
        box.min = ImMin(box.min, e.p2), box.max = ImMax(box.max, e.p2);
        sides += e.axis;
        if (j - i >= 3 && near(e.p2, first.p1)) {
            if (sides < 4) return std::nullopt;
            // The box of centre lines grows by half the thickness on each side; e.g. centre lines
            // at 10.5 and 19.5 with thickness 1 give a rectangle from 10 to 20.
            float h = first.thickness * 0.5f;
            return Loop{{{box.min.x - h, box.min.y - h}, {box.max.x + h, box.max.y + h}}, j - i + 1};
        }
    }
    return std::nullopt;
}

bool same_rect(const Rect& a, const Rect& b) {
    // Rectangles match when every edge is within 0.6 points.
    return same(a.min.x, b.min.x, 0.6f) && same(a.min.y, b.min.y, 0.6f) && same(a.max.x, b.max.x, 0.6f) &&
           same(a.max.y, b.max.y, 0.6f);
}

// [SECTION] Writing the new list

class Writer {
public:
    // Builds replacement vertex, index and command buffers for one list. Every new command keeps
    // VtxOffset 0, so its indices are absolute positions in the new vertex buffer, and consecutive
    // draws merge into one command while clip and texture stay the same.
    Writer(ImVec2 white, ImTextureID font) : white_(white), font_(font) {}

    void command(const ImDrawCmd& src) {
        // The source command's clip and texture are kept for what follows. A callback command is
        // passed on with no elements at the current index position, and the next draw opens a new
        // command, because use never extends a callback.
        clip_ = src.ClipRect;
        tex_ = src.TextureId;
        if (src.UserCallback) {
            ImDrawCmd c = src;
            c.IdxOffset = unsigned(idx.Size);
            c.VtxOffset = 0;
            c.ElemCount = 0;
            cmd.push_back(c);
            return;
        }
        use(tex_);
    }
    // The source's vertices of a group, recoloured when asked.
    void copy(const ImDrawList& src, const Group& g, std::optional<ImU32> col = std::nullopt) {
        // Copied geometry keeps the source command's texture, and its indices are rebased from the
        // source vertex range onto the end of the new vertex buffer.
        use(tex_);
        const auto base = unsigned(vtx.Size);
        for (unsigned i = g.v0; i <= g.v1; ++i) {
            ImDrawVert v = src.VtxBuffer[int(i)];
            if (col) v.col = *col;
            vtx.push_back(v);
        }
        for (int i = g.i0; i < g.i1; ++i)
            idx.push_back(static_cast<ImDrawIdx>(base + (unsigned(src.IdxBuffer[i]) - g.v0)));
        cmd.back().ElemCount += unsigned(g.i1 - g.i0);
    }
    void mesh(const Mesh& m) {
        if (m.empty()) return;
        // A mesh without a texture is drawn in the font texture with every UV at the white pixel,
        // so it renders as flat colour.
        use(m.texture ? m.texture : font_);
        const auto base = unsigned(vtx.Size);
        for (const MeshVertex& mv : m.vertices)
            vtx.push_back({mv.pos, m.texture ? mv.uv : white_, to_imgui(mv.col)});
        for (std::uint32_t i : m.indices)
            idx.push_back(static_cast<ImDrawIdx>(base + i));
        cmd.back().ElemCount += unsigned(m.indices.size());
    }
    void piece(const Piece& p) {
        for (const Mesh& m : p)
            mesh(m);
    }
    void finish(ImDrawList& list) {
        // Trailing empty commands are dropped; when none remain, one empty command with the last
        // clip and texture is kept so the list is never left without a command.
        while (!cmd.empty() && cmd.back().ElemCount == 0 && !cmd.back().UserCallback)
            cmd.pop_back();
        if (cmd.empty()) {
            ImDrawCmd c;
            c.ClipRect = clip_;
            c.TextureId = tex_;
            cmd.push_back(c);
        }
        // Swapping hands the new buffers to the list, and the write pointers and current vertex
        // index then move to their ends so anything appended later continues after the rewritten
        // data.
        list.VtxBuffer.swap(vtx);
        list.IdxBuffer.swap(idx);
        list.CmdBuffer.swap(cmd);
        list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
        list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
        list._VtxCurrentIdx = unsigned(list.VtxBuffer.Size);
    }

    ImVector<ImDrawVert> vtx;
    ImVector<ImDrawIdx> idx;
    ImVector<ImDrawCmd> cmd;

private:
    void use(ImTextureID t) {
        // The last command is extended when its texture and clip are unchanged; otherwise a new
        // one starts at the current end of the index buffer.
        if (!cmd.empty()) {
            const ImDrawCmd& b = cmd.back();
            if (!b.UserCallback && b.TextureId == t && b.ClipRect.x == clip_.x && b.ClipRect.y == clip_.y &&
                b.ClipRect.z == clip_.z && b.ClipRect.w == clip_.w)
                return;
        }
        ImDrawCmd c;
        c.ClipRect = clip_;
        c.TextureId = t;
        c.IdxOffset = unsigned(idx.Size);
        c.VtxOffset = 0;
        c.ElemCount = 0;
        cmd.push_back(c);
    }
    ImVec2 white_;
    ImTextureID font_;
    ImVec4 clip_{};
    ImTextureID tex_ = nullptr;
};

// [SECTION] The rules

// What a rectangle becomes: a piece, its own vertices recoloured, or itself.
struct RectResult {
    // A piece replaces every shape the rectangle used, while a recolour copies them with only the
    // first shape in that colour; with neither, they are copied unchanged.
    std::optional<Piece> piece;
    std::optional<Rgba> recolour;
};

RectResult rewrite_rect(RewriteState& st, const Rect& r, std::optional<Rgba> fill,
                        std::optional<StrokeMark> sk) {
    const PieceColors& p = *st.pieces;
    const float ppp = st.ppp, px = st.px;
    // f is the rectangle's own fill when a fill shape came with it. F is piece colour 2 when that
    // fill is a marker and otherwise the fill itself, and it is the face of raised, pressed and
    // window bevels.
    const Rgba f = fill.value_or(Rgba{});
    // The fill's mark as a plain value (GCC 12 takes an optional's flag here for uninitialised).
    constexpr FillMark kNoMark = FillMark(0xFF);
    const FillMark fk = fill ? classify_fill(f).value_or(kNoMark) : kNoMark;
    const Rgba F = fk != kNoMark ? p[2] : f;
    // bevel(face, a, b, two, c, d) draws a bevel over r in the given face with edge colours p[a]
    // and p[b] and, when two is set, a second pair p[c] and p[d].
    auto bevel = [&](Rgba fc, int a, int b, bool two, int c = 0, int d = 0) {
        return RectResult{Piece{bevel_mesh(r, fc, {p[a], p[b]}, two, {p[c], p[d]}, ppp, px)}, {}};
    };
    const bool raised_or_pressed = sk == StrokeMark::Raised || sk == StrokeMark::Pressed;
    // Field fills always, and control fills under a raised or pressed stroke, get the same
    // two-line bevel on piece colour 7.
    if (fk == FillMark::Field || (fk == FillMark::Control && raised_or_pressed))
        return bevel(p[7], 5, 3, true, 6, 4);
    if (fk == FillMark::Control && !sk) {
        float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
        // A control fill without a stroke whose shorter side is at most 8 physical pixels takes
        // the first edge order, and larger ones the reverse; e.g. at 2 pixels per point, a
        // 4-point-wide grab is 8 pixels and takes the small form.
        if (std::min(w, h) * ppp <= 8) return bevel(p[2], 5, 3, true, 6, 4);
        return bevel(p[2], 4, 6, true, 3, 5);
    }
    // A track fill without a stroke becomes a dither of colours 2 and 3; without textures it
    // becomes an empty piece, so the fill disappears.
    if (fk == FillMark::Track && !sk)
        return {st.textures ? dithered_fill(*st.textures, r, p[2], p[3], ppp) : Piece{}, {}};
    if (fk == FillMark::Highlight && !sk) {
        // A highlight fill without a stroke is recoloured to piece colour 10, and its rectangle is
        // remembered so that glyphs later in the same list whose centre falls inside it take
        // colour 11.
        st.highlight = true, st.highlight_rect = r, st.highlight_text = p[11];
        return {std::nullopt, p[10]};
    }
    // With neither a marked-fill rule nor a stroke marker, the shapes are copied unchanged.
    if (!sk) return {};
    switch (*sk) {
    case StrokeMark::Raised:
        // A raised frame over a fill equal to piece colour 10 draws as checked, and glyphs inside
        // it take colour 8 instead.
        if (fill && f == p[10]) {
            st.highlight = true, st.highlight_rect = r, st.highlight_text = p[8];
            return {checked_piece(st, r), {}};
        }
        return bevel(F, 3, 6, true, 4, 5);
    case StrokeMark::Pressed:
        return bevel(F, 6, 3, true, 5, 4);
    case StrokeMark::Checked:
        return {checked_piece(st, r), {}};
    case StrokeMark::Window:
        // Inside a tooltip's list, window frames become a one-line bevel on piece colour 13.
        if (st.tooltip) return bevel(p[13], 6, 6, false);
        return bevel(F, 4, 6, true, 3, 5);
    case StrokeMark::Etched:
        return {Piece{etched_frame(p, r, f, ppp, px)}, {}};
    case StrokeMark::ThinSunken:
        return bevel(f, 5, 3, false);
    case StrokeMark::ThinRaised:
        return bevel(f, 3, 5, false);
    case StrokeMark::Well:
        return bevel(f, 5, 3, true, 6, 4);
    // The fill, when not clear, becomes a snapped quad, and each of the four edges becomes a
    // dotted line in piece colour 16; the empty mesh pushed for a clear fill is skipped by
    // Writer::mesh.
    case StrokeMark::Dotted: {
        Rect s = snap(r, ppp);
        Piece out;
        Mesh m;
        if (f.a) m.quad(s.min, s.max, f);
        out.push_back(std::move(m));
        const ImVec2 tl = s.min, tr{s.max.x, s.min.y}, bl{s.min.x, s.max.y}, br = s.max;
        for (auto [a, b] : {std::pair{tl, tr}, std::pair{bl, br}, std::pair{tl, bl}, std::pair{tr, br}})
            if (auto d = dotted_line(st, a, b, p[16])) out.push_back(std::move(*d));
        return {out, {}};
    }
    }
    return {};
}

// A segment in a stroke marker colour: an etched or dotted line when horizontal or vertical; an oblique
// dotted segment stays as it is (none, and `keep`); any other becomes the same segment in grey (none).
std::optional<Mesh> rewrite_segment(const RewriteState& st, ImVec2 a, ImVec2 b, StrokeMark sk, bool& keep) {
    keep = false;
    if (sk == StrokeMark::Etched) return etched_line(*st.pieces, a, b, st.ppp, st.px);
    if (sk == StrokeMark::Dotted) {
        auto m = dotted_line(st, a, b, (*st.pieces)[16]);
        keep = !m;
        return m;
    }
    return std::nullopt;
}

bool inside(const Rect& r, ImVec2 p) {
    return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

ImU32 with_alpha(Rgba c, ImU32 alpha_of) {
    // The glyph's own alpha is kept so that faded text stays faded after recolouring.
    return (to_imgui(c) & ~IM_COL32_A_MASK) | (alpha_of & IM_COL32_A_MASK);
}

} // namespace

// [SECTION] The pass

void rewrite_draw_list(RewriteState& st, ImDrawList& list) {
    // There is nothing to do for a list without indices or without shared data, which supplies the
    // white pixel's UV.
    if (list.IdxBuffer.Size == 0 || !list._Data) return;
    // Highlight state lasts for one list only.
    st.highlight = false;
    const ImVec2 white = list._Data->TexUvWhitePixel;
    const ImTextureID font_tex = UiCtx::font_texture_id();
    const FontSet* fonts = st.fonts;

    // The last index position that refers to each vertex: a primitive ends where none of its vertices
    // is referred to again.
    std::vector<int> last(std::size_t(list.VtxBuffer.Size), -1);
    // E.g. a filled rectangle with indices 0 1 2 0 2 3 gives last[0] = 3, last[1] = 1, last[2] = 4
    // and last[3] = 5.
    for (int i = 0; i < list.IdxBuffer.Size; ++i)
        if (unsigned(list.IdxBuffer[i]) < last.size()) last[list.IdxBuffer[i]] = i;

    Writer out(white, font_tex);
    std::vector<Shape> shapes;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        out.command(cmd);
        if (cmd.UserCallback) continue;
        shapes.clear();
        const int end = int(cmd.IdxOffset + cmd.ElemCount);
        const bool font_texture = cmd.TextureId == font_tex;
        // Gathers one primitive by taking indices until it stands at a whole triangle and no
        // vertex seen so far is referenced at or after the current position. For the rectangle
        // above, reach is 4 after three indices, so it goes on; after six, reach is 5 < 6 and the
        // group ends with vertices 0 to 3.
        for (int i = int(cmd.IdxOffset); i < end;) {
            Group g{i, i, list.IdxBuffer[i], list.IdxBuffer[i]};
            int reach = -1;
            do {
                unsigned v = list.IdxBuffer[i];
                g.v0 = std::min(g.v0, v), g.v1 = std::max(g.v1, v);
                reach = std::max(reach, last[v]);
                ++i;
            } while (i < end && !((i - g.i0) % 3 == 0 && reach < i));
            g.i1 = i;
            // A primitive must own its vertex range; otherwise leave the rest of the command alone.
            shapes.push_back(shape_of(list, g, font_texture, white));
        }
        // Shapes are consumed one or several at a time: a stroke loop, or a fill with its loop,
        // moves k past every shape it used.
        for (std::size_t k = 0; k < shapes.size();) {
            const Shape& s = shapes[k];
            const Rgba col = premultiplied(s.col);
            // Glyphs are recoloured in tooltips and inside the last highlight rectangle, then
            // copied; when a glyph's UV belongs to a blank icon glyph, the letter-art picture is
            // drawn over it.
            if (s.kind == Kind::Glyph) {
                std::optional<ImU32> recolour;
                ImVec2 centre = mid(s.box.min, s.box.max);
                if (st.tooltip)
                    recolour = with_alpha((*st.pieces)[14], s.col);
                else if (st.highlight && inside(st.highlight_rect, centre))
                    recolour = with_alpha(st.highlight_text, s.col);
                out.copy(list, s.g, recolour);
                if (fonts) {
                    const ImDrawVert& v0 = list.VtxBuffer[int(s.g.v0)];
                    if (const BlankGlyph* b = fonts->blank_glyph_at(v0.uv)) {
                        float w = s.box.max.x - s.box.min.x; // one baked pixel, in points
                        // The blank glyph's advance and ascent are scaled by w, and the glyph's
                        // alpha becomes the picture's opacity.
                        IconGlyph ig{b->code_point, s.box.min, b->advance * w, b->ascent * w,
                                     float(s.col >> IM_COL32_A_SHIFT & 0xFF) / 255.0f};
                        if (auto m = icon_quad(st, ig)) out.mesh(*m);
                    }
                }
                ++k;
                continue;
            }
            if (s.kind == Kind::Circle) {
                // A round well: ImGui fills its radio buttons in the text-edit background (the field marker).
                const auto fk = classify_fill(col);
                const bool well = fk == FillMark::Control || fk == FillMark::Field;
                // Other circles, such as radio dots, are copied in their own colour.
                out.copy(list, s.g, well ? std::optional(to_imgui((*st.pieces)[7])) : std::nullopt);
                ++k;
                continue;
            }
            // Other shapes, in other textures or with more than one colour, are copied unchanged.
            if (s.kind != Kind::Quad && s.kind != Kind::Poly) {
                out.copy(list, s.g);
                ++k;
                continue;
            }
            // A stroked rectangle alone, or a fill with the stroke of its bounds right after it.
            std::optional<Loop> stroke = stroke_loop(shapes, k);
            // The fill-and-loop form is tried only when no loop starts at k, and it is kept only
            // if the loop after k has the fill's bounds within 0.6.
            std::optional<Loop> fill_stroke = stroke ? std::nullopt : stroke_loop(shapes, k + 1);
            if (fill_stroke && !same_rect(s.box, fill_stroke->rect)) fill_stroke.reset();
            if (stroke || fill_stroke) {
                const Shape& edge = shapes[stroke ? k : k + 1];
                // The stroke marker comes from the first edge's thickness and premultiplied
                // colour; an unmarked stroke leaves sk empty, so only the fill rules can apply.
                auto sk = classify_stroke(edge.thickness, premultiplied(edge.col));
                Rect r = stroke ? stroke->rect : s.box;
                std::optional<Rgba> fill = stroke ? std::nullopt : std::optional(col);
                RectResult res = rewrite_rect(st, r, fill, sk);
                std::size_t used = stroke ? stroke->count : fill_stroke->count + 1;
                if (res.piece) {
                    out.piece(*res.piece);
                } else {
                    // Without a piece, the fill and all edges are copied and only the first shape
                    // is recoloured; a loop with no fill never produces a recolour.
                    for (std::size_t j = k; j < k + used; ++j)
                        out.copy(list, shapes[j].g,
                                 j == k && res.recolour ? std::optional(to_imgui(*res.recolour))
                                                        : std::nullopt);
                }
                k += used;
                continue;
            }
            if (s.kind == Kind::Quad) {
                // A lone quad in a stroke marker colour is a line, drawn etched or dotted where
                // possible; otherwise it is copied in piece colour 5, except for an oblique dotted
                // one, which keeps its own colour.
                if (auto sk = classify_stroke(s.thickness, col)) {
                    bool keep = false;
                    if (auto m = rewrite_segment(st, s.p1, s.p2, *sk, keep))
                        out.mesh(*m);
                    else
                        out.copy(list, s.g, keep ? std::nullopt : std::optional(to_imgui((*st.pieces)[5])));
                    ++k;
                    continue;
                }
            }
            // Unmarked oblique quads are copied.
            if (s.kind == Kind::Quad && !s.axis) {
                out.copy(list, s.g);
                ++k;
                continue;
            }
            // Axis quads and polygons are tried as fills alone, by their bounding box.
            RectResult res = rewrite_rect(st, s.box, col, std::nullopt);
            if (res.piece)
                out.piece(*res.piece);
            else
                out.copy(list, s.g, res.recolour ? std::optional(to_imgui(*res.recolour)) : std::nullopt);
            ++k;
        }
    }
    out.finish(list);
}

void rewrite_frame(UiCtx& ui, ImDrawData& dd) {
    // Shared by every list: the piece colours for the theme's dark flag, the context's textures (a
    // local kept alive for the whole pass), the fonts, and ppp with px as one physical pixel in
    // points, e.g. 0.5 at 2 pixels per point.
    RewriteState base;
    base.pieces = &piece_colors(theme_colors(ui).dark != 0);
    RetroTextures textures = retro_textures(ui);
    base.textures = &textures;
    base.fonts = &ui.fonts();
    base.ppp = ui.pixels_per_point();
    base.px = 1.0f / base.ppp;
    // Which lists belong to tooltips: their windows' root carries the tooltip flag.
    std::unordered_map<const ImDrawList*, bool> tooltip;
    if (ImGuiContext* g = ImGui::GetCurrentContext())
        for (ImGuiWindow* w : g->Windows)
            if (w && w->DrawList)
                tooltip[w->DrawList] = w->RootWindow && (w->RootWindow->Flags & ImGuiWindowFlags_Tooltip);
    // The totals are recounted as each list is rewritten, since rewriting changes its vertex and
    // index counts.
    dd.TotalVtxCount = dd.TotalIdxCount = 0;
    for (int n = 0; n < dd.CmdListsCount; ++n) {
        // Each list gets its own copy of the state carrying its tooltip flag, and lists that
        // belong to no known window count as not tooltips.
        RewriteState st = base;
        auto it = tooltip.find(dd.CmdLists[n]);
        st.tooltip = it != tooltip.end() && it->second;
        rewrite_draw_list(st, *dd.CmdLists[n]);
        dd.TotalVtxCount += dd.CmdLists[n]->VtxBuffer.Size;
        dd.TotalIdxCount += dd.CmdLists[n]->IdxBuffer.Size;
    }
}

} // namespace tarvek::ui::retro
