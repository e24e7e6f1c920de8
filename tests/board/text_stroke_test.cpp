#include "board/text_stroke.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

using odb::FontChar;
using odb::FontStroke;
using odb::OdbFont;

FontStroke line(double x1, double y1, double x2, double y2, double width) {
    FontStroke s;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.width = width;
    return s;
}

// A: one diagonal filling the 0.5 x 1 inch font cell; B: a short bar; blank: no strokes;
// W: the widest glyph; L: the leftmost stroke of the font (narrow).
OdbFont small_font() {
    OdbFont f;
    f.xsize = 0.5;
    f.ysize = 1.0;
    f.chars.push_back(FontChar{U' ', {}, 1});
    f.chars.push_back(FontChar{U'A', {line(0, 0, 0.5, 1, 0.01)}, 2});
    f.chars.push_back(FontChar{U'B', {line(0.1, 0.2, 0.3, 0.2, 0.02), line(0.1, 0.2, 0.1, 0.6, 0.01)}, 3});
    f.chars.push_back(FontChar{U'W', {line(-0.1, -0.2, 0.7, 0, 0.01)}, 4});
    f.chars.push_back(FontChar{U'L', {line(-0.3, 0.5, -0.3, 0.6, 0.01)}, 5});
    f.chars.push_back(FontChar{U'\u00C4', {line(0, 0, 0, 1, 0.01)}, 6});
    return f;
}

constexpr double kX = 1'000'000; // cell width, nm
constexpr double kY = 2'000'000; // cell height, nm
// Base width 0.01 inch = 254,000 nm, inset 127,000; scales (1e6 - 254,000) / 0.5 and (2e6 - 254,000) / 1.
constexpr double kSx = 1'492'000, kSy = 1'746'000;

std::vector<GeometryPrimitive> stroke(const OdbFont* font, std::string_view text, std::uint32_t version = 0,
                                      Transform t = Transform::identity(), double xsize = kX,
                                      double ysize = kY, double wf = 1.0) {
    std::vector<GeometryPrimitive> out;
    stroke_text(font, text, version, t, out, xsize, ysize, wf);
    return out;
}

Stroke at(const std::vector<GeometryPrimitive>& v, std::size_t i) {
    return std::get<Stroke>(v.at(i));
}

