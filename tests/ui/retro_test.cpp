// The retro look without a GPU: markers, the look's values and fonts, its letter-art data and dither,
// and the frame's rewriting pass read back from ImGui's draw lists.

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "retro_harness.h"
#include "ui/fonts.h"
#include "ui/retro/bevels.h"
#include "ui/retro/icons.h"
#include "ui/retro/retro.h"
#include "ui/retro/rewrite.h"
#include "ui/widgets.h"

namespace tarvek::ui::retro {
namespace {

using testing::RetroHarness;

// Turns 0xRRGGBB into an ImGui colour so marker colours can be fed straight to draw lists.
ImU32 col(std::uint32_t hex) {
    return to_imgui(rgb(hex));
}

// [SECTION] Markers

TEST(RetroMarkers, ClassifyKeepsFadedMarkersAndRejectsTheRest) {
    // One stroke to classify; want is nullopt when the stroke must not count as any marker.
    struct Case {
        float width;
        Rgba c;
        std::optional<StrokeMark> want;
    } cases[] = {
        {1, rgb(0x788088), StrokeMark::Raised},
        {1, rgb(0x709080), StrokeMark::Dotted},
        {1, rgb(0x788089), std::nullopt},                  // opaque colours match exactly
        {1, rgb_alpha(0x788088, 128), StrokeMark::Raised}, // faded to half: tolerance 3
        {1, rgb_alpha(0x788088, 15), std::nullopt},        // too faint to tell
        {0, rgb(0x788088), std::nullopt},                  // no width, no stroke
        {-1, rgb(0x788088), std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), rgb(0x788088), std::nullopt},
        {2, rgb_alpha(0x887880, 200), StrokeMark::ThinSunken},
    };
    // Covers exact opaque matches, fading by alpha with a tolerance, too-faint alpha, zero,
    // negative and NaN widths, and a width of 2 that still classifies.
    for (const Case& c : cases)
        EXPECT_EQ(classify_stroke(c.width, c.c), c.want) << int(c.c.r) << " " << int(c.c.a) << " " << c.width;
    // Fills follow the same scheme: marker colours map to their FillMark, while the plain face
    // grey and near-transparent colours do not.
    EXPECT_EQ(classify_fill(rgb(0xFAFFF4)), FillMark::Field);
    EXPECT_EQ(classify_fill(rgb_alpha(0xF4FAFF, 128)), FillMark::Control);
    EXPECT_EQ(classify_fill(rgb(0x080080)), FillMark::Highlight);
    EXPECT_EQ(classify_fill(rgb(0xC0C0C0)), std::nullopt);
    EXPECT_EQ(classify_fill(rgb_alpha(0xFFF4FA, 15)), std::nullopt);
}

// [SECTION] The look's values

TEST(RetroLook, InstallsOnceRemovesOnlyItselfAndMapsSizes) {
    // A plain harness without the retro look, so the font count can be taken before installing it.
    testing::UiHarness h;
    const std::uint64_t fonts_before = h.ui.fonts().definitions().data.size();
    EXPECT_TRUE(set_retro(h.ui, true));
    const auto& defs = h.ui.fonts().definitions();
    // Installing adds exactly two font data entries.
    EXPECT_EQ(defs.data.size(), fonts_before + 2);
    auto families = defs.families;
    // The look puts w95fa first in the text families and keeps geist-semibold second for Semibold.
    // retro-icons goes ahead of lucide in the icon family, and in Monospace it sits just before
    // lucide, behind geist-mono.
    EXPECT_EQ(families[Family::Proportional].front(), "w95fa");
    EXPECT_EQ(families[Family::Medium][0], "w95fa");
    EXPECT_EQ(families[Family::Semibold][1], "geist-semibold");
    EXPECT_EQ(families[Family::Icons], (std::vector<std::string>{"retro-icons", "lucide", "geist"}));
    auto& mono = families[Family::Monospace];
    EXPECT_EQ(mono.front(), "geist-mono");
    EXPECT_EQ(*(std::find(mono.begin(), mono.end(), "lucide") - 1), "retro-icons");
    // A second install rebuilds nothing.
    h.ui.fonts().build_if_needed(1.0f);
    const auto version = h.ui.fonts().version();
    // A second install reports no change, and the fonts need no rebuild, so the version stays the
    // same.
    EXPECT_FALSE(set_retro(h.ui, true));
    EXPECT_FALSE(h.ui.fonts().build_if_needed(1.0f));
    EXPECT_EQ(h.ui.fonts().version(), version);

    h.ui.set_theme_preference(ThemePreference::Light);
    EXPECT_EQ(theme_colors(h.ui).background, rgb(0xC0C0C0));
    EXPECT_EQ(theme_colors(h.ui).substrate, rgb(0x008080));
    EXPECT_EQ(h.ui.style().body.size, 12.5f);
    EXPECT_EQ(h.ui.style().heading.size, 12.5f);
    // Sizes from 9 to 16 map to 12.5, while 8.99 and 16.5 pass through unchanged; NaN comes back
    // as NaN.
    for (auto [in, want] : {std::pair{9.0f, 12.5f}, {16.0f, 12.5f}, {8.99f, 8.99f}, {16.5f, 16.5f}})
        EXPECT_EQ(font_size(in), want) << in;
    EXPECT_TRUE(std::isnan(font_size(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(retro_look().empty_background(true), rgb(0x0C3C3C));

    // Removal reports a change, clears the override and brings back the light colours.
    EXPECT_TRUE(set_retro(h.ui, false));
    EXPECT_EQ(theme_override(), nullptr);
    EXPECT_EQ(theme_colors(h.ui).background, kLightColors.background);
    EXPECT_FALSE(set_retro(h.ui, false)); // nothing installed
    // A foreign look shows that set_retro(false) leaves others in place and that set_retro(true)
    // replaces them.
    class Other : public ThemeOverride {
        std::string_view name() const override { return "other"; }
        const ThemeColors& colors(bool) const override { return kLightColors; }
    } other;
    set_theme_override(&other);
    EXPECT_FALSE(set_retro(h.ui, false)); // another look stays
    EXPECT_EQ(theme_override(), &other);
    EXPECT_TRUE(set_retro(h.ui, true)); // and is replaced by the retro look
    EXPECT_EQ(theme_override(), &retro_look());
    // The override is read without the harness, so it outlives h and is removed here.
    set_retro(h.ui, false);
}

TEST(RetroLook, TitleLosesLeadingSpacesAndIconGlyphs) {
    // Only leading spaces and glyphs from U+E000 to U+F8FF are dropped. A trailing icon stays,
    // U+F900 lies past that range, and all spaces give an empty title.
    EXPECT_EQ(title_text(" \uE140 Layers"), "Layers");
    EXPECT_EQ(title_text("\uF8FF\uE000Nets \uE140"), "Nets \uE140");
    EXPECT_EQ(title_text("\uF900x"), "\uF900x"); // past the private-use area
    EXPECT_EQ(title_text("   "), "");
}

// [SECTION] Letter art and dither

TEST(RetroIcons, AtlasHoldsEachPictureInItsCell) {
    auto icons = retro_icons();
    ASSERT_EQ(icons.size(), 91u);
    auto atlas = icon_atlas_rgba();
    // The atlas has 8 cells of 18 pixels per row (144 wide) and 12 rows (216 high), so 144 × 216 ×
    // 4 = 124416 bytes.
    ASSERT_EQ(atlas.size(), 124416u);
    auto px = [&](int x, int y) { return &atlas[(std::size_t(y) * kAtlasWidth + std::size_t(x)) * 4]; };
    // The first picture, letter by letter (the pointer arrow).
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k) {
            // Each picture sits one pixel inside its cell, past the clear border, so letter (k, j)
            // lands at atlas (1 + k, 1 + j).
            auto c = letter_color(icons[0].rows[j][k]);
            const std::uint8_t* p = px(1 + k, 1 + j);
            EXPECT_EQ(p[3], c ? 255 : 0) << j << "," << k;
            if (c) {
                EXPECT_TRUE(p[0] == c->r && p[1] == c->g && p[2] == c->b) << j << "," << k;
            }
        }
    // Row 1 has a letter at column 3, which lands at atlas (4, 2), opaque with red 0.
    EXPECT_EQ(std::string(icons[0].rows[1]), "...KK...........");
    EXPECT_EQ(px(4, 2)[3], 255);
    EXPECT_EQ(px(4, 2)[0], 0);
    // Every cell's one-pixel border is clear.
    for (int cell = 0; cell < 96; ++cell) {
        // Cell n lies at column n % 8 and row n / 8. All 96 cells are checked, including the five
        // past the 91 pictures.
        int x0 = cell % 8 * 18, y0 = cell / 8 * 18;
        for (int t = 0; t < 18; ++t)
            for (auto [x, y] : {std::pair{x0 + t, y0}, {x0 + t, y0 + 17}, {x0, y0 + t}, {x0 + 17, y0 + t}})
                ASSERT_EQ(px(x, y)[3], 0) << "cell " << cell;
    }
    // The last entry sits in column 2, row 11.
    EXPECT_EQ(std::string(icons[90].code_point), "\uE1BF");
    // Entry 90 is column 90 % 8 = 2, row 90 / 8 = 11, so its origin is (36, 198) and its picture
    // starts at (37, 199).
    bool any = false;
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 16; ++k)
            any = any || px(37 + k, 199 + j)[3] != 0;
    EXPECT_TRUE(any);
    // A mirrored entry's letter at position 0 lands in column 15 of its picture.
    ASSERT_EQ(std::string(icons[3].code_point), "\uE2A0");
    ASSERT_TRUE(icons[3].mirror);
    // Entry 3's cell starts at x = 54, so a mirrored letter from column 0 lands at x = 54 + 1 + 15
    // = 70.
    for (int j = 0; j < 16; ++j) {
        auto c = letter_color(icons[3].rows[j][0]);
        EXPECT_EQ(px(3 * 18 + 1 + 15, 1 + j)[3], c ? 255 : 0);
    }
    EXPECT_EQ(letter_color('.'), std::nullopt);
    EXPECT_EQ(letter_color('A'), std::nullopt);
    EXPECT_EQ(letter_color('t'), rgb(0x008080));
    EXPECT_EQ(retro_icon_code_points().size(), 91u);
}

TEST(RetroIcons, DitherFollowsThePixelGridInTiles) {
    // 256 × 256 pixels × 4 bytes = 262144.
    auto d = dither_rgba();
    ASSERT_EQ(d.size(), 262144u);
    // The samples (0, 0) opaque, (1, 0) clear and (1, 1) opaque show the pattern alternating with
    // x + y.
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[3], 255);
    EXPECT_EQ(d[4 + 3], 0);
    EXPECT_EQ(d[256 * 4 + 4 + 3], 255); // (1, 1)

    // A made-up texture id; it is only compared, never used for drawing.
    auto* tex = reinterpret_cast<ImTextureID>(std::intptr_t(5));
    // Three pixels from x = 3 map to u from 1/256 to 4/256, starting at a texel with the same
    // parity as x.
    Mesh m = dither_mesh(tex, {{3, 0}, {6, 2}}, rgb(0x808080), 1.0f);
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(m.vertices[0].uv.x, 1.0f / 256);
    EXPECT_FLOAT_EQ(m.vertices[3].uv.x, 4.0f / 256);
    EXPECT_EQ(m.texture, tex);
    // 600 pixels wide: tiles of 254, 254 and 92.
    Mesh wide = dither_mesh(tex, {{0, 0}, {300, 1}}, rgb(0x808080), 2.0f);
    ASSERT_EQ(wide.vertices.size(), 12u);
    for (auto [i, w] : {std::pair{0, 254.0f}, {4, 254.0f}, {8, 92.0f}})
        EXPECT_FLOAT_EQ((wide.vertices[std::size_t(i) + 3].pos.x - wide.vertices[std::size_t(i)].pos.x) * 2,
                        w);
    // A zero-width or inverted rectangle yields an empty mesh.
    EXPECT_TRUE(dither_mesh(tex, {{5, 5}, {5, 9}}, rgb(0), 1.0f).empty());
    EXPECT_TRUE(dither_mesh(tex, {{5, 5}, {2, 9}}, rgb(0), 1.0f).empty());

    RewriteState st;
    st.pieces = &piece_colors(false);
    // A rise of 0.05 is rejected as not horizontal. A rise of 0.005 is accepted and drawn on row
    // 20, one pixel tall.
    EXPECT_FALSE(dotted_line(st, {10, 20.2f}, {50, 20.25f}, rgb(0x808080)));
    auto line = dotted_line(st, {10, 20}, {50, 20.005f}, rgb(0x808080));
    ASSERT_TRUE(line);
    EXPECT_FLOAT_EQ(line->vertices[0].pos.y, 20);
    EXPECT_FLOAT_EQ(line->vertices[3].pos.y, 21);
    // A column drawn upward is ordered top first, from y = 10, and x = 7.5 is drawn from pixel 7.
    auto column = dotted_line(st, {7.5f, 40}, {7.5f, 10}, rgb(0x808080));
    ASSERT_TRUE(column);
    EXPECT_FLOAT_EQ(column->vertices[0].pos.y, 10);
    EXPECT_FLOAT_EQ(column->vertices[0].pos.x, 7);
}

TEST(RetroIcons, PictureScalesByWholeFactorsAroundTheGlyph) {
    RetroHarness h;
    RetroTextures t = retro_textures(h.ui);
    EXPECT_EQ(h.ui.texture("tarvek-retro-icons"), t.icons);
    // The picture texture samples nearest, not linear.
    EXPECT_FALSE(h.ui.texture_image(t.icons)->linear);
    RewriteState st;
    st.textures = &t;
    struct Case {
        float advance, ppp, side;
    } cases[] = {{16, 1, 16}, {12, 1, 16}, {28, 1, 32}, {16, 2, 16}, {8, 2, 8}, {4, 1, 16}};
    for (const Case& c : cases) {
        st.ppp = c.ppp, st.px = 1 / c.ppp;
        auto m = icon_quad(st, {0xE140, {100, 50}, c.advance, 20, 0.5f});
        ASSERT_TRUE(m);
        float side = m->vertices[3].pos.x - m->vertices[0].pos.x;
        EXPECT_FLOAT_EQ(side, c.side) << c.advance << " at " << c.ppp;
        float cx = (m->vertices[0].pos.x + m->vertices[3].pos.x) / 2,
              cy = (m->vertices[0].pos.y + m->vertices[3].pos.y) / 2;
        // The picture is centred on the advance horizontally, and vertically advance/2 above
        // origin.y + 20, to within half a point.
        EXPECT_NEAR(cx, 100 + c.advance / 2, 0.5f);
        EXPECT_NEAR(cy, 50 + 20 - c.advance / 2, 0.5f);
        EXPECT_EQ(m->vertices[0].col, (Rgba{128, 128, 128, 128}));
    }
    // 0xE0AF has no picture, so no quad is made.
    EXPECT_FALSE(icon_quad(st, {0xE0AF, {0, 0}, 16, 16, 1})); // an icon without a picture
}

// [SECTION] The rewriting pass

// The quads of a rectangle drawn the way ImGui frames widgets, after the pass.
std::vector<RetroHarness::Quad> drawn(RetroHarness& h, ImVec2 a, ImVec2 b, std::optional<ImU32> fill,
                                      std::optional<ImU32> stroke) {
    // Draws the fill and then the width-1 stroke in one frame, and keeps untextured quads centred
    // within a point of the rectangle.
    h.retro_frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (fill) dl->AddRectFilled(a, b, *fill);
        if (stroke) dl->AddRect(a, b, *stroke, 0, 0, 1);
    });
    return h.quads({a.x - 1, a.y - 1}, {b.x + 1, b.y + 1});
}

