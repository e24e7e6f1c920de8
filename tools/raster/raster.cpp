/*
 * Keeps an RGBA buffer whose sides are clamped to [1, kMaxImageSide] and filled with a background
 * colour, plus a view (origin in mm and pixels per mm) that maps board coordinates in nm to pixels
 * with y flipped. Contours, polygons and strokes are converted to pixel-space contours and passed
 * to one even-odd scanline filler, which either blends a colour in or writes the background back.
 * from_rgba copies a raw buffer in, and write_png encodes the buffer and writes it atomically.
 */
#include "raster/raster.h"

#include <algorithm>
#include <cmath>

#include "base/file.h"
#include "base/png.h"
#include "board/numeric.h"

namespace tarvek::raster {

using board::PointF;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Row or column index of a pixel coordinate, limited to [lo, hi].
std::int64_t clamp_index(double v, std::int64_t lo, std::int64_t hi) {
    // Ceiling of v, so callers passing y - 0.5 get the first row whose centre row + 0.5 is at or
    // past y.
    return std::clamp<std::int64_t>(board::ceil_i64(v), lo, hi);
}

// Horizontal edges are never stored, so y1 - y0 is never zero when a crossing is interpolated.
struct Edge {
    double x0, y0, x1, y1; // y0 < y1
};

} // namespace

// Clamping keeps the buffer non-empty: a requested width of 0 becomes 1.
Image::Image(std::uint32_t width, std::uint32_t height, Colour background)
    : width_(std::clamp<std::uint32_t>(width, 1, kMaxImageSide)),
      height_(std::clamp<std::uint32_t>(height, 1, kMaxImageSide)), background_(background) {
    rgba_.resize(std::size_t{width_} * height_ * 4);
    for (std::size_t i = 0; i < rgba_.size(); i += 4) {
        rgba_[i] = background.r;
        rgba_[i + 1] = background.g;
        rgba_[i + 2] = background.b;
        rgba_[i + 3] = background.a;
    }
}

Colour Image::pixel(std::uint32_t x, std::uint32_t y) const {
    // Reads outside the image return the background instead of failing.
    if (x >= width_ || y >= height_) return background_;
    const std::size_t i = (std::size_t{y} * width_ + x) * 4;
    return {rgba_[i], rgba_[i + 1], rgba_[i + 2], rgba_[i + 3]};
}

void Image::set_view(double origin_x_mm, double origin_y_mm, double px_per_mm) {
    origin_x_mm_ = origin_x_mm;
    origin_y_mm_ = origin_y_mm;
    // A zero, negative, NaN or infinite scale falls back to 1 pixel per mm.
    px_per_mm_ = px_per_mm > 0 && std::isfinite(px_per_mm) ? px_per_mm : 1.0;
}

void Image::fit(const board::BoundingBox& box, double margin_px) {
    if (box.is_empty()) {
        set_view(0, 0, 1);
        return;
    }
    const double w_mm = board::diff_f(box.max_x, box.min_x) / 1e6;
    const double h_mm = board::diff_f(box.max_y, box.min_y) / 1e6;
    const double room_x = std::max(width_ - 2 * margin_px, 1.0),
                 room_y = std::max(height_ - 2 * margin_px, 1.0);
    // The smaller of the two axis scales is used so the whole box fits inside the margins. An axis
    // with zero extent is left out. Example: a 400×300 image, margin 10 and a 100×50 mm box give
    // rooms 380 and 280 and s = min(3.8, 5.6) = 3.8.
    double s = std::min(w_mm > 0 ? room_x / w_mm : 1e300, h_mm > 0 ? room_y / h_mm : 1e300);
    // This catches a box that is a single point (both extents zero) and NaN.
    if (!(s < 1e300)) s = 1.0;
    const double cx = (static_cast<double>(box.min_x) + static_cast<double>(box.max_x)) / 2e6;
    const double cy = (static_cast<double>(box.min_y) + static_cast<double>(box.max_y)) / 2e6;
    // The origin is chosen so that the box centre lands on the image centre.
    set_view(cx - width_ / 2.0 / s, cy - height_ / 2.0 / s, s);
}

PointF Image::to_pixel(double x_nm, double y_nm) const {
    // Board y grows upward but rows grow downward, so y is measured down from the image height.
    return {(x_nm / 1e6 - origin_x_mm_) * px_per_mm_, height_ - (y_nm / 1e6 - origin_y_mm_) * px_per_mm_};
}

