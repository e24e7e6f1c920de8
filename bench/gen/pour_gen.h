#pragma once
// Synthetic copper pours for the fill triangulation: a board-sized island with rounded corners and
// rows of round clearance holes (arcs as short segments), written two ways with the same area:
//   clean    the island and every hole as contours of their own;
//   slit     one "fractured" outline: each row of holes hangs on the island's left edge by zero-width
//            slits running from hole to hole (points on the slits visited twice), as CAD tools
//            export zone fills.
// Header-only so that tests and benchmarks share it without a library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "board/geometry.h"

namespace tarvek::bench {

struct PourSpec {
    std::size_t points = 61'000; // about this many points in all
    std::size_t holes = 1'000;   // clearance holes
    double width_mm = 120.0;     // island size
    double height_mm = 90.0;     //
    std::int64_t x_mm = 0;       // island's lower left corner
    std::int64_t y_mm = 0;       //
    std::uint64_t seed = 1;      // radii and spacing jitter
};

struct Pour {
    std::vector<board::Contour> clean; // island (counter-clockwise), then the holes (clockwise)
    std::vector<board::Contour> slit;  // one contour
    double area_nm2 = 0.0;             // exact area of the integer contours (island minus holes)
    std::size_t points() const {
        std::size_t n = 0;
        for (const board::Contour& c : slit)
            n += c.size();
        return n;
    }
};

namespace pour_detail {

inline double shoelace(const board::Contour& c) {
    long double a = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const board::Point& p = c[i];
        const board::Point& q = c[(i + 1) % c.size()];
        a += (long double)p.x * q.y - (long double)p.y * q.x;
    }
    return static_cast<double>(a / 2);
}

struct Random {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * double(next() >> 11) / double(1ull << 53);
    }
};

// A circle of k points (k even), clockwise from its leftmost point: first the upper half down to the
// rightmost point (index k / 2), then the lower half.
inline board::Contour circle_cw(std::int64_t cx, std::int64_t cy, std::int64_t r, std::size_t k) {
    board::Contour c;
    c.reserve(k);
    const double pi = 3.14159265358979323846;
    for (std::size_t j = 0; j < k; ++j) {
        const double t = pi - 2 * pi * double(j) / double(k); // pi down to -pi
        std::int64_t x = cx + std::llround(r * std::cos(t));
        std::int64_t y = cy + std::llround(r * std::sin(t));
        if (j == 0) x = cx - r, y = cy;     // exact leftmost point on the row's line
        if (2 * j == k) x = cx + r, y = cy; // exact rightmost point
        c.push_back(board::Point{x, y});
    }
    return c;
}

} // namespace pour_detail

inline Pour generate_pour(const PourSpec& spec) {
    using board::Contour;
    using board::Point;
    constexpr std::int64_t kMm = 1'000'000;
    pour_detail::Random rnd{spec.seed * 0x9E3779B97F4A7C15ull + 1};
    const std::int64_t x0 = spec.x_mm * kMm, y0 = spec.y_mm * kMm;
    const auto w = std::int64_t(spec.width_mm * kMm), h = std::int64_t(spec.height_mm * kMm);
    const std::size_t holes = std::max<std::size_t>(spec.holes, 1);
    // Rows and columns in the island's proportions.
    auto cols =
        std::size_t(std::max(1.0, std::round(std::sqrt(double(holes) * spec.width_mm / spec.height_mm))));
    auto rows = (holes + cols - 1) / cols;
    // Holes stay clear of the rounded corners: rows between the corners' heights.
    const std::int64_t r_c = std::min(w, h) / 10;
    const std::int64_t pitch_x = w / std::int64_t(cols + 1), pitch_y = (h - 2 * r_c) / std::int64_t(rows + 1);
    const std::int64_t r_max = std::min(pitch_x, pitch_y) * 2 / 5;
    // Points: each hole k (even), the island's four rounded corners the rest (at least 8 each).
    const std::size_t corner_points = std::max<std::size_t>(8, spec.points / (holes + 4) / 4 + 1);
    std::size_t k = (spec.points > 4 * corner_points ? spec.points - 4 * corner_points : 0) / holes;
    k = std::max<std::size_t>(8, k & ~std::size_t{1});

    // The island: counter-clockwise, corners of radius r_c as arcs; the left edge runs downwards
    // from (x0, y0 + h - r_c) to (x0, y0 + r_c).
    const double pi = 3.14159265358979323846;
    auto corner = [&](Contour& c, std::int64_t cx, std::int64_t cy, double from) {
        for (std::size_t j = 0; j <= corner_points; ++j) {
            const double t = from + (pi / 2) * double(j) / double(corner_points);
            c.push_back(Point{cx + std::llround(r_c * std::cos(t)), cy + std::llround(r_c * std::sin(t))});
        }
    };
    Contour island_right; // from the bottom of the left edge round to its top
    corner(island_right, x0 + r_c, y0 + r_c, pi);
    corner(island_right, x0 + w - r_c, y0 + r_c, 1.5 * pi);
    corner(island_right, x0 + w - r_c, y0 + h - r_c, 0);
    corner(island_right, x0 + r_c, y0 + h - r_c, 0.5 * pi);

    // Holes, row by row from the top; each row on one line y so that slits run along it.
    std::vector<std::vector<Contour>> row_holes;
    std::vector<std::int64_t> row_y;
    std::size_t made = 0;
    for (std::size_t r = 0; r < rows && made < holes; ++r) {
        const std::int64_t cy = y0 + h - r_c - std::int64_t(r + 1) * pitch_y;
        row_y.push_back(cy);
        row_holes.emplace_back();
        for (std::size_t c = 0; c < cols && made < holes; ++c, ++made) {
            const auto radius = std::int64_t(r_max * rnd.uniform(0.35, 1.0));
            const auto jitter = std::int64_t((pitch_x - 2 * r_max) * rnd.uniform(-0.4, 0.4));
            const std::int64_t cx = x0 + std::int64_t(c + 1) * pitch_x + jitter;
            row_holes.back().push_back(pour_detail::circle_cw(cx, cy, radius, k));
        }
    }

    Pour pour;
    Contour island = island_right;
    pour.clean.push_back(island);
    for (const auto& row : row_holes)
        for (const Contour& hole : row)
            pour.clean.push_back(hole);

    // The fractured outline: down the left edge, entering each row's chain of holes on the way.
    Contour slit = island_right;
    for (std::size_t r = 0; r < row_holes.size(); ++r) {
        const auto& row = row_holes[r];
        slit.push_back(Point{x0, row_y[r]});
        const std::size_t half = k / 2;
        for (const Contour& hole : row) // upper halves, left to right
            for (std::size_t j = 0; j <= half; ++j)
                slit.push_back(hole[j]);
        for (std::size_t i = row.size(); i-- > 0;) { // lower halves, right to left
            const Contour& hole = row[i];
            for (std::size_t j = half; j <= k; ++j)
                slit.push_back(hole[j % k]);
        }
        slit.push_back(Point{x0, row_y[r]});
    }
    pour.slit.push_back(std::move(slit));

    double area = pour_detail::shoelace(island);
    for (std::size_t i = 1; i < pour.clean.size(); ++i)
        area += pour_detail::shoelace(pour.clean[i]); // clockwise: negative
    pour.area_nm2 = area;
    return pour;
}

} // namespace tarvek::bench
