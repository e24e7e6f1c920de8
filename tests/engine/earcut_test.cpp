/*
 * Tests ear_clip_even_odd, which takes contours flattened into one point array plus ring sizes.
 * Whatever it accepts must pass test::check_fill: positive triangles, a boundary matching the
 * contours, and twice the area equal to the exact even-odd area. Inputs it refuses must leave the
 * output empty, and triangulate_even_odd must still fill them. The cases are generated pours
 * (clean and slit, then reordered and reversed), hand-built nesting and slit shapes, a list of
 * crossing or touching outlines that must be refused, and a seeded random lattice run.
 */
#include "engine/earcut.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fill_check.h"
#include "engine/triangulate.h"
#include "gen/pour_gen.h"

namespace tarvek::engine {
namespace {

using board::Contour;
using board::Point;

// Contours laid end to end, with sizes[i] points belonging to ring i in order; this is the layout
// ear_clip_even_odd reads.
struct Flat {
    std::vector<Point> points;
    std::vector<std::uint32_t> sizes;
};
Flat flatten(const std::vector<Contour>& contours) {
    Flat f;
    for (const Contour& c : contours) {
        f.points.insert(f.points.end(), c.begin(), c.end());
        f.sizes.push_back(static_cast<std::uint32_t>(c.size()));
    }
    return f;
}

// Ear clipping result checked exactly against twice the even-odd area of the contours.
void expect_exact_fill(const std::vector<Contour>& contours, const char* what, test::Int128 area2) {
    SCOPED_TRACE(what);
    const Flat f = flatten(contours);
    RingTriangles t;
    // ASSERT stops the case on refusal, so check_fill never runs on an empty triangulation.
    ASSERT_TRUE(ear_clip_even_odd(f.points, f.sizes, t));
    const test::FillCheck check = test::check_fill(contours, t);
    EXPECT_TRUE(check.positive);
    EXPECT_TRUE(check.boundary_matches);
    // area2 is twice the area in 128-bit integers, so the comparison is exact rather than
    // tolerant.
    EXPECT_TRUE(check.area2 == area2);
}
void expect_exact_fill(const std::vector<Contour>& contours, const char* what) {
    expect_exact_fill(contours, what, test::even_odd_area2_nested(contours));
}

// With y pointing up, the corner order runs counter-clockwise by default, and reversing it gives
// the clockwise form of the same square.
Contour square(std::int64_t x0, std::int64_t y0, std::int64_t s, bool ccw = true) {
    Contour c{{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
    if (!ccw) std::reverse(c.begin(), c.end());
    return c;
}

TEST(EarClip, GeneratedPoursCleanAndFractured) {
    struct Case {
        std::size_t points, holes;
        std::uint64_t seed;
    };
    // The fixed seeds make every run build the same three pours, growing from 1,000 to 20,000
    // points.
    for (const Case c : {Case{1'000, 12, 1}, Case{4'000, 100, 2}, Case{20'000, 600, 3}}) {
        bench::PourSpec spec;
        spec.points = c.points;
        spec.holes = c.holes;
        spec.seed = c.seed;
        const bench::Pour pour = bench::generate_pour(spec);
        SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(c.holes) + " holes");
        // Every hole lies inside the island.
        test::Int128 area2 = test::area2_of(pour.clean[0]);
        for (std::size_t i = 1; i < pour.clean.size(); ++i)
            area2 += test::area2_of(pour.clean[i]); // clockwise: negative
        expect_exact_fill(pour.clean, "island and holes", area2);
        // The slit form joins the holes to the island through cuts, so it must give the same area
        // as the separate rings.
        expect_exact_fill(pour.slit, "fractured", area2);
        // The same holes in any ring direction and order fill the same way.
        std::vector<Contour> shuffled(pour.clean.rbegin(), pour.clean.rend());
        // Every third ring (0, 3, 6, …) of the reversed list has its direction flipped. Even-odd
        // filling ignores direction, so the area must stay the same.
        for (std::size_t i = 0; i < shuffled.size(); i += 3)
            std::reverse(shuffled[i].begin(), shuffled[i].end());
        expect_exact_fill(shuffled, "holes first, mixed directions", area2);
    }
}

TEST(EarClip, NestingTouchingAndSlits) {
    const std::int64_t M = 1'000'000;
    struct Case {
        const char* name;
        std::vector<Contour> contours;
    };
    const std::vector<Case> cases = {
        {"island in a hole in an island",
         {square(0, 0, 10 * M), square(2 * M, 2 * M, 6 * M), square(4 * M, 4 * M, 2 * M)}},
        {"two islands side by side, one with a hole",
         {square(0, 0, 4 * M), square(1 * M, 1 * M, 2 * M), square(6 * M, 0, 4 * M)}},
        {"slit to a square hole, written by hand",
         {{{0, 0},
           {10 * M, 0},
           {10 * M, 10 * M},
           {0, 10 * M},
           {0, 5 * M},
           {3 * M, 5 * M},
           {3 * M, 7 * M},
           {6 * M, 7 * M},
           {6 * M, 3 * M},
           {3 * M, 3 * M},
           {3 * M, 5 * M},
           {0, 5 * M}}}},
        {"repeated points and a straight run",
         {{{0, 0}, {0, 0}, {M, 0}, {2 * M, 0}, {2 * M, 2 * M}, {2 * M, 2 * M}, {0, 2 * M}}}},
    };
    for (const Case& c : cases)
        expect_exact_fill(c.contours, c.name);
}

// Outlines that cross, or meet other than at shared points and exact slits, are left to the general
// path; so are those spanning more than the exact 64-bit frame allows.
TEST(EarClip, RefusesWhatItDoesNotResolve) {
    const std::int64_t M = 1'000'000;
    struct Case {
        const char* name;
        std::vector<Contour> contours;
    };
    const std::vector<Case> cases = {
        {"bow tie", {{{0, 0}, {2 * M, 2 * M}, {2 * M, 0}, {0, 2 * M}}}},
        {"overlapping squares", {square(0, 0, 4 * M), square(2 * M, 2 * M, 4 * M)}},
        {"point on another edge", {square(0, 0, 4 * M), {{0, 2 * M}, {M, M}, {M, 3 * M}}}},
        {"edges overlapping in part", {square(0, 0, 4 * M), {{0, M}, {-M, M}, {-M, 3 * M}, {0, 3 * M}}}},
        {"rings crossing at two shared points",
         {{{0, 0}, {2 * M, 0}, {4 * M, 0}, {4 * M, 4 * M}, {2 * M, 4 * M}, {0, 4 * M}},
          {{2 * M, 0},
           {3 * M, -2 * M},
           {7 * M, -2 * M},
           {7 * M, 6 * M},
           {3 * M, 6 * M},
           {2 * M, 4 * M},
           {M, 2 * M}}}},
        // Valid, but points where rings touch or an outline passes from one lobe to the other are not
        // decided here.
        {"holes touching each other at a corner",
         {square(0, 0, 10 * M), square(2 * M, 2 * M, 3 * M, false), square(5 * M, 5 * M, 3 * M, false)}},
        {"hole touching the island's edge at a vertex",
         {{{0, 0}, {10 * M, 0}, {10 * M, 10 * M}, {0, 10 * M}, {0, 5 * M}},
          {{0, 5 * M}, {3 * M, 4 * M}, {3 * M, 6 * M}}}},
        {"hourglass", {{{0, 0}, {4 * M, 0}, {2 * M, 2 * M}, {4 * M, 4 * M}, {0, 4 * M}, {2 * M, 2 * M}}}},
        {"same edge twice the same way", {square(0, 0, 4 * M), square(0, 0, 4 * M)}},
        {"larger than the exact frame", {square(0, 0, std::int64_t{1} << 31)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flat f = flatten(c.contours);
        RingTriangles t;
        // Putting in a stale index checks that a refusal clears earlier output instead of leaving
        // it behind.
        t.indices.push_back(7);
        EXPECT_FALSE(ear_clip_even_odd(f.points, f.sizes, t));
        EXPECT_TRUE(t.indices.empty() && t.vertices.empty());
        // The layer drawing still fills them, by the general path.
        Triangles out;
        // Point{0, 0} is passed as the origin; every case here must be filled by this path even
        // though ear clipping refused it.
        EXPECT_TRUE(triangulate_even_odd(c.contours, Point{0, 0}, out));
    }
}

} // namespace
} // namespace tarvek::engine

namespace tarvek::engine {
namespace {

// Small random outlines on a coarse lattice (so that points repeat, touch, line up and cross): what
// ear clipping accepts it must fill exactly; the rest it refuses.
TEST(EarClip, RandomLatticeOutlinesAreFilledExactlyOrRefused) {
    // An xorshift64* generator with a fixed seed, so a failing iteration number always rebuilds
    // the same outline. The top bits are taken modulo n.
    std::uint64_t s = 0x2545F4914F6CDD1Dull;
    auto next = [&](std::uint64_t n) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return (s * 0x2545F4914F6CDD1Dull >> 33) % n;
    };
    std::size_t accepted = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        // One to three rings of 3 to 8 points each, on a 6 × 6 grid with 1000-unit spacing
        // (coordinates 0 to 5000). On a grid this small, points repeat and edges overlap often.
        std::vector<Contour> contours(1 + next(3));
        for (Contour& c : contours) {
            const std::size_t n = 3 + next(6);
            for (std::size_t i = 0; i < n; ++i)
                c.push_back(Point{std::int64_t(next(6)) * 1000, std::int64_t(next(6)) * 1000});
        }
        const Flat f = flatten(contours);
        RingTriangles t;
        if (!ear_clip_even_odd(f.points, f.sizes, t)) continue;
        ++accepted;
        const test::FillCheck check = test::check_fill(contours, t);
        // The halved exact area is compared with even_odd_area_nm2, which computes it separately
        // from the contours rather than from the triangles.
        const double area = static_cast<double>(check.area2) / 2;
        ASSERT_TRUE(check.positive && check.boundary_matches && area == even_odd_area_nm2(contours))
            << "iteration " << iter << ": area " << area << ", expected " << even_odd_area_nm2(contours);
    }
    // Requiring more than 1000 of the 20000 outlines to be accepted stops the test from passing by
    // refusing almost everything.
    EXPECT_GT(accepted, 1000u);
}

} // namespace
} // namespace tarvek::engine