TEST(RetroRewrite, RectanglesBecomeTheirPieces) {
    RetroHarness h;
    const PieceColors& p = piece_colors(false);
    auto c = [&p](int i) { return to_imgui(p[std::size_t(i)]); };
    struct Case {
        const char* what;
        std::optional<ImU32> fill, stroke;
        ImVec2 size;
        // want lists one colour per quad: the fill first when there is one, then the edges of each
        // ring.
        std::vector<ImU32> want; // colours in drawing order
    } cases[] = {
        {"field with a raised stroke",
         col(0xFAFFF4),
         col(0x788088),
         {40, 20},
         {c(7), c(5), c(5), c(3), c(3), c(6), c(6), c(4), c(4)}},
        {"field with a dotted stroke",
         col(0xFAFFF4),
         col(0x709080),
         {40, 20},
         {c(7), c(5), c(5), c(3), c(3), c(6), c(6), c(4), c(4)}},
        {"control with a pressed stroke",
         col(0xF4FAFF),
         col(0x888078),
         {40, 20},
         {c(7), c(5), c(5), c(3), c(3), c(6), c(6), c(4), c(4)}},
        {"face with a raised stroke",
         col(0xC0C0C0),
         col(0x788088),
         {40, 20},
         {c(2), c(3), c(3), c(6), c(6), c(4), c(4), c(5), c(5)}},
        {"hovered fill under a raised stroke keeps the face",
         col(0x080080),
         col(0x788088),
         {40, 20},
         {c(2), c(3), c(3), c(6), c(6), c(4), c(4), c(5), c(5)}},
        {"raised stroke alone",
         std::nullopt,
         col(0x788088),
         {40, 20},
         {c(3), c(3), c(6), c(6), c(4), c(4), c(5), c(5)}},
        {"pressed",
         col(0xC0C0C0),
         col(0x888078),
         {40, 20},
         {c(2), c(6), c(6), c(3), c(3), c(5), c(5), c(4), c(4)}},
        {"window",
         col(0xC0C0C0),
         col(0x808878),
         {40, 20},
         {c(2), c(4), c(4), c(6), c(6), c(3), c(3), c(5), c(5)}},
        {"thin sunken keeps its fill",
         col(0x123456),
         col(0x887880),
         {40, 20},
         {col(0x123456), c(5), c(5), c(3), c(3)}},
        {"thin raised", std::nullopt, col(0x708090), {40, 20}, {c(3), c(3), c(5), c(5)}},
        {"well",
         col(0x123456),
         col(0x908070),
         {40, 20},
         {col(0x123456), c(5), c(5), c(3), c(3), c(6), c(6), c(4), c(4)}},
        {"etched frame",
         col(0xC0C0C0),
         col(0x788880),
         {40, 20},
         {c(2), c(3), c(3), c(3), c(3), c(5), c(5), c(5), c(5)}},
        {"control groove 6 high",
         col(0xF4FAFF),
         std::nullopt,
         {40, 6},
         {c(2), c(5), c(5), c(3), c(3), c(6), c(6), c(4), c(4)}},
        {"control face 20 high",
         col(0xF4FAFF),
         std::nullopt,
         {40, 20},
         {c(2), c(4), c(4), c(6), c(6), c(3), c(3), c(5), c(5)}},
        {"plain fill", col(0x336699), std::nullopt, {40, 20}, {col(0x336699)}},
        {"narrow: the inner ring goes first",
         col(0xC0C0C0),
         col(0x788088),
         {3, 20},
         {c(2), c(3), c(3), c(6), c(6)}},
        {"under two pixels: fill only", col(0xC0C0C0), col(0x788088), {1, 20}, {c(2)}},
    };
    // Every case is drawn in its own frame on the same harness at (20, 30).
    for (const Case& k : cases) {
        ImVec2 a{20, 30}, b{20 + k.size.x, 30 + k.size.y};
        auto q = drawn(h, a, b, k.fill, k.stroke);
        std::vector<ImU32> got;
        for (const auto& x : q)
            got.push_back(x.col);
        EXPECT_EQ(got, k.want) << k.what;
        // When a fill is present it is quad 0, so the first ring's top edge is quad 1.
        if (!q.empty() && k.want.size() > 1 &&
            std::string(k.what) !=
                "etched frame") { // the first ring's top edge spans the rectangle's top pixel row
            const auto& top = q[k.fill ? 1 : 0];
            EXPECT_FLOAT_EQ(top.min.y, a.y) << k.what;
            EXPECT_FLOAT_EQ(top.max.y, a.y + 1) << k.what;
            EXPECT_FLOAT_EQ(top.min.x, a.x) << k.what;
        }
    }
}

