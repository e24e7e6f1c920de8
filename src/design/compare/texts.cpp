/*
 * Formats the texts of the changes list and compares surface outlines. The point and box
 * formatters turn nanometre integers into millimetres with three decimals. contour_key hashes each
 * contour with a fresh SipHasher. contour_difference treats those keys as a multiset to return the
 * outlines found in only one of two lists.
 */
#include "design/compare/texts.h"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "design/compare/siphash.h"

namespace tarvek::design {

std::string format_quantity(double q) {
    // Thresholds are tried in ascending order: 0.004 gives "< 0.01", 3.456 gives "3.46" and 1234.4
    // gives "1234".
    if (q < 0.01) return "< 0.01";
    if (q < 10.0) return fmt::format("{:.2f}", q);
    if (q < 1000.0) return fmt::format("{:.1f}", q);
    return fmt::format("{:.0f}", q);
}

std::string_view feature_kind_text(std::uint8_t kind) {
    static constexpr std::array<std::string_view, 7> kNames = {"Line",    "Pad",     "Arc", "Text",
                                                               "Barcode", "Surface", "Fill"};
    return kind < kNames.size() ? kNames[kind] : std::string_view("?");
}

namespace {

// (a + b) / 2 truncated toward zero, without overflow, in millimetres.
double centre_mm(std::int64_t a, std::int64_t b) {
    // The sum is taken in 128 bits, so two coordinates near the int64 limits don't overflow.
    // Division truncates: -3 and 0 give -1 nm, -0.000001 mm.
    const board::Int128 sum = board::Int128(a) + board::Int128(b);
    return double(static_cast<std::int64_t>(sum / 2)) / 1e6;
}

} // namespace

std::string format_mm(std::uint8_t kind, const board::BoundingBox& box) {
    // An empty box (a shape without points) must not overflow: differences are taken as doubles.
    const double w = board::diff_f(box.max_x, box.min_x) / 1e6;
    const double h = board::diff_f(box.max_y, box.min_y) / 1e6;
    return fmt::format("{} {:.3f} \u00d7 {:.3f} mm at ({:.3f}, {:.3f})", feature_kind_text(kind), w, h,
                       centre_mm(box.min_x, box.max_x), centre_mm(box.min_y, box.max_y));
}

std::string format_point(std::int64_t x, std::int64_t y) {
    return fmt::format("({:.3f}, {:.3f})", double(x) / 1e6, double(y) / 1e6);
}

std::string join_names(const std::vector<std::string>& texts) {
    std::string out;
    const std::size_t n = texts.size() < 8 ? texts.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += texts[i];
    }
    if (texts.size() > 8) out += ", \u2026";
    return out;
}

std::uint64_t contour_key(const board::Contour& contour) {
    SipHasher h;
    // The point count goes in first, so contours differing only in length never share a stream.
    // Coordinates enter as their two's complement bits.
    h.write_u64(contour.size());
    for (const board::Point& p : contour) {
        h.write_i64(p.x);
        h.write_i64(p.y);
    }
    return h.finish();
}

std::optional<std::vector<board::Contour>> surface_contours(const board::FeatureGeometry& shape) {
    if (shape.kind != board::FeatureKind::Surface) return std::nullopt;
    std::size_t total = 0;
    // A first pass rejects the shape on any non-polygon primitive before anything is copied, and
    // counts contours for a single reservation.
    for (const board::PrimitiveView& p : shape.primitives) {
        const auto* poly = std::get_if<board::PolygonView>(&p);
        if (!poly) return std::nullopt;
        total += poly->contours.size();
    }
    std::vector<board::Contour> out;
    out.reserve(total);
    // The first pass confirmed that every primitive is a PolygonView, so std::get finds one here.
    for (const board::PrimitiveView& p : shape.primitives)
        for (board::ContourView c : std::get<board::PolygonView>(p).contours)
            out.emplace_back(c.begin(), c.end());
    return out;
}

std::vector<board::Contour> contour_difference(const std::vector<board::Contour>& a,
                                               const std::vector<board::Contour>& b) {
    std::vector<std::uint64_t> ka(a.size()), kb(b.size());
    std::unordered_map<std::uint64_t, std::int64_t> count;
    count.reserve(a.size() + b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ++count[ka[i] = contour_key(a[i])];
    for (std::size_t i = 0; i < b.size(); ++i)
        --count[kb[i] = contour_key(b[i])];
    std::vector<board::Contour> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t& c = count[ka[i]];
        if (c > 0) {
            out.push_back(a[i]);
            --c;
        }
    }
    // A negative count is B's surplus of that key; each emitted B contour raises it back toward
    // zero.
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::int64_t& c = count[kb[i]];
        if (c < 0) {
            out.push_back(b[i]);
            ++c;
        }
    }
    return out;
}

} // namespace tarvek::design
