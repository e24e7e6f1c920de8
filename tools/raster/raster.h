#pragma once
// A small CPU rasteriser for pictures of board geometry in tests and developer tools.
//
// An Image holds RGBA pixels and a view that maps board millimetres to pixels (+y up on the board,
// down in the picture). Contours are filled by the even-odd rule over all of them together, sampled at
// pixel centres, no anti-aliasing; a negative shape clears to the background colour. write_png stores
// the picture as an 8-bit RGBA PNG compressed with zlib.
//
//   Image img(800, 600, kBlack);
//   img.fit(layer.bounds, 10);                // or set_view(origin, px_per_mm)
//   for (auto& s : layer.shapes) img.draw_shape(s, kCopper);
//   img.write_png("out.png");

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "board/geometry.h"

namespace tarvek::raster {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Colour&) const = default;
};

// Largest side of an image; larger requests are cut to it.
inline constexpr std::uint32_t kMaxImageSide = 16384;

class Image {
public:
    // Sides are limited to 1 ... kMaxImageSide.
    Image(std::uint32_t width, std::uint32_t height, Colour background);

    // A picture of given pixels (RGBA8, rows top-down), e.g. read back from the GPU. Pixels that do not
    // fit the (limited) size are dropped; missing ones are transparent.
    static Image from_rgba(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    Colour background() const { return background_; }
    Colour pixel(std::uint32_t x, std::uint32_t y) const;
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

    // Board point (origin_x_mm, origin_y_mm) goes to the picture's lower left corner; px_per_mm > 0.
    void set_view(double origin_x_mm, double origin_y_mm, double px_per_mm);
    // The largest scale that shows the box (nm) with margin_px on every side, centred.
    void fit(const board::BoundingBox& box, double margin_px);
    // Board nanometres to picture pixels (fractional; pixel centres at .5).
    board::PointF to_pixel(double x_nm, double y_nm) const;
    double px_per_mm() const { return px_per_mm_; }

    // Even-odd fill of all contours together (board nm) in the colour (alpha blended over).
    void fill_contours(std::span<const board::Contour> contours, Colour colour);
    // The same area set back to the background colour.
    void clear_contours(std::span<const board::Contour> contours);
    // Even-odd fill of contours already in pixel coordinates; `clear` writes the background.
    void fill_pixel_contours(std::span<const std::vector<board::PointF>> contours, Colour colour, bool clear);

    // One primitive: a stroke as its capsule (smooth at this scale), a polygon even-odd.
    void fill_primitive(const board::GeometryPrimitive& primitive, Colour colour, bool clear = false);
    void fill_primitive(const board::PrimitiveView& primitive, Colour colour, bool clear = false);
    // Every primitive of a shape; a negative shape clears instead of filling.
    void draw_shape(const board::FeatureGeometry& shape, Colour colour);

    // The picture as PNG bytes (8-bit RGBA, zlib-compressed).
    std::vector<std::uint8_t> encode_png() const;
    // Writes the PNG through a temporary file in the same folder, then renames it.
    Result<void, std::string> write_png(const std::string& path) const;

private:
    void put(std::uint32_t x, std::uint32_t y, Colour c, bool clear);

    std::uint32_t width_ = 1, height_ = 1;
    Colour background_;
    std::vector<std::uint8_t> rgba_;
    double origin_x_mm_ = 0, origin_y_mm_ = 0, px_per_mm_ = 1;
};

} // namespace tarvek::raster
