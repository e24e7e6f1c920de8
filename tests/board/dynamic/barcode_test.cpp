#include "board/dynamic/barcode.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "board/dynamic/code39.h"

namespace tarvek::board {
namespace {

constexpr double kUnit = 1'000'000; // a millimetre file

odb::OdbFont digit_font() {
    odb::OdbFont f;
    f.xsize = 1.0;
    f.ysize = 1.0;
    for (const char32_t c : {U'2', U'.', U'5', U'A', U'B'}) {
        odb::FontStroke s;
        s.x2 = 1;
        s.y2 = 1;
        s.width = 0.01;
        f.chars.push_back(odb::FontChar{c, {s}, 1});
    }
    return f;
}

odb::BarcodeData record(double width_mm = 0.1, double height_mm = 10) {
    odb::BarcodeData b;
    b.width = width_mm;
    b.height = height_mm;
    return b;
}

std::vector<GeometryPiece> lay(const odb::BarcodeData& b, std::string_view text, bool negative = false,
                               const odb::OdbFont* font = nullptr,
                               Transform conversion = Transform::identity()) {
    const DynamicTextSource src{LoadTime{}, "JOB1", "pcb", "top"};
    std::vector<GeometryPiece> pieces;
    layout_barcode(b, text, kUnit, conversion, negative, font, src, pieces);
    return pieces;
}

// The box of a polygon primitive.
BoundingBox box_of(const GeometryPrimitive& p) {
    return OwnedShape{{p}}.bounds();
}

std::size_t count_polygons(const GeometryPiece& piece) {
    std::size_t n = 0;
    for (const auto& p : piece.primitives)
        n += std::holds_alternative<Polygon>(p) ? 1 : 0;
    return n;
}

BoundingBox strokes_box(const GeometryPiece& piece) {
    OwnedShape g;
    for (const auto& p : piece.primitives)
        if (std::holds_alternative<Stroke>(p)) g.primitives.push_back(p);
    return g.bounds();
}

TEST(Barcode, BarsOfAOneCharacterText) {
    const auto pieces = lay(record(), "A");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(pieces[0].negative);
    ASSERT_EQ(pieces[0].primitives.size(), 15u); // *A*: three symbols of five bars
    // The start symbol's bars at e = 100,000 nm, height 10 mm.
    const Polygon& first = std::get<Polygon>(pieces[0].primitives[0]);
    EXPECT_EQ(first.contours.at(0), (Contour{{0, 0}, {100'000, 0}, {100'000, 10'000'000}, {0, 10'000'000}}));
    EXPECT_EQ(box_of(pieces[0].primitives[2]), (BoundingBox{600'000, 0, 900'000, 10'000'000}));
    // 17 x 3 - 2 = 49 units long.
    EXPECT_EQ(box_of(pieces[0].primitives.back()).max_x, 4'900'000);
}

TEST(Barcode, UnusableSizesDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [w, h] : {std::pair{0.1, 0.0}, std::pair{-0.1, 10.0}, std::pair{0.0, 10.0},
                               std::pair{nan, 10.0}, std::pair{0.1, inf}, std::pair{1e306, 10.0}}) {
        odb::BarcodeData b = record(w, h);
        b.background = true;
        EXPECT_TRUE(lay(b, "A").empty()) << w << " " << h;
    }
}

TEST(Barcode, EncodingFlagsAndDynamicText) {
    odb::BarcodeData b = record();
    // An empty text without the check flag is ** (10 bars, 32 units); with it *0*.
    EXPECT_EQ(lay(b, "").at(0).primitives.size(), 10u);
    b.checksum = true;
    EXPECT_EQ(lay(b, "").at(0).primitives.size(), 15u);
    // Full ASCII: "a" is +A, plus the check character: *+A8* = 25 bars.
    b.full_ascii = true;
    EXPECT_EQ(lay(b, "a").at(0).primitives.size(), 25u);
    // Fields are expanded with the placed position in millimetres: $$X_MM at x = 2.5 mm gives "2.5".
    b = record();
    b.x = 2.5;
    const auto pieces = lay(b, "$$X_MM");
    ASSERT_EQ(pieces.at(0).primitives.size(), 25u);
    EXPECT_EQ(box_of(pieces[0].primitives.back()).max_x, std::llround(2.5e6 + (17 * 5 - 2) * 100'000.0));
}

TEST(Barcode, BackgroundSpansTheQuietZoneAndTheReadableLine) {
    const odb::OdbFont font = digit_font();
    const double e = 100'000, h = 10'000'000, len = 49;
    struct Case {
        bool readable;
        char position;
        const char* text;
        double y0, y1;
    };
    const Case cases[] = {
        {false, 'B', "A", 0, h},        {true, 'B', "A", -0.375 * h, h}, {true, 'T', "A", 0, 1.375 * h},
        {true, 'b', "A", 0, 1.375 * h}, // only an upper-case B puts the line below
        {true, 'B', "", 0, h},          // no readable line for an empty text
    };
    for (const Case& c : cases) {
        odb::BarcodeData b = record();
        b.background = true;
        b.human_readable = c.readable;
        b.position = c.position;
        for (const odb::OdbFont* f : {&font, static_cast<const odb::OdbFont*>(nullptr)}) {
            const auto pieces = lay(b, c.text, false, f);
            ASSERT_EQ(pieces.size(), 2u);
            EXPECT_TRUE(pieces[0].negative); // clears around a positive barcode
            ASSERT_EQ(pieces[0].primitives.size(), 1u);
            const double l = c.text[0] == 0 ? 32 : len;
            EXPECT_EQ(box_of(pieces[0].primitives[0]),
                      (BoundingBox{std::llround(-10 * e), std::llround(c.y0), std::llround((l + 10) * e),
                                   std::llround(c.y1)}))
                << c.position << c.readable << (f != nullptr);
            EXPECT_FALSE(pieces[1].negative);
        }
    }
}

TEST(Barcode, ReadableLineIsCentredBelowOrAbove) {
    const odb::OdbFont font = digit_font();
    const double e = 100'000, h = 10'000'000;
    odb::BarcodeData b = record();
    b.human_readable = true;
    b.checksum = true;
    b.position = 'B';
    // The line shows the expanded text, not the encoded one: three characters, no check, no stops.
    auto pieces = lay(b, "2.5", false, &font);
    ASSERT_EQ(pieces.size(), 1u);
    const std::size_t bars = count_polygons(pieces[0]);
    EXPECT_EQ(bars, 30u); // *2.5x*
    ASSERT_EQ(pieces[0].primitives.size(), bars + 3);
    const double length = 17 * 6 - 2;
    BoundingBox line = strokes_box(pieces[0]);
    EXPECT_NEAR((double(line.min_x) + double(line.max_x)) / 2, e * length / 2, 1.0);
    // Cells of a quarter of the height, moved down by 0.375 h: the line fills -0.375 h to -0.125 h.
    EXPECT_EQ(line.min_y, std::llround(-0.375 * h));
    EXPECT_EQ(line.max_y, std::llround(-0.125 * h));

    b.position = 'T';
    pieces = lay(b, "2.5", false, &font);
    line = strokes_box(pieces[0]);
    EXPECT_NEAR((double(line.min_x) + double(line.max_x)) / 2, e * length / 2, 1.0);
    EXPECT_EQ(line.min_y, std::llround(1.125 * h));
    EXPECT_EQ(line.max_y, std::llround(1.375 * h));

    // Characters the encoding drops still appear in the readable line ('B' here stays, '*' has no glyph).
    pieces = lay(b, "B*", false, &font);
    EXPECT_EQ(pieces[0].primitives.size() - count_polygons(pieces[0]), 1u);
}

TEST(Barcode, NegativeBarcodeAndPlacement) {
    const odb::OdbFont font = digit_font();
    odb::BarcodeData b = record();
    b.background = true;
    b.human_readable = true;
    auto pieces = lay(b, "A", true, &font);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0].negative); // a positive background
    EXPECT_TRUE(pieces[1].negative);  // negative bars and line
    EXPECT_EQ(pieces[1].primitives.size(), 16u);
    EXPECT_TRUE(std::holds_alternative<Stroke>(pieces[1].primitives.back()));

    // Rotated by 90 degrees about its position (1, 2) mm: local (x, y) goes to (y, -x) + offset.
    b = record();
    b.x = 1;
    b.y = 2;
    b.orientation.angle = 90;
    pieces = lay(b, "A");
    EXPECT_EQ(box_of(pieces[0].primitives[0]), (BoundingBox{1'000'000, 1'900'000, 11'000'000, 2'000'000}));
    // Mirrored: x negated after the rotation.
    b.orientation.angle = 0;
    b.orientation.mirror = true;
    pieces = lay(b, "A");
    EXPECT_EQ(box_of(pieces[0].primitives[0]), (BoundingBox{900'000, 2'000'000, 1'000'000, 12'000'000}));
    // Inside an outer transform (a user symbol's placement): composed with the record's own.
    b.orientation.mirror = false;
    Transform outer;
    outer.x = 5'000'000;
    outer.scale = 2;
    pieces = lay(b, "A", false, nullptr, outer);
    EXPECT_EQ(box_of(pieces[0].primitives[0]), (BoundingBox{7'000'000, 4'000'000, 7'200'000, 24'000'000}));
}

TEST(Barcode, LongTextsAreCut) {
    odb::BarcodeData b = record();
    const std::string text(100'000, 'A');
    const auto pieces = lay(b, text);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].primitives.size(), (kMaxBarcodeSymbols + 2) * 5);
}

// Records as the features reader gives them: the flags are set only by exactly Y or y, the text comes
// without its quotes, a missing position reads as T.
TEST(Barcode, RecordsReadFromAFeaturesFile) {
    const std::string file = "UNITS=MM\n"
                             "B 1 2 UPC39 standard N 0 E 0.2 5 Y Y Y Y B 'ab$$JOB'\n"
                             "B 1 2 UPC39 standard P 8 90 E 0.2 5 YES n Y y b 'A'\n"
                             "B 1 2 UPC39 standard P 0 E 0 5 Y Y Y Y B 'A'\n";
    odb::Diagnostics findings;
    const odb::FeatureFile ff =
        odb::read_features(file, "steps/pcb/layers/top/features", std::nullopt, findings);
    ASSERT_EQ(ff.features.size(), 3u);
    const odb::OdbFont font = digit_font();
    const DynamicTextSource src{LoadTime{}, "JOB1", "pcb", "top"};
    auto layout = [&](std::size_t i) {
        const odb::Feature& f = ff.features.at(i);
        EXPECT_EQ(f.kind, odb::FeatureKind::Barcode);
        const odb::BarcodeData& b = ff.barcode(f);
        std::vector<GeometryPiece> pieces;
        layout_barcode(b, ff.str(b.text), kUnit, Transform::identity(), f.polarity == odb::Polarity::Negative,
                       &font, src, pieces);
        return pieces;
    };

    // Negative, full ASCII with check: "abJOB1" becomes +A+BJOB1 and its check, 11 symbols, with
    // the readable line below.
    auto pieces = layout(0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0].negative);
    EXPECT_EQ(box_of(pieces[0].primitives.at(0)).min_y, std::llround(-0.375 * 5e6 + 2e6));
    EXPECT_TRUE(pieces[1].negative);
    EXPECT_EQ(count_polygons(pieces[1]), 11u * 5);

    // "YES" and "n" are no flags; lower-case b puts the line above; rotated by 90 degrees.
    pieces = layout(1);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(count_polygons(pieces[1]), 3u * 5); // *A*: no full ASCII pairs, no check
    const BoundingBox bg = box_of(pieces[0].primitives.at(0));
    // Local y 0 .. 1.375 h becomes x 1 mm .. 1 mm + 6.875 mm after the clockwise quarter turn.
    EXPECT_EQ(bg.min_x, 1'000'000);
    EXPECT_EQ(bg.max_x, 1'000'000 + 6'875'000);

    // An element width of 0 draws nothing.
    EXPECT_TRUE(layout(2).empty());
}

} // namespace
} // namespace tarvek::board
