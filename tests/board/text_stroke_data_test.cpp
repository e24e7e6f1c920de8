#include "board/text_stroke.h"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::board {
namespace {

// The stroke font a real export writes: 94 printable ASCII glyphs, XSIZE and YSIZE 0.302 inch,
// strokes 0.012 inch wide, glyphs within -0.1..0.1 x -0.15..0.2 inch.
odb::OdbFont real_font(const std::filesystem::path& root, odb::Diagnostics& findings) {
    const std::string text = test::read_file(root / "fonts" / "standard");
    return odb::read_font(text, "fonts/standard", findings);
}

TEST(TextStrokeData, RealFontLaysOutPrintableAscii) {
    TARVEK_REQUIRE_DATA(root, "odb/kicad-nightly-odb2kicad/odb-kitchen-sink");
    odb::Diagnostics findings;
    const odb::OdbFont font = real_font(root, findings);
    EXPECT_TRUE(findings.empty());
    ASSERT_EQ(font.chars.size(), 94u);
    ASSERT_EQ(font.xsize, 0.302);

    std::string all;
    std::size_t want_strokes = 0;
    for (char c = 33; c < 127; ++c) {
        all.push_back(c);
        for (const odb::FontChar& fc : font.chars)
            if (fc.character == char32_t(c)) want_strokes += fc.strokes.size();
    }
    // 1 mm cells; the base width 0.012 inch = 304,800 nm leaves an inset of 152,400 nm.
    constexpr double cell = 1'000'000;
    std::vector<GeometryPrimitive> out;
    stroke_text(&font, all, 1, Transform::identity(), out, cell, cell, 1.0);
    ASSERT_EQ(out.size(), want_strokes);

    // Every glyph stays inside its own cell (version 1 aligns on the widest glyph, 0.2 inch wide, so
    // no glyph reaches further left), strokes included.
    std::size_t k = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::size_t n = 0;
        for (const odb::FontChar& fc : font.chars)
            if (fc.character == char32_t(all[i])) n = fc.strokes.size();
        for (std::size_t j = 0; j < n; ++j, ++k) {
            const Stroke s = std::get<Stroke>(out[k]);
            EXPECT_EQ(s.half_width, 152'400);
            const std::int64_t left = std::int64_t(i) * 1'000'000;
            for (const std::int64_t x : {s.x1, s.x2}) {
                EXPECT_GE(x - s.half_width, left) << all[i];
                EXPECT_LE(x + s.half_width, left + 1'000'000) << all[i];
            }
        }
    }

    // H: two verticals and a bar. Its lower-left (-0.1, -0.1) is the widest glyph's (#), so both
    // versions agree; the scale is (1 mm - 304,800 nm) / 0.302 per inch.
    std::vector<GeometryPrimitive> h0, h1;
    stroke_text(&font, "H", 0, Transform::identity(), h0, cell, cell, 1.0);
    stroke_text(&font, "H", 1, Transform::identity(), h1, cell, cell, 1.0);
    ASSERT_EQ(h0.size(), 3u);
    EXPECT_EQ(h0, h1);
    EXPECT_EQ(std::get<Stroke>(h0[0]), (Stroke{152'400, 152'400, 842'996, 152'400, 152'400}));
    EXPECT_EQ(std::get<Stroke>(h0[1]), (Stroke{152'400, 612'797, 842'996, 612'797, 152'400}));
    EXPECT_EQ(std::get<Stroke>(h0[2]), (Stroke{152'400, 152'400, 497'698, 612'797, 497'698}));

    // A descender first: version 0 aligns on the glyph of g, version 1 on #; they differ only by a
    // constant shift.
    std::vector<GeometryPrimitive> g0, g1;
    stroke_text(&font, "gH", 0, Transform::identity(), g0, cell, cell, 1.0);
    stroke_text(&font, "gH", 1, Transform::identity(), g1, cell, cell, 1.0);
    ASSERT_EQ(g0.size(), g1.size());
    const Stroke a0 = std::get<Stroke>(g0[0]), a1 = std::get<Stroke>(g1[0]);
    EXPECT_NE(a0, a1);
    for (std::size_t i = 0; i < g0.size(); ++i) {
        const Stroke p = std::get<Stroke>(g0[i]), q = std::get<Stroke>(g1[i]);
        EXPECT_NEAR(double(p.x1 - q.x1), double(a0.x1 - a1.x1), 1.0);
        EXPECT_NEAR(double(p.y2 - q.y2), double(a0.y1 - a1.y1), 1.0);
    }
}

} // namespace
} // namespace tarvek::board
