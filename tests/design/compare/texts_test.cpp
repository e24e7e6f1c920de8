/*
 * Tests SipHasher against fixed hash values and the helpers of texts.h: quantity, millimetre and
 * point formatting, name joining, contour keys, collecting a surface's contours, and the
 * difference of two contour lists. Several cases check how borders and rounding are handled, for
 * example where the number of decimals switches.
 */
#include "design/compare/texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/compare/siphash.h"

namespace tarvek::design {
namespace {

using board::BoundingBox;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

TEST(SipHash, ReferenceVectors) {
    std::vector<unsigned char> msg(15);
    for (int i = 0; i < 15; ++i)
        msg[i] = static_cast<unsigned char>(i);
    // The published 2-4 vector (key 00..0f, message 00..0e) checks the rounds and the last block.
    SipHasher ref(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4);
    ref.write(msg.data(), msg.size());
    EXPECT_EQ(ref.finish(), 0xa129ca6149be45e5ull);
    // 1-3 with the zero key, as other SipHash-1-3 implementations give it.
    SipHasher h;
    h.write(msg.data(), msg.size());
    EXPECT_EQ(h.finish(), 0xf30eb725bb91c9eaull);
    // The same bytes fed in uneven pieces give the same result.
    SipHasher pieces;
    pieces.write(msg.data(), 3);
    pieces.write(msg.data() + 3, 9);
    pieces.write(msg.data() + 12, 3);
    EXPECT_EQ(pieces.finish(), 0xf30eb725bb91c9eaull);
    SipHasher zero;
    zero.write_u64(0);
    EXPECT_EQ(zero.finish(), 0xbd60acb658c79e45ull);
}

TEST(CompareTexts, FormatQuantity) {
    const struct {
        double q;
        const char* text;
    } cases[] = {
        {0.009, "< 0.01"}, {-5.0, "< 0.01"}, {0.01, "0.01"},     {3.14159, "3.14"}, {9.999, "10.00"},
        {10.0, "10.0"},    {12.34, "12.3"},  {999.96, "1000.0"}, {1000.0, "1000"},  {1234.6, "1235"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_quantity(c.q), c.text) << c.q;
}

TEST(CompareTexts, FormatMmAndPoint) {
    // The first argument names the kind (0 Line, 1 Pad, 5 Surface, 6 Fill here). The size and
    // centre come from the box, e.g. 11.25 to 12.75 mm gives 1.500 wide at 12.000.
    EXPECT_EQ(format_mm(1, BoundingBox{-500'000, -400'000, 500'000, 400'000}),
              "Pad 1.000 \u00d7 0.800 mm at (0.000, 0.000)");
    EXPECT_EQ(format_mm(1, BoundingBox{11'250'000, -3'650'000, 12'750'000, -2'850'000}),
              "Pad 1.500 \u00d7 0.800 mm at (12.000, -3.250)");
    // Centres truncate toward zero: 1.5 nm gives 1 nm, -1.5 nm gives -1 nm.
    EXPECT_EQ(format_mm(5, BoundingBox{1, 1, 2, 2}), "Surface 0.000 \u00d7 0.000 mm at (0.000, 0.000)");
    EXPECT_EQ(format_mm(6, BoundingBox{1'000'001, 1'000'001, 1'000'002, 1'000'002}),
              "Fill 0.000 \u00d7 0.000 mm at (1.000, 1.000)");
    // A centre sum beyond 64 bits does not wrap.
    EXPECT_TRUE(format_mm(0, BoundingBox{board::kI64Max - 2'000'000, 0, board::kI64Max, 0})
                    .starts_with("Line 2.000 \u00d7 0.000 mm at (9223372036853.7"));
    // A shape without points has the empty box; its text must not overflow.
    EXPECT_FALSE(format_mm(3, BoundingBox::empty()).empty());
    EXPECT_EQ(format_point(1'500'000, -250'000), "(1.500, -0.250)");
    EXPECT_EQ(feature_kind_text(4), "Barcode");
}

TEST(CompareTexts, JoinNames) {
    // Up to eight names are joined with ", "; from a ninth on, an ellipsis replaces the rest.
    EXPECT_EQ(join_names({}), "");
    EXPECT_EQ(join_names({"R1"}), "R1");
    std::vector<std::string> eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(join_names(eight), "a, b, c, d, e, f, g, h");
    eight.push_back("i");
    EXPECT_EQ(join_names(eight), "a, b, c, d, e, f, g, h, \u2026");
}

Contour square(std::int64_t x, std::int64_t y, std::int64_t s) {
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
}

TEST(CompareTexts, ContourKey) {
    const Contour c = square(0, 0, 10);
    EXPECT_EQ(contour_key(c), 0x81aca77dee59033full);
    const Contour rotated = {{10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const Contour reversed = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // The starting corner and the direction of travel both change the key, so it hashes the points
    // in their order.
    EXPECT_NE(contour_key(c), contour_key(rotated));
    EXPECT_NE(contour_key(c), contour_key(reversed));
    EXPECT_EQ(contour_key(c), contour_key(square(0, 0, 10)));
}

TEST(CompareTexts, SurfaceContours) {
    OwnedShape pad;
    pad.kind = FeatureKind::Pad;
    pad.primitives.push_back(Polygon{{square(0, 0, 5)}});
    // A pad's polygon gives nothing, as does a surface holding a stroke. A pure surface gives the
    // contours of all its polygons in order, and an empty one gives an empty list rather than
    // nothing.
    EXPECT_FALSE(surface_contours(pad));

    OwnedShape mixed;
    mixed.kind = FeatureKind::Surface;
    mixed.primitives.push_back(Polygon{{square(0, 0, 5)}});
    mixed.primitives.push_back(Stroke{1, 0, 0, 1, 1});
    EXPECT_FALSE(surface_contours(mixed));

    OwnedShape surface;
    surface.kind = FeatureKind::Surface;
    surface.primitives.push_back(Polygon{{square(0, 0, 5), square(1, 1, 1)}});
    surface.primitives.push_back(Polygon{{square(9, 9, 5), square(10, 10, 1)}});
    auto got = surface_contours(surface);
    ASSERT_TRUE(got);
    const std::vector<Contour> want = {square(0, 0, 5), square(1, 1, 1), square(9, 9, 5), square(10, 10, 1)};
    EXPECT_EQ(*got, want);

    OwnedShape empty_surface;
    empty_surface.kind = FeatureKind::Surface;
    ASSERT_TRUE(surface_contours(empty_surface));
    EXPECT_TRUE(surface_contours(empty_surface)->empty());
}

TEST(CompareTexts, ContourDifference) {
    const Contour c1 = square(0, 0, 1), c2 = square(5, 5, 1), c3 = square(9, 9, 1);
    const std::vector<Contour> want = {c1, c2, c3};
    // Contours are matched one to one with their counts, and what is left of a comes before what
    // is left of b; c2 twice against once leaves one c2.
    EXPECT_EQ(contour_difference({c1, c2, c2}, {c2, c3}), want);
    EXPECT_TRUE(contour_difference({c1, c2, c3}, {c3, c1, c2}).empty());
    EXPECT_TRUE(contour_difference({}, {}).empty());
    const std::vector<Contour> only_b = {c3, c3};
    EXPECT_EQ(contour_difference({}, {c3, c3}), only_b);
    // The same square from another corner is another contour.
    const Contour c1_other = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const std::vector<Contour> both = {c1, c1_other};
    EXPECT_EQ(contour_difference({c1}, {c1_other}), both);
}

} // namespace
} // namespace tarvek::design