TEST(RetroRewrite, TooltipsChecksAndDottedFrames) {
    // The dark variant is used, so the colours come from piece_colors(true).
    RetroHarness h(1.0f, Theme::Dark);
    const PieceColors& p = piece_colors(true);
    // In a tooltip a window frame is a black line around pale yellow, and its text turns p14.
    for (int frame = 0; frame < 2; ++frame) // a new tooltip is sized in its first frame, shown in the next
        h.retro_frame([&] {
            ImGui::SetCursorScreenPos({10, 10});
            ImGui::Button("Hover");
            ImGui::BeginTooltip();
            ImGui::TextUnformatted("Tip");
            ImGui::EndTooltip();
        });
    ImDrawData* dd = h.ui.draw_data();
    ImGuiWindow* tip = nullptr;
    // ImGui's internal window list is the way to find the tooltip window that is active this
    // frame.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tip = w;
    ASSERT_NE(tip, nullptr);
    bool yellow = false, black_ring = false, tip_text = false;
    // Only the tooltip's own draw list is scanned. Text is told from frames by its uv, which is
    // not the white pixel.
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        if (dd->CmdLists[n] != tip->DrawList) continue;
        for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer) {
            yellow = yellow || v.col == to_imgui(p[13]);
            black_ring = black_ring || v.col == to_imgui(p[6]);
            tip_text =
                tip_text || (v.col == to_imgui(p[14]) && v.uv.x != dd->CmdLists[n]->_Data->TexUvWhitePixel.x);
        }
    }
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(black_ring);
    EXPECT_TRUE(tip_text);

    // A checked toggle: dithered face inside a sunken edge.
    auto q = drawn(h, {20, 30}, {60, 50}, col(0xC0C0C0), col(0x807888));
    std::vector<ImU32> got;
    for (const auto& x : q)
        got.push_back(x.col);
    EXPECT_EQ(got, (std::vector<ImU32>{to_imgui(p[2]), to_imgui(p[5]), to_imgui(p[5]), to_imgui(p[3]),
                                       to_imgui(p[3])}));
    RetroTextures t = retro_textures(h.ui);
    auto dots = h.quads({20, 30}, {60, 50}, t.dither);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_FLOAT_EQ(dots[0].min.x, 21);
    EXPECT_FLOAT_EQ(dots[0].max.y, 49);

    // A dotted rectangle: top and left on its first pixel row and column, bottom and right just outside.
    drawn(h, {20, 30}, {60, 50}, col(0xC0C0C0), col(0x709080));
    // The dither quads come in the order top, bottom, left, right.
    dots = h.quads({0, 0}, {240, 160}, t.dither);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_FLOAT_EQ(dots[0].min.y, 30); // top
    EXPECT_FLOAT_EQ(dots[1].min.y, 50); // bottom
    EXPECT_FLOAT_EQ(dots[2].min.x, 20); // left
    EXPECT_FLOAT_EQ(dots[3].min.x, 60); // right
    for (const auto& d : dots)
        EXPECT_EQ(d.col, to_imgui(p[16]));
}

