/*
 * Checks how parsed feature records become nanometre geometry: single features are converted into
 * pieces of strokes and polygons, and whole files into board layers. The helpers run text through
 * the reader, convert one feature with a fresh context and a chosen transform, and reduce
 * primitive lists to bounding boxes, so most checks compare exact coordinates. Layer tests drive
 * convert_layer_features with a matrix layer, a file given by pointer, as nullptr or moved in, and
 * an optional profile. They then check shape numbering, polarity, plane filling and bounds. Inch
 * coordinates scale by 25,400,000 and millimetre ones by 1,000,000.
 */
#include "board/convert.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/surface.h"
#include "odb/read/design.h"
#include "support/design_builder.h"

namespace tarvek::board {
namespace {

// Reader findings are discarded, so each test sees only the parsed features and checks what
// conversion makes of them.
odb::FeatureFile parse(const std::string& text) {
    odb::Diagnostics findings;
    return odb::read_features(text, "features", std::nullopt, findings);
}

// Converts feature `index` of `file` as a layer feature.
std::vector<GeometryPiece> convert_one(const odb::FeatureFile& file, std::size_t index = 0,
                                       const Transform& t = Transform::identity()) {
    ConversionContext context;
    odb::Diagnostics diagnostics;
    std::vector<GeometryPiece> pieces;
    const odb::Feature& f = file.features.at(index);
    // The feature's own polarity is passed as the negative flag, which is why an N record yields a
    // negative piece, and the unit scale comes from the file's UNITS line.
    convert_feature(context, file, f, t, 0, f.polarity == odb::Polarity::Negative, file_unit_nm(file.units),
                    pieces, diagnostics);
    // Every single-feature case here, including a symbol number with no entry, must convert
    // without any finding.
    EXPECT_TRUE(diagnostics.empty());
    return pieces;
}

// Going through FeatureGeometry::bounds means stroke half-widths count. A 1 mm ring drawn with a
// 50,000 nm half-width reaches 1,050,000 nm from its centre.
BoundingBox box_of(const std::vector<GeometryPrimitive>& primitives) {
    FeatureGeometry g;
    g.primitives = primitives;
    return g.bounds();
}

odb::MatrixLayer matrix_layer(std::string name, bool negative) {
    odb::MatrixLayer l;
    l.name = std::move(name);
    l.negative = negative;
    // A fixed row lets the layer tests check that the row is carried into the converted layer.
    l.row = 3;
    return l;
}

// [SECTION] Units and round lines

TEST(ConvertLine, UnitsOfFilesAndSymbolEntries) {
    struct Case {
        const char* text;
        Stroke expected;
    };
    // Stroke fields are half-width, then start and end points. An inch file with r10 and L 0 0 1 0
    // gives 10 mil = 254,000 nm wide, so 127,000, ending at x = 25,400,000. In a millimetre file
    // r10 is 10 um, so 5,000, and the end point (1, 2) becomes (1,000,000, 2,000,000).
    const Case cases[] = {
        // inch file, size in mils
        {"UNITS=INCH\n$0 r10\nL 0 0 1 0 0 P 0\n", Stroke{127'000, 0, 0, 25'400'000, 0}},
        // millimetre file, size in micrometres
        {"UNITS=MM\n$0 r10\nL 0 0 1 2 0 P 0\n", Stroke{5'000, 0, 0, 1'000'000, 2'000'000}},
        // the entry's own unit mark wins over the file's units
        {"UNITS=INCH\n$0 r10 M\nL 0 0 1 0 0 P 0\n", Stroke{5'000, 0, 0, 25'400'000, 0}},
        {"UNITS=MM\n$0 r10 I\nL 0 0 1 0 0 P 0\n", Stroke{127'000, 0, 0, 1'000'000, 0}},
        // a 1 um round symbol has a half-width of 500 nm
        {"UNITS=MM\n$0 r1\nL 0 0 0 0 0 P 0\n", Stroke{500, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto pieces = convert_one(parse(c.text));
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_FALSE(pieces[0].negative);
        ASSERT_EQ(pieces[0].primitives.size(), 1u);
        EXPECT_EQ(std::get<Stroke>(pieces[0].primitives[0]), c.expected);
    }
}

TEST(ConvertLine, SquareSymbolIsOneRectangleReachingHalfASidePastTheEnds) {
    // The s10 half side is 127,000 nm, so the rectangle runs from -127,000 to 25,400,000 + 127,000
    // = 25,527,000 along x.
    const auto pieces = convert_one(parse("UNITS=INCH\n$0 s10\nL 0 0 1 0 0 P 0\n"));
    ASSERT_EQ(pieces.size(), 1u);
    ASSERT_EQ(pieces[0].primitives.size(), 1u);
    const auto& poly = std::get<Polygon>(pieces[0].primitives[0]);
    ASSERT_EQ(poly.contours.size(), 1u);
    EXPECT_EQ(
        poly.contours[0],
        (Contour{{-127'000, 127'000}, {-127'000, -127'000}, {25'527'000, -127'000}, {25'527'000, 127'000}}));
    // Zero length: an axis-parallel square centred on the point.
    const auto dot = convert_one(parse("UNITS=INCH\n$0 s10\nL 1 1 1 1 0 P 0\n"));
    // The dot is centred on (1, 1) inch, so its box spans 25,400,000 ± 127,000 on both axes.
    EXPECT_EQ(box_of(dot[0].primitives), (BoundingBox{25'273'000, 25'273'000, 25'527'000, 25'527'000}));
}

TEST(ConvertLine, OtherSymbolsAreSweptAlongTheLine) {
    // Zero length: the symbol alone.
    const auto still = convert_one(parse("UNITS=INCH\n$0 rect20x10\nL 0 0 0 0 0 P 0\n"));
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].primitives.size(), 1u);

    // Start copy, moved copy and one quadrilateral per edge (two of them lie along the motion).
    const auto moved = convert_one(parse("UNITS=INCH\n$0 rect20x10\nL 0 0 0.1 0 0 N 0\n"));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved[0].negative);
    const auto& prims = moved[0].primitives;
    ASSERT_EQ(prims.size(), 6u);
    EXPECT_EQ(box_of({prims[0]}), (BoundingBox{-254'000, -127'000, 254'000, 127'000}));
    EXPECT_EQ(box_of({prims[1]}), (BoundingBox{2'286'000, -127'000, 2'794'000, 127'000}));
    int flat = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const BoundingBox b = box_of({prims[i]});
        if (b.min_y == b.max_y) ++flat;
    }
    EXPECT_EQ(flat, 2);
    EXPECT_EQ(box_of(prims), (BoundingBox{-254'000, -127'000, 2'794'000, 127'000}));

    // A number without entry: one empty piece.
    const auto none = convert_one(parse("UNITS=INCH\n$0 r10\nL 0 0 1 0 7 P 0\n"));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].primitives.empty());
}

// [SECTION] Pads: resize, rotation and mirror

double pad_half_width(const std::string& resize) {
    // The P record uses symbol -1 followed by a resize value. The symbol stays round r10 in an
    // inch file, so the unchanged half-width is 127,000.
    const auto pieces = convert_one(parse("UNITS=INCH\n$0 r10\nP 0 0 -1 0 " + resize + " P 0 0\n"));
    EXPECT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces.at(0).primitives.size(), 1u);
    return double(std::get<Stroke>(pieces.at(0).primitives.at(0)).half_width);
}

TEST(ConvertPad, ResizeFactors) {
    // The resize adds to the 10 mil diameter. Adding 4 mil gives 14 mil, half 177,800. Subtracting
    // 4 gives 6 mil, half 76,200. Subtracting 12 would give -2 mil, which clamps to 0.
    EXPECT_EQ(pad_half_width("0"), 127'000);
    EXPECT_EQ(pad_half_width("4"), 177'800);
    EXPECT_EQ(pad_half_width("-4"), 76'200);
    EXPECT_EQ(pad_half_width("-12"), 0);
    // Without the resize form.
    const auto plain = convert_one(parse("UNITS=INCH\n$0 r10\nP 1 0 0 P 0 0\n"));
    // A plain pad is a zero-length stroke at its position, here (1 inch, 0).
    EXPECT_EQ(std::get<Stroke>(plain[0].primitives[0]), (Stroke{127'000, 25'400'000, 0, 25'400'000, 0}));
}

TEST(ConvertPad, ResizeNotANumberLeavesTheSymbolUnchanged) {
    odb::FeatureFile file = parse("UNITS=INCH\n$0 r10\nP 0 0 -1 0 4 P 0 0\n");
    ASSERT_EQ(file.features.size(), 1u);
    for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The parsed resize of 4 in v[3] is overwritten directly, so the converter's own handling
        // of a non-finite factor is what gets tested. The half-width stays 127,000 rather than
        // 177,800.
        file.features[0].v[3] = f;
        const auto pieces = convert_one(file);
        EXPECT_EQ(std::get<Stroke>(pieces.at(0).primitives.at(0)).half_width, 127'000);
    }
}

TEST(ConvertPad, RotationAndMirrorOfARectangle) {
    // rect 20 x 10 mil rotated 90 degrees stands upright.
    const auto rotated = convert_one(parse("UNITS=INCH\n$0 rect20x10\nP 1 1 0 P 0 8 90\n"));
    // After a 90 degree turn the 508,000 by 254,000 rectangle stands upright: ±127,000 across and
    // ±254,000 high around (1, 1) inch.
    EXPECT_EQ(box_of(rotated[0].primitives), (BoundingBox{25'400'000 - 127'000, 25'400'000 - 254'000,
                                                          25'400'000 + 127'000, 25'400'000 + 254'000}));
    // A triangle (apex up) rotated 90 degrees clockwise points right: one corner right of the centre.
    // Mirrored after the rotation it points left (two corners right); mirroring first would leave it
    // pointing right.
    auto corners_right = [](const std::vector<GeometryPiece>& pieces) {
        // The pad sits at the origin, so this counts contour vertices strictly right of x = 0. A
        // vertex on the axis counts toward neither side.
        const auto& c = std::get<Polygon>(pieces.at(0).primitives.at(0)).contours.at(0);
        int n = 0;
        for (const Point& p : c) {
            if (p.x > 0) ++n;
        }
        return n;
    };
    EXPECT_EQ(corners_right(convert_one(parse("UNITS=INCH\n$0 tri20x20\nP 0 0 0 P 0 8 90\n"))), 1);
    EXPECT_EQ(corners_right(convert_one(parse("UNITS=INCH\n$0 tri20x20\nP 0 0 0 P 0 9 90\n"))), 2);
}

// [SECTION] Arcs

TEST(ConvertArc, StrokesWithTheSymbolsWidth) {
    struct Case {
        const char* text;
        std::int64_t half_width;
    };
    // Each record runs from (1, 0) to (0, 1) about the origin. The N and Y cases go opposite ways
    // round and must still start and end at those same points.
    const Case cases[] = {
        {"UNITS=INCH\n$0 s10\nA 1 0 0 1 0 0 0 P 0 N\n", 127'000},
        {"UNITS=INCH\n$0 r10\nA 1 0 0 1 0 0 0 P 0 Y\n", 127'000},
        // the smaller side of a rectangle
        {"UNITS=INCH\n$0 rect20x10\nA 1 0 0 1 0 0 0 P 0 N\n", 127'000},
        // no entry: width 0
        {"UNITS=INCH\n$0 r10\nA 1 0 0 1 0 0 5 P 0 N\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto pieces = convert_one(parse(c.text));
        ASSERT_EQ(pieces.size(), 1u);
        ASSERT_GE(pieces[0].primitives.size(), 2u);
        const auto& first = std::get<Stroke>(pieces[0].primitives.front());
        const auto& last = std::get<Stroke>(pieces[0].primitives.back());
        EXPECT_EQ(first.half_width, c.half_width);
        EXPECT_EQ((Point{first.x1, first.y1}), (Point{25'400'000, 0}));
        EXPECT_EQ((Point{last.x2, last.y2}), (Point{0, 25'400'000}));
        // Consecutive strokes must share their joining point, so the arc is drawn as one unbroken
        // chain.
        for (std::size_t i = 1; i < pieces[0].primitives.size(); ++i) {
            const auto& a = std::get<Stroke>(pieces[0].primitives[i - 1]);
            const auto& b = std::get<Stroke>(pieces[0].primitives[i]);
            EXPECT_EQ((Point{a.x2, a.y2}), (Point{b.x1, b.y1}));
        }
    }
}

TEST(ConvertArc, FullCircleAndTinyRadius) {
    // Equal start and end points give a full circle, which must close on itself. Its 1 mm radius
    // plus the 50,000 nm half-width of r100 puts the box edge near 1,050,000, within 1,000 nm of
    // tolerance for the chords.
    const auto ring = convert_one(parse("UNITS=MM\n$0 r100\nA 1 0 1 0 0 0 0 P 0 N\n"));
    const auto& prims = ring.at(0).primitives;
    ASSERT_GT(prims.size(), 8u);
    const auto& first = std::get<Stroke>(prims.front());
    const auto& last = std::get<Stroke>(prims.back());
    EXPECT_EQ((Point{first.x1, first.y1}), (Point{last.x2, last.y2}));
    const BoundingBox box = box_of(prims);
    EXPECT_NEAR(double(box.min_x), -1'050'000, 1'000);
    EXPECT_NEAR(double(box.max_y), 1'050'000, 1'000);

    // A 0.1 nm radius rounds to no length at all, so the arc collapses to one zero-length stroke
    // at the start with r100's 50,000 half-width.
    const auto tiny = convert_one(parse("UNITS=MM\n$0 r100\nA 0 0 0.0000001 0 0 0 0 P 0 N\n"));
    ASSERT_EQ(tiny.at(0).primitives.size(), 1u);
    EXPECT_EQ(std::get<Stroke>(tiny[0].primitives[0]), (Stroke{50'000, 0, 0, 0, 0}));
}

// [SECTION] Surfaces

TEST(ConvertFeatureSurface, OnePolygonPerSurface) {
    // S N makes the piece negative. One OB…OE island becomes one contour spanning 0 to 1 mm.
    const auto square = convert_one(parse("UNITS=MM\nS N 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 1\nOE\nSE\n"));
    ASSERT_EQ(square.size(), 1u);
    EXPECT_TRUE(square[0].negative);
    ASSERT_EQ(square[0].primitives.size(), 1u);
    EXPECT_EQ(std::get<Polygon>(square[0].primitives[0]).contours.size(), 1u);
    EXPECT_EQ(box_of(square[0].primitives), (BoundingBox{0, 0, 1'000'000, 1'000'000}));
}

// [SECTION] Layers

TEST(ConvertLayer, EveryReadableFeatureHasItsShapesUnderItsNumber) {
    // An empty text, an unreadable record and a pad: the numbers stay those of the file.
    odb::FeatureFile file = parse("UNITS=INCH\n$0 r10\nP 0 0 0 P 0 0\nT 0 0 standard P 0 0.1 0.1 1 '' 0\n"
                                  "P x y 0 P 0 0\nP 1 1 0 P 0 0\n");
    // The four records are the first pad, the empty text, the unreadable "P x y" pad and the last
    // pad. The unreadable one still takes index 2.
    ASSERT_EQ(file.features.size(), 4u);
    ASSERT_FALSE(file.features[2].readable());
    ConversionContext context;
    odb::Diagnostics diagnostics;
    const BoardLayer layer =
        convert_layer_features(context, matrix_layer("Top", false), &file, {}, diagnostics);
    EXPECT_EQ(context.layer_name, "Top");
    EXPECT_EQ(layer.name, "Top");
    EXPECT_EQ(layer.row, 3u);
    EXPECT_FALSE(layer.negative);
    // The unreadable record yields no shape, so the third shape keeps file number 3. The empty
    // text keeps a shape with no primitives and adds nothing to the bounds.
    ASSERT_EQ(layer.shapes.size(), 3u);
    EXPECT_EQ(layer.shapes[0].feature, 0u);
    EXPECT_EQ(layer.shapes[1].feature, 1u);
    EXPECT_EQ(layer.shapes[1].kind, FeatureKind::Text);
    EXPECT_TRUE(layer.shapes[1].primitives.empty());
    EXPECT_EQ(layer.shapes[2].feature, 3u);
    // The bounds come from the two r10 pads at (0, 0) and (1, 1) inch, each widened by 127,000.
    EXPECT_EQ(layer.bounds, (BoundingBox{-127'000, -127'000, 25'527'000, 25'527'000}));
    EXPECT_TRUE(diagnostics.empty());

    const BoardLayer empty =
        convert_layer_features(context, matrix_layer("none", false), nullptr, {}, diagnostics);
    EXPECT_TRUE(empty.shapes.empty());
    EXPECT_TRUE(empty.bounds.is_empty());
}

// A layer converted from a file it takes (its records handed back as they are used) is the layer
// converted from the file kept: with surfaces whose outlines lie in the order the reader writes them,
// and with outlines a hand-made file uses out of that order (then only the records go back).
TEST(ConvertLayer, TakingTheFileGivesTheSameLayer) {
    // Over a megabyte of records and of edges, so that both are handed back as they are used.
    std::string text = "UNITS=MM\n$0 r100\n";
    const auto point = [](double x, double y) { return std::to_string(x) + " " + std::to_string(y); };
    for (int i = 0; i < 20'000; ++i) {
        // Rows of 200 pads with y = i / 200 by integer division, and a fractional x offset from i
        // % 7 so the values are not all whole. Every 500th pad also starts a surface, which gives
        // the 40 surfaces checked below.
        const double x = i % 200 + 0.1 * (i % 7);
        text += "P " + point(x, i / 200) + " 0 P 0 0\n";
        if (i % 500 != 0) continue;
        // Islands of eleven straight edges and an arc.
        text += "S P 0\n";
        for (int island = 0; island < 60; ++island) {
            const auto corner = [&](int k) {
                // Twelve corners at 30 degree steps on a 0.3 mm circle. OC closes each island with
                // an arc about its centre back to corner 0.
                return point(x + 0.3 * std::cos(k * M_PI / 6), island + 0.3 * std::sin(k * M_PI / 6));
            };
            text += "OB " + corner(0) + " I\n";
            for (int k = 1; k < 12; ++k)
                text += "OS " + corner(k) + "\n";
            text += "OC " + corner(0) + " " + point(x, island) + " N\nOE\n";
        }
        text += "SE\n";
    }
    const odb::FeatureFile in_order = parse(text);
    ASSERT_GT(in_order.features.size() * sizeof(odb::Feature), std::size_t(1) << 20);
    ASSERT_GT(in_order.contours.segments.size() * sizeof(odb::ContourSegment), std::size_t(1) << 20);
    // The first surface drawn with the last one's outlines and the other way round.
    odb::FeatureFile out_of_order = in_order;
    std::vector<odb::Feature*> surfaces;
    for (odb::Feature& f : out_of_order.features)
        if (f.kind == odb::FeatureKind::Surface) surfaces.push_back(&f);
    ASSERT_EQ(surfaces.size(), 40u);
    // Swapping the outline references of the first and last surfaces makes the file draw its
    // outlines out of reading order.
    std::swap(surfaces.front()->ref, surfaces.back()->ref);

    // The cast gives both pointers the same const type, so the braced list can deduce one element
    // type.
    for (const odb::FeatureFile* file : {&in_order, static_cast<const odb::FeatureFile*>(&out_of_order)}) {
        ConversionContext context;
        odb::Diagnostics kept_findings, taken_findings;
        // The same file is converted twice with a shared context: once by pointer and once from a
        // moved copy. Shapes, bounds and findings must all match.
        const BoardLayer kept =
            convert_layer_features(context, matrix_layer("top", false), file, {}, kept_findings);
        odb::FeatureFile copy = *file;
        const BoardLayer taken =
            convert_layer_features(context, matrix_layer("top", false), std::move(copy), {}, taken_findings);
        EXPECT_TRUE(taken.shapes == kept.shapes);
        EXPECT_EQ(taken.bounds, kept.bounds);
        EXPECT_EQ(taken_findings, kept_findings);
    }
}

TEST(ConvertLayer, BarcodeWithoutUsableElementsKeepsItsShape) {
    // The two records differ in the element width field, 0 against 0.02, and in some flags. The
    // first is left with nothing usable to draw.
    const odb::FeatureFile file = parse("UNITS=INCH\nB 1 2 UPC39 standard P 0 E 0 0.3 Y n y Y B 'HELLO'\n"
                                        "B 1 2 UPC39 standard P 0 E 0.02 0.3 Y n n N B 'HELLO'\n");
    ASSERT_EQ(file.features.size(), 2u);
    ConversionContext context;
    odb::Diagnostics diagnostics;
    const BoardLayer layer =
        convert_layer_features(context, matrix_layer("doc", false), &file, {}, diagnostics);
    // The barcode shapes keep their file numbers. The one with nothing usable still has a shape,
    // only empty.
    ASSERT_GE(layer.shapes.size(), 2u);
    EXPECT_EQ(layer.shapes[0].feature, 0u);
    EXPECT_EQ(layer.shapes[0].kind, FeatureKind::Barcode);
    EXPECT_TRUE(layer.shapes[0].primitives.empty());
    EXPECT_EQ(layer.shapes[1].feature, 1u);
    EXPECT_FALSE(layer.shapes[1].primitives.empty());
}

TEST(ConvertLayer, NegativeLayerWithProfileIsAPlane) {
    const odb::FeatureFile file = parse("UNITS=MM\n$0 r100\nP 0 0 0 P 0 0\nP 1 0 0 N 0 0\n");
    const std::vector<Contour> profile{
        Contour{{-5'000'000, -5'000'000}, {5'000'000, -5'000'000}, {0, 5'000'000}}};
    ConversionContext context;
    odb::Diagnostics diagnostics;

    const BoardLayer plane =
        convert_layer_features(context, matrix_layer("gnd", true), &file, profile, diagnostics);
    EXPECT_TRUE(plane.negative);
    ASSERT_EQ(plane.shapes.size(), 3u);
    EXPECT_EQ(plane.shapes[0].kind, FeatureKind::PlaneFill);
    EXPECT_EQ(plane.shapes[0].feature, 4'294'967'295u);
    EXPECT_FALSE(plane.shapes[0].negative);
    EXPECT_EQ(plane.shapes[0].primitives, (std::vector<GeometryPrimitive>{Polygon{profile}}));
    EXPECT_TRUE(plane.shapes[1].negative);  // positive pad cuts a clearance
    EXPECT_FALSE(plane.shapes[2].negative); // negative pad puts copper back
    // The bounds are those of the profile, since both pads lie inside it.
    EXPECT_EQ(plane.bounds, (BoundingBox{-5'000'000, -5'000'000, 5'000'000, 5'000'000}));

    const BoardLayer loose =
        convert_layer_features(context, matrix_layer("gnd", true), &file, {}, diagnostics);
    EXPECT_FALSE(loose.negative);
    ASSERT_EQ(loose.shapes.size(), 2u);
    EXPECT_FALSE(loose.shapes[0].negative);
    EXPECT_TRUE(loose.shapes[1].negative);

    // Only negative layers become planes.
    const BoardLayer positive =
        convert_layer_features(context, matrix_layer("top", false), &file, profile, diagnostics);
    EXPECT_EQ(positive.shapes.size(), 2u);
    EXPECT_FALSE(positive.negative);
}

TEST(ConvertLayer, TextsReadTheLayerNameAndTheirPlacedPosition) {
    test::DesignBuilder b = test::minimal_design();
    auto design = odb::OdbDesign::open(b.build(), {});
    ASSERT_TRUE(design);
    // The minimal design provides a font and no symbols. The context must point at the opened
    // design.
    ConversionContext context = ConversionContext::for_design(*design);
    ASSERT_NE(context.font, nullptr);
    EXPECT_EQ(context.design, &*design);
    EXPECT_EQ(context.symbols.size(), 0u);
    // The stale name must be overwritten by the layer being converted, since the '$$LAYER' field
    // reads it.
    context.layer_name = "old";
    // The font has the one character A (one stroke); the field gives the layer's name.
    const odb::FeatureFile file = parse("UNITS=INCH\nT 1 2 standard P 0 0.1 0.1 1 '$$LAYER' 0\n");
    odb::Diagnostics diagnostics;
    const BoardLayer layer =
        convert_layer_features(context, matrix_layer("AAA", false), &file, {}, diagnostics);
    EXPECT_EQ(context.layer_name, "AAA");
    ASSERT_EQ(layer.shapes.size(), 1u);
    EXPECT_EQ(layer.shapes[0].kind, FeatureKind::Text);
    // '$$LAYER' expands to "AAA". Three characters of one stroke each give three primitives.
    EXPECT_EQ(layer.shapes[0].primitives.size(), 3u);
    // Placed at (1, 2) inch, in cells of 0.1 inch.
    ASSERT_FALSE(layer.bounds.is_empty());
    // The text is placed at (25,400,000, 50,800,000) nm with 2,540,000 nm cells: three cells wide
    // and one high, with 1,000,000 nm of slack on every side.
    EXPECT_GE(layer.bounds.min_x, 25'400'000 - 1'000'000);
    EXPECT_LE(layer.bounds.max_x, 25'400'000 + 3 * 2'540'000 + 1'000'000);
    EXPECT_GE(layer.bounds.min_y, 50'800'000 - 1'000'000);
    EXPECT_LE(layer.bounds.max_y, 50'800'000 + 2'540'000 + 1'000'000);
}

} // namespace
} // namespace tarvek::board
