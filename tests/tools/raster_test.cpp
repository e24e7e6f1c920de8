/*
 * Tests raster::Image, the software rasteriser: even-odd filling and clearing of contours, strokes
 * and negative shapes, fitting a box into the view, PNG encoding checked chunk by chunk with zlib,
 * writing PNG files, building images from RGBA bytes, and bounding oversized or broken input. Most
 * tests call set_view(0, 0, 1) and then read pixels through at_mm, which relies on one pixel per
 * board millimetre with the board origin at the lower left. Contours are built in millimetres and
 * converted to the nanometres the board types use.
 */
#include "raster/raster.h"

#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/test_support.h"

namespace tarvek::raster {
namespace {

using board::Contour;

// Both colours are opaque and distinct, so an exact EXPECT_EQ on a pixel tells copper from
// background.
constexpr Colour kBack{0, 0, 0, 255};
constexpr Colour kCopper{200, 120, 40, 255};

// A square of board millimetres as a contour in nanometres.
Contour square_mm(double x0, double y0, double x1, double y1) {
    // Truncates toward zero, so 3 mm becomes 3,000,000 nm; the four corners run (x0,y0), (x1,y0),
    // (x1,y1), (x0,y1).
    const auto nm = [](double v) { return static_cast<std::int64_t>(v * 1e6); };
    return {{nm(x0), nm(y0)}, {nm(x1), nm(y0)}, {nm(x1), nm(y1)}, {nm(x0), nm(y1)}};
}

// The pixel whose centre shows board point (x, y) mm at 1 px/mm with the origin at the lower left.
Colour at_mm(const Image& img, double x, double y) {
    // Truncation picks the pixel containing the point, and the row is flipped: on a 10-pixel-high
    // image, y = 1.5 gives row 8 (10 − 1.5 = 8.5) and y = 5.5 gives row 4. Callers pass
    // half-millimetre points so the point is a pixel centre and never lands on the edge row index
    // equal to the height.
    return img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(img.height() - y));
}

// PNG stores chunk lengths, CRCs and the IHDR sizes big-endian; bytes 00 00 00 0D read as 13.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(Raster, EvenOddFillAndClear) {
    Image img(10, 10, kBack);
    img.set_view(0, 0, 1);
    // The inner square lies inside the outer one, so under even-odd its points are crossed twice
    // and stay unfilled, leaving a ring.
    const std::vector<Contour> ring = {square_mm(0, 0, 10, 10), square_mm(3, 3, 7, 7)};
    img.fill_contours(ring, kCopper);
    EXPECT_EQ(at_mm(img, 1.5, 1.5), kCopper);
    EXPECT_EQ(at_mm(img, 5.5, 5.5), kBack); // the hole
    EXPECT_EQ(at_mm(img, 8.5, 5.5), kCopper);
    // y up on the board is up in the picture: the lower left board corner is the last row.
    img.clear_contours(std::vector<Contour>{square_mm(0, 0, 2, 2)});
    // pixel(0, 9) is the bottom-left pixel, board (0..1, 0..1) mm, inside the cleared 2 × 2 mm
    // corner; pixel(0, 0) is the top row, board y 9..10 mm, still copper.
    EXPECT_EQ(img.pixel(0, 9), kBack);
    EXPECT_EQ(img.pixel(0, 0), kCopper);
    // Two identical contours cover nothing.
    Image twice(10, 10, kBack);
    twice.set_view(0, 0, 1);
    // Even-odd counts crossings over all contours of one call, so two copies of the same square
    // cancel instead of uniting.
    twice.fill_contours(std::vector<Contour>{square_mm(1, 1, 9, 9), square_mm(1, 1, 9, 9)}, kCopper);
    EXPECT_EQ(at_mm(twice, 5.5, 5.5), kBack);
}

TEST(Raster, StrokesAndNegativeShapes) {
    Image img(20, 20, kBack);
    img.set_view(0, 0, 1);
    board::OwnedShape disc;
    disc.primitives.push_back(board::Stroke{5000000, 10000000, 10000000, 10000000, 10000000});
    img.draw_shape(disc, kCopper);
    EXPECT_EQ(at_mm(img, 10.5, 10.5), kCopper);
    EXPECT_EQ(at_mm(img, 14.5, 10.5), kCopper);
    // (14.5, 10.5) is copper but the diagonal (14.5, 14.5) is not, so the stroke covers a round
    // area rather than a square.
    EXPECT_EQ(at_mm(img, 14.5, 14.5), kBack); // outside the radius
    board::OwnedShape hole;
    hole.negative = true;
    hole.primitives.push_back(board::Polygon{{square_mm(9, 9, 12, 12)}});
    // A negative shape takes coverage away even though it is drawn with kCopper: inside the 9..12
    // mm square goes back to background, while (7.5, 10.5) outside it keeps the stroke.
    img.draw_shape(hole, kCopper);
    EXPECT_EQ(at_mm(img, 10.5, 10.5), kBack);
    EXPECT_EQ(at_mm(img, 7.5, 10.5), kCopper);
}

TEST(Raster, FitCentresTheBox) {
    Image img(200, 100, kBack);
    board::BoundingBox box;
    box.add_point(0, 0);
    box.add_point(10000000, 10000000); // 10 x 10 mm
    // With a 10-pixel margin on each side the height limits the scale: (100 − 20) / 10 mm = 8
    // px/mm, while the width would allow 18; the box centre (5, 5) mm then lands on the image
    // centre (100, 50).
    img.fit(box, 10);
    EXPECT_DOUBLE_EQ(img.px_per_mm(), 8); // (100 - 20) / 10
    const board::PointF c = img.to_pixel(5e6, 5e6);
    EXPECT_DOUBLE_EQ(c.x, 100);
    EXPECT_DOUBLE_EQ(c.y, 50);
}