TEST(RetroRewrite, LinesCirclesRoundedFramesAndImages) {
    RetroHarness h;
    const PieceColors& p = piece_colors(false);
    RetroTextures t = retro_textures(h.ui);
    h.retro_frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddLine({10, 20}, {90, 20}, col(0x788880));   // etched separator
        dl->AddLine({10, 40}, {90, 70}, col(0x788880));   // oblique etched: grey
        dl->AddLine({10, 100}, {90, 130}, col(0x709080)); // oblique dotted: as it was
        dl->AddLine({100, 10}, {100, 60}, col(0x709080)); // vertical dotted
        dl->AddImage(t.icons, {150, 100}, {166, 116});
        // A rounded field: a square sunken field all the same.
        dl->AddRectFilled({150, 20}, {200, 40}, col(0xFAFFF4), 6);
        dl->AddRect({150, 20}, {200, 40}, col(0x788088), 6, 0, 1);
        // A radio button: a round white well in a grey ring, never a square piece.
        int choice = 1;
        ImGui::SetCursorScreenPos({150, 60});
        ImGui::RadioButton("##on", &choice, 1);
    });
    std::vector<ImU32> field;
    // The rounding of 6 is ignored: the field gets the same nine square pieces as an unrounded
    // sunken field.
    for (const auto& q : h.quads({149, 19}, {201, 41}))
        field.push_back(q.col);
    auto pc = [&p](int i) { return to_imgui(p[std::size_t(i)]); };
    EXPECT_EQ(field, (std::vector<ImU32>{pc(7), pc(5), pc(5), pc(3), pc(3), pc(6), pc(6), pc(4), pc(4)}));
    std::set<ImU32> radio;
    // List 0 is the window's list. The radio's vertices use exactly three colours, none of them a
    // square bevel edge.
    for (const ImDrawVert& v : h.ui.draw_data()->CmdLists[0]->VtxBuffer)
        if (v.pos.x >= 149 && v.pos.x <= 175 && v.pos.y >= 59 && v.pos.y <= 85) radio.insert(v.col);
    EXPECT_EQ(radio, (std::set<ImU32>{pc(7), pc(5), pc(8)}));
    // The etched separator becomes two one-pixel rows, p[5] at row 20 and p[3] at row 21.
    auto sep = h.quads({0, 15}, {100, 25});
    ASSERT_EQ(sep.size(), 2u);
    EXPECT_EQ(sep[0].col, to_imgui(p[5]));
    EXPECT_FLOAT_EQ(sep[0].min.y, 20); // ImGui strokes on pixel centres: the line's own pixel row
    EXPECT_EQ(sep[1].col, to_imgui(p[3]));
    EXPECT_FLOAT_EQ(sep[1].min.y, 21);
    // Oblique lines stay lines, so they are found by vertex colour within their y range rather
    // than as quads.
    bool grey_oblique = false, dotted_oblique = false;
    for (const ImDrawVert& v : h.ui.draw_data()->CmdLists[0]->VtxBuffer) {
        if (v.pos.y > 35 && v.pos.y < 75) grey_oblique = grey_oblique || v.col == to_imgui(p[5]);
        if (v.pos.y > 95 && v.pos.y < 135) dotted_oblique = dotted_oblique || v.col == col(0x709080);
    }
    EXPECT_TRUE(grey_oblique);
    EXPECT_TRUE(dotted_oblique);
    // The vertical dotted line becomes one dither quad one pixel wide at x = 100.
    auto dots = h.quads({95, 5}, {105, 65}, t.dither);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_FLOAT_EQ(dots[0].min.x, 100);
    EXPECT_FLOAT_EQ(dots[0].max.x, 101);
    EXPECT_EQ(h.quads({140, 90}, {180, 120}, t.icons).size(), 1u); // the image is kept
}

