// Point queries on a large board held in memory: Design::feature_at (the clicked feature) and
// Design::find_snap (every pointer move while a tool is active), against a scan of every shape's box
// for the same point (what the queries would cost without the spatial grid), measured in one run.
//
// The board: one copper layer of about a million shapes over 300 x 300 mm (traces, round and square
// pads, small copper areas with holes, a few large pours), a profile, and components whose placement
// points find_snap also considers. For each query it prints the median and the 99th percentile over
// many random points, in a close-up (tolerance 3 screen points, snap radius 12 points at 150 points
// per mm) and with the whole board in view (about 3.3 points per mm), and the ratio of the scan's
// median to the query's median. Exits with 1 when a query's median reaches a millisecond.
//
//     design_query_bench [--shapes=N] [--points=N] [--seed=N]

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "design/design.h"
#include "design/spatial/grid.h"
#include "gen/query_board.h"

using namespace tarvek;
using board::FeatureGeometry;
using board::FeatureKind;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMm = 1'000'000;
using gen::kSide;

struct Timing {
    double median_us = 0.0;
    double p99_us = 0.0;
};

Timing summarise(std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

template <typename F> Timing time_points(std::size_t points, std::mt19937_64& rng, F&& query) {
    std::vector<double> times;
    times.reserve(points);
    std::uniform_int_distribution<std::int64_t> coord(0, kSide);
    for (std::size_t p = 0; p < points; ++p) {
        const std::int64_t x = coord(rng), y = coord(rng);
        const auto start = Clock::now();
        query(x, y);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return summarise(times);
}

bool parse_count(const char* text, std::uint64_t& out) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t shapes = 1'000'000, points = 20'001, seed = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool ok = false;
        if (a.rfind("--shapes=", 0) == 0)
            ok = parse_count(argv[i] + 9, shapes);
        else if (a.rfind("--points=", 0) == 0)
            ok = parse_count(argv[i] + 9, points) && points > 0;
        else if (a.rfind("--seed=", 0) == 0)
            ok = parse_count(argv[i] + 7, seed);
        if (!ok) return std::fprintf(stderr, "bad option %s\n", a.c_str()), 2;
    }

    auto t0 = Clock::now();
    const design::Design d = gen::make_query_board(shapes, seed);
    const double make_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    const design::SpatialGrid* grid = d.spatial_grid(0);
    const double grid_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const auto& layer = d.board.layers[0];
    std::printf(
        "board: %zu shapes, %zu components; generated in %.0f ms, grid %llu x %llu built in %.0f ms\n",
        layer.shapes.size(), d.components.size(), make_ms, static_cast<unsigned long long>(grid->columns),
        static_cast<unsigned long long>(grid->rows), grid_ms);

    std::mt19937_64 rng(seed + 1);
    // The baseline: one pass over every shape's box for a point, as a query without the grid would do.
    std::uint64_t sink = 0;
    const Timing scan =
        time_points(std::max<std::uint64_t>(points / 1000, 21), rng, [&](std::int64_t x, std::int64_t y) {
            for (const auto& b : grid->boxes)
                sink += (b.min_x <= x && x <= b.max_x && b.min_y <= y && y <= b.max_y) ? 1 : 0;
        });
    std::printf("scan of every box: median %.1f us\n", scan.median_us);

    const std::uint64_t layers[] = {0};
    const design::SnapKinds all = design::SnapKinds::all();
    bool slow = false;
    struct View {
        const char* name;
        std::int64_t tolerance; // 3 screen points
        std::int64_t radius;    // 12 screen points
    };
    const View views[] = {{"close-up, 150 points per mm", 20'000, 80'000},
                          {"whole board, 3.3 points per mm", 900'000, 3'600'000}};
    for (const View& v : views) {
        std::uint64_t hits = 0, snaps = 0;
        const Timing pick = time_points(points, rng, [&](std::int64_t x, std::int64_t y) {
            hits += d.feature_at(0, x, y, v.tolerance).has_value() ? 1 : 0;
        });
        const Timing snap = time_points(points, rng, [&](std::int64_t x, std::int64_t y) {
            snaps += d.find_snap(layers, x, y, v.radius, all).kind != design::SnapKind::None ? 1 : 0;
        });
        std::printf("%s:\n", v.name);
        std::printf(
            "  feature_at (tolerance %lld nm): median %.2f us, p99 %.2f us, %.0fx faster than the scan; "
            "%llu of %llu points hit\n",
            static_cast<long long>(v.tolerance), pick.median_us, pick.p99_us, scan.median_us / pick.median_us,
            static_cast<unsigned long long>(hits), static_cast<unsigned long long>(points));
        std::printf(
            "  find_snap (radius %lld nm, every kind): median %.2f us, p99 %.2f us, %.0fx faster than the "
            "scan; %llu of %llu points snapped\n",
            static_cast<long long>(v.radius), snap.median_us, snap.p99_us, scan.median_us / snap.median_us,
            static_cast<unsigned long long>(snaps), static_cast<unsigned long long>(points));
        slow = slow || pick.median_us >= 1000.0 || snap.median_us >= 1000.0;
    }
    if (sink == 0) std::printf("(no box held any point)\n");
    if (slow) {
        std::printf("FAIL: a median reached a millisecond\n");
        return 1;
    }
    return 0;
}