TEST(TextStroke, NoFontOrEmptyTextLeavesTheListAlone) {
    const OdbFont font = small_font();
    std::vector<GeometryPrimitive> out{Stroke{1, 2, 3, 4, 5}};
    stroke_text(nullptr, "AB", 0, Transform::identity(), out, kX, kY, 1.0);
    stroke_text(&font, "", 0, Transform::identity(), out, kX, kY, 1.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(at(out, 0), (Stroke{1, 2, 3, 4, 5}));
    // Appends after what is there.
    stroke_text(&font, "A", 0, Transform::identity(), out, kX, kY, 1.0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(at(out, 0), (Stroke{1, 2, 3, 4, 5}));
}

TEST(TextStroke, GlyphFillsItsCellInsetByHalfTheBaseWidth) {
    const OdbFont font = small_font();
    const auto out = stroke(&font, "A");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(at(out, 0), (Stroke{127'000, 127'000, 127'000, 873'000, 1'873'000}));
}

TEST(TextStroke, EveryCharacterTakesACellEvenWithoutAGlyph) {
    const OdbFont font = small_font();
    // x is missing from the font, the blank has no strokes, a broken byte is one character.
    const auto out = stroke(&font, "Ax A\xFF"
                                   "A");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(at(out, 0).x1, 127'000);
    EXPECT_EQ(at(out, 1).x1, 3 * 1'000'000 + 127'000);
    EXPECT_EQ(at(out, 2).x1, 5 * 1'000'000 + 127'000);
    // A multi-byte character is one cell, and is found in the font.
    const auto umlaut = stroke(&font, "\xC3\x84"
                                      "A");
    ASSERT_EQ(umlaut.size(), 2u);
    EXPECT_EQ(at(umlaut, 1).x1, 1'000'000 + 127'000);
    // A broken byte reads as U+FFFD, drawn when the font has that glyph.
    OdbFont with_replacement = small_font();
    with_replacement.chars.push_back(FontChar{U'\uFFFD', {line(0, 0, 0.5, 0.5, 0.01)}, 7});
    const auto replaced = stroke(&with_replacement, "A\xFF\xFE");
    ASSERT_EQ(replaced.size(), 3u);
    EXPECT_EQ(at(replaced, 1).x1, 1'000'000 + 127'000);
    EXPECT_EQ(at(replaced, 2).x1, 2'000'000 + 127'000);
    // Strokes of a glyph keep font order and their own widths.
    const auto b = stroke(&font, "B");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(at(b, 0).half_width, 254'000);
    EXPECT_EQ(at(b, 1).half_width, 127'000);
}

TEST(TextStroke, ReferenceCornerByVersion) {
    const OdbFont font = small_font();
    // Version 0 aligns on the first character: B's lower-left (0.1, 0.2) lands at the inset.
    const auto v0 = stroke(&font, "BA", 0);
    EXPECT_EQ(at(v0, 0).x1, 127'000);
    EXPECT_EQ(at(v0, 0).y1, 127'000);
    EXPECT_EQ(at(v0, 2).x1, std::llround(1'000'000 - 0.1 * kSx + 127'000));
    EXPECT_EQ(at(v0, 2).y1, std::llround(-0.2 * kSy + 127'000));
    // Version 1 aligns on the widest glyph, W, whose lower-left is (-0.1, -0.2).
    const auto v1 = stroke(&font, "BA", 1);
    EXPECT_EQ(at(v1, 0).x1, std::llround(0.2 * kSx + 127'000));
    EXPECT_EQ(at(v1, 0).y1, std::llround(0.4 * kSy + 127'000));
    EXPECT_EQ(at(v1, 2).x1, std::llround(1'000'000 + 0.1 * kSx + 127'000));
    EXPECT_EQ(at(v1, 2).y1, std::llround(0.2 * kSy + 127'000));
    // A first character missing from the font: the lower-left of the whole font, (-0.3, -0.2).
    const auto missing = stroke(&font, "xA", 0);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(at(missing, 0).x1, std::llround(1'000'000 + 0.3 * kSx + 127'000));
    EXPECT_EQ(at(missing, 0).y1, std::llround(0.2 * kSy + 127'000));
    // A first character without strokes counts as missing too.
    EXPECT_EQ(stroke(&font, " A", 0), missing);
}

TEST(TextStroke, FontSizeFactors) {
    OdbFont font = small_font();
    font.xsize.reset();
    font.ysize.reset();
    // Factors 1.0: a glyph half an inch wide fills half of xsize - w.
    auto out = stroke(&font, "A");
    EXPECT_EQ(at(out, 0).x2, std::llround(0.5 * (1'000'000 - 254'000) + 127'000));
    EXPECT_EQ(at(out, 0).y2, std::llround(1.0 * (2'000'000 - 254'000) + 127'000));
    // XSIZE 0 (and NaN) are raised to 1e-9: ten to the ninth larger than a factor of 1.
    for (const double tiny : {0.0, std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        font.xsize = tiny;
        out = stroke(&font, "A");
        EXPECT_EQ(at(out, 0).x2, std::llround(0.5 * (1'000'000 - 254'000) * 1e9 + 127'000)) << tiny;
    }
    // A cell not larger than the base width: every point collapses onto the inset in that direction.
    font = small_font();
    out = stroke(&font, "AA", 0, Transform::identity(), 200'000, 254'000);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(at(out, 0), (Stroke{127'000, 127'000, 127'000, 127'000, 127'000}));
    EXPECT_EQ(at(out, 1), (Stroke{127'000, 327'000, 127'000, 327'000, 127'000}));
}

TEST(TextStroke, WidthFactorAndZeroWidths) {
    const OdbFont font = small_font();
    auto out = stroke(&font, "A", 0, Transform::identity(), kX, kY, 2.0);
    EXPECT_EQ(at(out, 0).half_width, 254'000);
    EXPECT_EQ(at(out, 0).x1, 254'000); // inset grows with the base width
    // A negative width factor: half width 0 and no inset.
    out = stroke(&font, "A", 0, Transform::identity(), kX, kY, -1.0);
    EXPECT_EQ(at(out, 0), (Stroke{0, 0, 0, 1'000'000, 2'000'000}));
    OdbFont zero = small_font();
    for (FontChar& c : zero.chars)
        for (FontStroke& s : c.strokes)
            s.width = 0;
    out = stroke(&zero, "A");
    EXPECT_EQ(at(out, 0), (Stroke{0, 0, 0, 1'000'000, 2'000'000}));
    // A font without any stroke draws nothing (its base width 0.012 inch is never used).
    OdbFont empty;
    empty.chars.push_back(FontChar{U'A', {}, 1});
    EXPECT_TRUE(stroke(&empty, "AAA").empty());
}

TEST(TextStroke, Placement) {
    const OdbFont font = small_font();
    const Stroke plain = at(stroke(&font, "A"), 0);
    // Angle 90: the local point (x, y) goes to (y, -x) before the offset.
    Transform t;
    t.angle = 90;
    Stroke s = at(stroke(&font, "A", 0, t), 0);
    EXPECT_EQ(s.x2, plain.y2);
    EXPECT_EQ(s.y2, -plain.x2);
    // Mirror after the rotation, before the offset.
    t.mirror = true;
    t.x = 5'000'000;
    t.y = -1'000;
    s = at(stroke(&font, "A", 0, t), 0);
    EXPECT_EQ(s.x2, -plain.y2 + 5'000'000);
    EXPECT_EQ(s.y2, -plain.x2 - 1'000);
    // Scale 2 doubles the positions and the cell advance, not the widths.
    Transform twice;
    twice.scale = 2;
    const auto scaled = stroke(&font, "AA", 0, twice);
    EXPECT_EQ(at(scaled, 0).x1, 2 * plain.x1);
    EXPECT_EQ(at(scaled, 1).x1, 2 * (1'000'000 + plain.x1));
    EXPECT_EQ(at(scaled, 1).half_width, plain.half_width);
}

TEST(TextStroke, HugeAndBrokenNumbersSaturate) {
    const OdbFont font = small_font();
    const auto big = stroke(&font, "AA", 0, Transform::identity(), 1e300, 1e300);
    ASSERT_EQ(big.size(), 2u);
    EXPECT_EQ(at(big, 1).x2, std::numeric_limits<std::int64_t>::max());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto broken = stroke(&font, "A", 0, Transform::identity(), nan, kY, nan);
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(at(broken, 0).half_width, 0);
    EXPECT_EQ(at(broken, 0).x2, 0); // NaN scale collapses to the (zero) inset
}

TEST(TextStroke, StrokeCountIsBounded) {
    OdbFont font;
    FontChar busy{U'#', {}, 1};
    for (int i = 0; i < 1000; ++i)
        busy.strokes.push_back(line(0, 0, 1, 1, 0.01));
    font.chars.push_back(busy);
    const auto out = stroke(&font, std::string(2000, '#'));
    EXPECT_EQ(out.size(), kMaxTextStrokes);
}

// A font with one stroke per digit, point and comma.
OdbFont number_font() {
    OdbFont f;
    f.xsize = 1;
    f.ysize = 1;
    for (const char32_t c : std::u32string_view(U"0123456789.,"))
        f.chars.push_back(FontChar{c, {line(0, 0, 1, 1, 0.01)}, 1});
    return f;
}

TEST(TextStroke, TextRecordIsPlacedExpandedAndStroked) {
    const OdbFont font = number_font();
    const DynamicTextSource src{LoadTime{}, "J", "pcb", "top"};
    odb::TextData rec;
    rec.x = 1;
    rec.y = 2;
    rec.x_size = 0.1;
    rec.y_size = 0.2;
    rec.width_factor = 1;
    // A text at (1, 2) inch is anchored at (25.4, 50.8) mm: nine characters with a glyph each.
    const Transform placed =
        record_transform(Transform::identity(), rec.x, rec.y, rec.orientation, kNmPerInch);
    EXPECT_DOUBLE_EQ(anchor_of(placed).x_mm, 25.4);
    EXPECT_DOUBLE_EQ(anchor_of(placed).y_mm, 50.8);
    std::vector<GeometryPiece> pieces;
    layout_text(rec, "$$X_MM,$$Y_MM", kNmPerInch, Transform::identity(), true, &font, src, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].negative);
    ASSERT_EQ(pieces[0].primitives.size(), 9u);
    // Cells of 0.1 x 0.2 inch from the record's position; the transform's scale does not size them.
    std::vector<GeometryPrimitive> direct;
    stroke_text(&font, "25.4,50.8", 0, placed, direct, 0.1 * kNmPerInch, 0.2 * kNmPerInch, 1.0);
    EXPECT_EQ(pieces[0].primitives, direct);
    EXPECT_EQ(at(direct, 0).x1, 25'400'000 + 127'000);
    EXPECT_EQ(at(direct, 1).x1, 25'400'000 + 2'540'000 + 127'000);

    // Rotation, mirror and the outer transform compose as for pads: outer angle 10 under a mirrored
    // record at angle 30 gives angle 20, mirrored.
    Transform outer;
    outer.angle = 10;
    rec.orientation.angle = 30;
    rec.orientation.mirror = true;
    const Transform t = record_transform(outer, 1, 2, rec.orientation, 1e6);
    EXPECT_DOUBLE_EQ(t.angle, 20.0);
    EXPECT_TRUE(t.mirror);
    EXPECT_EQ(round_point(t.x, t.y), round_point(outer.apply(1e6, 2e6)));

    // An empty text, or one without glyphs, still gives its (empty) piece.
    pieces.clear();
    layout_text(rec, "", kNmPerInch, Transform::identity(), false, &font, src, pieces);
    layout_text(rec, "xyz", kNmPerInch, Transform::identity(), true, nullptr, src, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0].negative);
    EXPECT_TRUE(pieces[0].primitives.empty());
    EXPECT_TRUE(pieces[1].negative);
    EXPECT_TRUE(pieces[1].primitives.empty());
}

} // namespace
} // namespace tarvek::board