TEST(Raster, PngChunksAndPixels) {
    Image img(3, 2, {1, 2, 3, 255});
    img.set_view(0, 0, 1);
    img.fill_contours(std::vector<Contour>{square_mm(0, 0, 1, 1)}, {9, 8, 7, 255});
    const std::vector<std::uint8_t> png = img.encode_png();
    // The least a valid file holds: the 8-byte signature, IHDR (12 + 13 bytes) and at least 12
    // bytes each for IDAT and IEND.
    ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    std::size_t at = 8;
    std::vector<std::uint8_t> idat;
    std::vector<std::string> types;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of
    // 12 + len.
    while (at + 12 <= png.size()) {
        const std::uint32_t len = be32(&png[at]);
        ASSERT_LE(at + 12 + len, png.size());
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        types.push_back(type);
        // The CRC covers the type and the data, len + 4 bytes from at + 4.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), &png[at + 4], len + 4);
        EXPECT_EQ(be32(&png[at + 8 + len]), crc) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(&png[at + 8]), 3u);
            EXPECT_EQ(be32(&png[at + 12]), 2u);
            EXPECT_EQ(png[at + 16], 8); // bit depth
            EXPECT_EQ(png[at + 17], 6); // RGBA
        }
        // Image data may span several IDAT chunks; they are joined before inflating.
        if (type == "IDAT") idat.insert(idat.end(), &png[at + 8], &png[at + 8 + len]);
        at += 12 + len;
    }
    // Ending exactly at the file's end shows no bytes trail the last chunk.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Each row is one filter byte plus 3 pixels × 4 bytes = 13 bytes, so two rows inflate to 26.
    std::vector<std::uint8_t> raw(2 * (1 + 3 * 4));
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    // Row 1 (the bottom) starts with its filter byte, then the filled pixel at board (0.5, 0.5).
    EXPECT_EQ(raw[13], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(raw.begin() + 14, raw.begin() + 18)),
              (std::vector<std::uint8_t>{9, 8, 7, 255}));
    // The top row's first pixel is outside the filled square and keeps the colour the image was
    // made with.
    EXPECT_EQ((std::vector<std::uint8_t>(raw.begin() + 1, raw.begin() + 5)),
              (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(Raster, WritePngReplacesTheFileOrSaysWhy) {
    test::ScratchDir dir;
    Image img(4, 4, kCopper);
    const std::string path = (dir.path() / "a.png").string();
    // The file must hold exactly the bytes encode_png gives, and no path + ".tmp" file may remain.
    ASSERT_TRUE(img.write_png(path).ok());
    const std::string bytes = test::read_file(path);
    const std::vector<std::uint8_t> png = img.encode_png();
    EXPECT_EQ(bytes, std::string(png.begin(), png.end()));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const auto bad = img.write_png((dir.path() / "missing" / "b.png").string());
    ASSERT_FALSE(bad.ok());
    // Writing into a folder that does not exist fails with an error that names the path.
    EXPECT_NE(bad.error().find("missing"), std::string::npos);
}

TEST(Raster, FromRgbaKeepsRowsAndBoundsShortInput) {
    const std::vector<std::uint8_t> px = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // 24 bytes are 3 × 2 pixels, row by row, so pixel(2, 1) is bytes 20..23.
    const Image img = Image::from_rgba(3, 2, px);
    EXPECT_EQ(img.rgba(), px);
    EXPECT_EQ(img.pixel(2, 1), (Colour{21, 22, 23, 24}));
    // Too few bytes: the rows that are there, the rest transparent; a zero width gives one clear pixel.
    const Image short_rows = Image::from_rgba(3, 2, std::vector<std::uint8_t>(px.begin(), px.begin() + 14));
    // With 14 bytes the first row's 12 are complete, so pixel(2, 0) is bytes 8..11; pixel(0, 1)
    // would need bytes 12..15 and is transparent.
    EXPECT_EQ(short_rows.pixel(2, 0), (Colour{9, 10, 11, 12}));
    EXPECT_EQ(short_rows.pixel(0, 1), (Colour{0, 0, 0, 0}));
    const Image empty = Image::from_rgba(0, 5, {});
    EXPECT_EQ(empty.width(), 1u);
    EXPECT_EQ(empty.pixel(0, 4), (Colour{0, 0, 0, 0}));
}

TEST(Raster, HugeAndBrokenInputStayBounded) {
    // The width is clamped to kMaxImageSide and a zero height raised to 1.
    Image img(1u << 30, 0, kBack);
    EXPECT_EQ(img.width(), kMaxImageSide);
    EXPECT_EQ(img.height(), 1u);
    Image small(8, 8, kBack);
    small.set_view(0, 0, 1);
    // Corner values at the ends of the int64 range; the fill must return without overflowing.
    const std::vector<Contour> far = {{{board::kI64Min, board::kI64Min},
                                       {board::kI64Max, board::kI64Min},
                                       {board::kI64Max, board::kI64Max}}};
    small.fill_contours(far, kCopper); // must not overflow or hang
    // A negative scale ends with px_per_mm at 1.
    small.set_view(0, 0, -1);
    EXPECT_DOUBLE_EQ(small.px_per_mm(), 1);
}

} // namespace
} // namespace tarvek::raster