TEST(RetroRewrite, HighlightRecoloursLaterTextOfItsLayerOnly) {
    RetroHarness h;
    const PieceColors& p = piece_colors(false);
    ImFont* font = nullptr;
    float centre = 0; // of the glyph drawn at x = 30
    auto glyph_colours = [&](const ImDrawList* l) {
        std::vector<ImU32> out;
        for (const ImDrawVert& v : l->VtxBuffer)
            if (v.uv.x != l->_Data->TexUvWhitePixel.x && (out.empty() || out.back() != v.col))
                out.push_back(v.col);
        return out;
    };
    h.retro_frame([&] {
        font = ImGui::GetFont();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImFontGlyph* g = font->FindGlyph('I');
        // The x at which the glyph's ink middle sits when the text is drawn at x = 30; the
        // highlight ends exactly there.
        centre = 30 + (g->X0 + g->X1) * 0.5f * font->Scale;
        dl->AddRectFilled({20, 30}, {centre, 50}, col(0x080080));
        dl->AddText(font, font_points(font), {30, 32}, col(0x000000), "I"); // centre on the right edge
        dl->AddText(font, font_points(font), {31, 32}, col(0x000000), "I"); // a pixel beyond
        ImGui::GetForegroundDrawList()->AddText(font, font_points(font), {30, 32}, col(0x000000), "I");
    });
    ImDrawData* dd = h.ui.draw_data();
    const ImDrawList* window = nullptr;
    for (int n = 0; n < dd->CmdListsCount; ++n)
        if (dd->CmdLists[n] != ImGui::GetForegroundDrawList()) window = dd->CmdLists[n];
    ASSERT_NE(window, nullptr);
    // Text at 30, whose centre is on the highlight's edge, turns p[11]. The text a pixel further
    // right stays black, as does the foreground text, which is on another layer.
    EXPECT_EQ(glyph_colours(window), (std::vector<ImU32>{to_imgui(p[11]), col(0x000000)}));
    EXPECT_EQ(glyph_colours(ImGui::GetForegroundDrawList()), (std::vector<ImU32>{col(0x000000)}));
    auto row = h.quads({20, 30}, {centre, 50});
    ASSERT_FALSE(row.empty());
    // The highlight fill itself is drawn in p[10].
    EXPECT_EQ(row[0].col, to_imgui(p[10]));
}