void Image::put(std::uint32_t x, std::uint32_t y, Colour c, bool clear) {
    // There is no bounds check here, so callers must pass x < width_ and y < height_.
    std::uint8_t* p = &rgba_[(std::size_t{y} * width_ + x) * 4];
    if (clear) c = background_;
    if (clear || c.a == 255) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
        return;
    }
    // Source-over blend with rounding. Example: red 255 at a = 128 over a channel of 0 gives
    // (255·128 + 127) / 255 = 128. Alpha builds up as a + dst·(1 − a).
    const unsigned a = c.a, na = 255 - a;
    p[0] = static_cast<std::uint8_t>((c.r * a + p[0] * na + 127) / 255);
    p[1] = static_cast<std::uint8_t>((c.g * a + p[1] * na + 127) / 255);
    p[2] = static_cast<std::uint8_t>((c.b * a + p[2] * na + 127) / 255);
    p[3] = static_cast<std::uint8_t>(std::min(255u, p[3] + (a * (255 - p[3]) + 127) / 255));
}

void Image::fill_pixel_contours(std::span<const std::vector<PointF>> contours, Colour colour, bool clear) {
    // Edge table by first row; the active edges of a row give its crossings at the pixel centre line.
    const std::int64_t rows = height_, cols = width_;
    std::vector<Edge> edges;
    for (const auto& c : contours) {
        for (std::size_t i = 0; i < c.size(); ++i) {
            // The modulo closes each contour by joining its last point back to its first.
            PointF a = c[i], b = c[(i + 1) % c.size()];
            if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)))
                continue;
            // Horizontal edges never cross a row's centre line, so they are dropped.
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            edges.push_back({a.x, a.y, b.x, b.y});
        }
    }
    if (edges.empty()) return;
    // Rows whose centre y + 0.5 lies in [y0, y1).
    const auto first_row = [&](const Edge& e) { return clamp_index(e.y0 - 0.5, 0, rows); };
    const auto end_row = [&](const Edge& e) { return clamp_index(e.y1 - 0.5, 0, rows); };
    // first_row rises with y0, so after this sort the edges that start by any row form a prefix,
    // and `next` walks that prefix once.
    std::sort(edges.begin(), edges.end(), [&](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<std::size_t> active;
    std::vector<double> xs;
    std::size_t next = 0;
    // Start at the first row an edge reaches, so a small shape costs its own rows only.
    for (std::int64_t row = first_row(edges.front()); row < rows; ++row) {
        while (next < edges.size() && first_row(edges[next]) <= row) {
            // An edge that ends before reaching any row centre never becomes active.
            if (end_row(edges[next]) > row) active.push_back(next);
            ++next;
        }
        // Stops early once nothing is active and no edge is still waiting to start.
        if (active.empty() && next == edges.size()) break;
        const double yc = row + 0.5;
        xs.clear();
        std::size_t kept = 0;
        for (std::size_t k : active) {
            const Edge& e = edges[k];
            // Compacts the active list in place, dropping edges that have ended.
            if (end_row(e) <= row) continue;
            active[kept++] = k;
            xs.push_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0));
        }
        active.resize(kept);
        std::sort(xs.begin(), xs.end());
        // Sorted crossings are taken in pairs, which is the even-odd rule; an unpaired last
        // crossing fills nothing. The same centre rule applies on x: pixels with x + 0.5 in [xa,
        // xb) are filled.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            const std::int64_t x0 = clamp_index(xs[i] - 0.5, 0, cols),
                               x1 = clamp_index(xs[i + 1] - 0.5, 0, cols);
            for (std::int64_t x = x0; x < x1; ++x)
                put(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row), colour, clear);
        }
    }
}

void Image::fill_contours(std::span<const board::Contour> contours, Colour colour) {
    std::vector<std::vector<PointF>> px;
    px.reserve(contours.size());
    for (const auto& c : contours) {
        auto& out = px.emplace_back();
        out.reserve(c.size());
        for (const board::Point& p : c)
            out.push_back(to_pixel(static_cast<double>(p.x), static_cast<double>(p.y)));
    }
    fill_pixel_contours(px, colour, false);
}