TEST(RetroRewrite, IconGlyphsGetTheirPictures) {
    for (float ppp : {1.0f, 2.0f}) {
        RetroHarness h(ppp);
        RetroTextures t = retro_textures(h.ui);
        for (int frame = 0; frame < 2; ++frame) // the 28-point font is baked for the second
            h.retro_frame([&] {
                ImDrawList* dl = ImGui::GetWindowDrawList();
                ImFont* icons16 = h.ui.font(Family::Icons, 16);
                ImFont* icons28 = h.ui.font(Family::Icons, 28);
                dl->AddText(icons16, 16, {40, 40}, col(0x000000), "\uE140\uE0AF"); // a picture, then none
                dl->AddText(icons28, 28, {100, 40}, col(0x000000), "\uE16B");
            });
        // Two pictures are expected, since U+E0AF has none.
        auto pics = h.quads({0, 0}, {240, 160}, t.icons);
        ASSERT_EQ(pics.size(), 2u) << ppp;
        EXPECT_FLOAT_EQ((pics[0].max.x - pics[0].min.x) * ppp, 16 * ppp) << ppp;
        // 28 points is 28 pixels at 1 pixel per point and is drawn 32 wide. At 2 it is 56 pixels
        // and is drawn 48 wide.
        EXPECT_FLOAT_EQ((pics[1].max.x - pics[1].min.x) * ppp, ppp == 1 ? 32 : 48) << ppp;
        // The 16-point picture starts exactly at x = 40 and its edge falls on a whole pixel at
        // either scale.
        EXPECT_FLOAT_EQ(pics[0].min.x, 40); // one em wide, centred on it
        EXPECT_FLOAT_EQ(std::round(pics[0].min.x * ppp), pics[0].min.x * ppp);
    }
}

TEST(RetroWidgets, ButtonsSegmentsAndProgress) {
    RetroHarness h;
    // An icon button shows no frame when idle; selected it is a checked toggle even while hovered.
    auto icon_frame = [&](bool selected, FrameInput in) {
        h.retro_frame(
            [&] {
                ImGui::SetCursorScreenPos({40, 40});
                icon_button(h.ui, "\uE140", "Pointer", selected);
            },
            in);
        return h.quads({40, 40}, {68, 68});
    };
    RetroTextures t = retro_textures(h.ui);
    // Unselected, and with the mouse at (200, 150) away from it, the button draws no untextured
    // quads.
    EXPECT_TRUE(icon_frame(false, FrameInput{}.move(200, 150)).empty());
    // Selected and hovered, it draws the face p[2] first plus exactly one dither quad.
    auto checked = icon_frame(true, FrameInput{}.move(50, 50));
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked[0].col, to_imgui(piece_colors(false)[2]));
    EXPECT_EQ(h.quads({40, 40}, {68, 68}, t.dither).size(), 1u);

    // Clicking the selected option of a segmented control again reports nothing.
    ThemeChoice choice = ThemeChoice::Dark;
    bool changed = true;
    auto body = [&] {
        ImGui::SetCursorScreenPos({10, 10});
        changed = theme_chooser(h.ui, choice);
    };
    // Idle, then press at (20, 20), then release; changed is read after the release frame.
    h.retro_frame(body);
    h.retro_frame(body, FrameInput{}.move(20, 20).button(0, true));
    h.retro_frame(body, FrameInput{}.button(0, false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(choice, ThemeChoice::Dark);

    for (auto [n, fraction, time, first, last] : {std::tuple{19, 0.5f, 0.0, 0, 10},
                                                  {19, 1.7f, 0.0, 0, 19},
                                                  {19, 0.0f, 0.5, 0, 4},
                                                  {19, 0.0f, 0.625, 1, 5},
                                                  {19, std::numeric_limits<float>::quiet_NaN(), 0.625, 1, 5},
                                                  {19, 0.0f, 22 / 8.0, 18, 19},
                                                  {19, 0.0f, 23 / 8.0, 0, 0},
                                                  {19, -1.0f, -3.0, 0, 0}}) {
        // The result is the lit range [first, last) out of n. A fraction of 0.5 lights 0 to 10,
        // and 1.7 is held to 19. With fraction 0, NaN or below, the range follows time instead: at
        // 0.625 it is 1 to 5, at 22/8 it is 18 to 19, and at 23/8 it starts at 19 and is empty. A
        // fraction of -1 at time -3 is also empty.
        auto [a, b] = progress_blocks(n, fraction, time);
        EXPECT_EQ(a, first) << fraction << " at " << time;
        EXPECT_EQ(b, last) << fraction << " at " << time;
    }
}

} // namespace
} // namespace tarvek::ui::retro