void Image::clear_contours(std::span<const board::Contour> contours) {
    std::vector<std::vector<PointF>> px;
    for (const auto& c : contours) {
        auto& out = px.emplace_back();
        for (const board::Point& p : c)
            out.push_back(to_pixel(static_cast<double>(p.x), static_cast<double>(p.y)));
    }
    // Passing clear writes the exact background colour, with no blending.
    fill_pixel_contours(px, background_, true);
}

void Image::fill_primitive(const board::GeometryPrimitive& primitive, Colour colour, bool clear) {
    fill_primitive(board::view_of(primitive), colour, clear);
}

void Image::fill_primitive(const board::PrimitiveView& primitive, Colour colour, bool clear) {
    if (const auto* poly = std::get_if<board::PolygonView>(&primitive)) {
        // All contours of one polygon go into a single fill, so hole contours cancel by even-odd.
        std::vector<std::vector<PointF>> px;
        for (board::ContourView c : poly->contours) {
            auto& out = px.emplace_back();
            for (const board::Point& p : c)
                out.push_back(to_pixel(static_cast<double>(p.x), static_cast<double>(p.y)));
        }
        fill_pixel_contours(px, colour, clear);
        return;
    }
    const auto& s = std::get<board::Stroke>(primitive);
    if (s.half_width < 0) return;
    const PointF a = to_pixel(static_cast<double>(s.x1), static_cast<double>(s.y1));
    const PointF b = to_pixel(static_cast<double>(s.x2), static_cast<double>(s.y2));
    const double r = static_cast<double>(s.half_width) / 1e6 * px_per_mm_;
    // Enough points that the capsule looks round at this scale.
    const int k = static_cast<int>(std::clamp<std::int64_t>(board::ceil_i64(r * 1.5), 8, 256));
    // A zero-length stroke keeps theta at 0 and comes out as a full circle.
    const double theta = (a.x == b.x && a.y == b.y) ? 0.0 : std::atan2(b.y - a.y, b.x - a.x);
    std::vector<std::vector<PointF>> px(1);
    auto& c = px[0];
    // Half-circle around a from theta + 90° to theta + 270°, then around b from theta − 90° to
    // theta + 90°. The filler's wraparound edge closes these into one capsule.
    for (int i = 0; i <= k; ++i) {
        const double t = theta + kPi / 2 + kPi * i / k;
        c.push_back({a.x + r * std::cos(t), a.y + r * std::sin(t)});
    }
    for (int i = 0; i <= k; ++i) {
        const double t = theta - kPi / 2 + kPi * i / k;
        c.push_back({b.x + r * std::cos(t), b.y + r * std::sin(t)});
    }
    fill_pixel_contours(px, colour, clear);
}

void Image::draw_shape(const board::FeatureGeometry& shape, Colour colour) {
    // Negative shapes clear their area back to the background instead of painting it.
    for (const auto& p : shape.primitives)
        fill_primitive(p, colour, shape.negative);
}

Image Image::from_rgba(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
    Image img(width, height, Colour{0, 0, 0, 0});
    const std::size_t src_row = std::size_t{width} * 4, dst_row = std::size_t{img.width_} * 4;
    const std::size_t n = std::min(src_row, dst_row);
    // Only rows fully present in rgba are copied, so a short buffer leaves the remaining rows
    // transparent black. When width was clamped, each row is cut to the destination width. A width
    // of 0 makes n zero and copies nothing.
    for (std::uint32_t y = 0; y < img.height_ && n != 0 && (std::size_t{y} + 1) * src_row <= rgba.size(); ++y)
        std::copy_n(rgba.begin() + std::ptrdiff_t(y * src_row), n,
                    img.rgba_.begin() + std::ptrdiff_t(y * dst_row));
    return img;
}

std::vector<std::uint8_t> Image::encode_png() const {
    return tarvek::encode_png(width_, height_, rgba_, PngFilter::None);
}

Result<void, std::string> Image::write_png(const std::string& path) const {
    const std::vector<std::uint8_t> png = encode_png();
    // An empty encoding is reported as a failure rather than written.
    if (png.empty()) return err(std::string("cannot compress the picture"));
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (auto w = write_file_atomically(path, bytes); !w) return err(path + ": " + w.error());
    return {};
}

} // namespace tarvek::raster
