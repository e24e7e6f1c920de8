// The board build of the default step of designs (Board::load after the design is open), measured and
// checked: wall and CPU time of the build, a timeline of its layers, a fingerprint of everything it
// gives, and the filled area of every surface against clipping it whole.
//
//     board_build_bench [--runs=N] [--threads=N] [--timeline] [--fingerprint] [--store] [--surfaces]
//     ARCHIVE...
//
// ARCHIVE is a .tgz, .zip or a design folder.
//
// --runs        builds per design; the best wall time and its CPU time are printed (default 3)
// --threads     cores the build may use (pins the process to the first N it may run on)
// --timeline    each layer read and converted alone, one after another: where the build's time goes
//               and which layer bounds the wall time of the build on many cores
// --fingerprint one line per layer (shapes, primitives, a hash of every record and point, bounds) and
//               one for the findings, to compare the output of two builds of the program with diff
// --store       what the shapes hold by feature kind: strokes, polygons, their points, how many polygon
//               outlines per layer are distinct (the others repeat one moved elsewhere), points past 32 bits
// --surfaces    every surface of every layer converted, its filled area compared with the islands
//               minus holes of all its outlines clipped together (area of the symmetric difference)
#include <sched.h>
#include <sys/resource.h>

#include <clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/file.h"
#include "board/board.h"
#include "board/convert.h"
#include "board/surface.h"
#include "odb/read/design.h"
#include "odb/read/early_features.h"
#include "odb/read/layer.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, which only moves forward, so a change of the system clock
// during a build cannot shorten or lengthen a measured wall time.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// User plus system CPU time of the whole process, all its threads together, so CPU time over wall
// time shows how many cores a build kept busy: 2.0 s CPU over 0.5 s wall is about four cores.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Takes the first n cores the process may already run on, in ascending number: with allowed cores
// {2, 3, 6, 7} and n = 3 the new set is {2, 3, 6}. With fewer than n allowed, it keeps all of
// them. It returns false when either affinity call fails.
bool pin_to_first(unsigned n) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < n; ++c)
        if (CPU_ISSET(c, &allowed)) CPU_SET(c, &set), ++taken;
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// A fixed opening time, so that dated texts are the same in every build.
board::LoadTime fixed_time() {
    return board::load_time_from_local_ms(1'765'000'000'000);
}

// [SECTION] Fingerprint

struct Hasher {
    // 64-bit FNV-1a. Each integer is fed as its eight bytes, lowest first, so the hash does not
    // depend on the host's byte order.
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    // The length goes in before the bytes, so "ab" then "c" hashes differently from "a" then "bc".
    void add(std::string_view s) {
        add(s.size());
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
};

// Each layer prints one line: its shape, primitive and polygon point counts, a hash over every
// record and primitive, and its stored bounds. A final line gives the findings count, their hash
// and the board's bounds. Two builds with identical lines gave the same output, as far as the hash
// can tell.
void print_fingerprint(const board::Board& b, const Diagnostics& findings) {
    for (const board::BoardLayer& l : b.layers) {
        board::BoundingBox stored;
        for (const board::FeatureGeometry shape : l.shapes)
            board::union_box(stored, shape.bounds());
        // The stored layer box must equal the union of its shapes' boxes; a mismatch is printed
        // but does not stop the fingerprint.
        if (stored != l.bounds)
            std::printf("layer %s: its box is not the box of its shapes\n", l.name.c_str());
        Hasher h;
        std::uint64_t prims = 0, points = 0;
        for (const board::ShapeRecord& r : l.shapes.records()) {
            h.add(r.feature);
            // The kind goes above the low byte and the negative flag in it, so kind 2 with the
            // flag set gives 0x201.
            h.add(std::uint64_t(r.kind) << 8 | std::uint64_t(r.negative));
            h.add(r.count);
            for (const board::PrimitiveView& p : l.shapes.primitives(r)) {
                ++prims;
                if (const auto* s = std::get_if<board::Stroke>(&p)) {
                    // Negative coordinates are hashed by their two's-complement bits, so -1 and
                    // 0xFFFF…FFFF are the same input.
                    for (std::int64_t v : {s->half_width, s->x1, s->y1, s->x2, s->y2})
                        h.add(std::uint64_t(v));
                    continue;
                }
                const auto& poly = std::get<board::PolygonView>(p);
                // The tag and contour count mark the start of a polygon, so a polygon whose
                // numbers happen to match a stroke's still hashes differently.
                h.add(0xABCDull << 32 | poly.contours.size());
                for (board::ContourView c : poly.contours) {
                    h.add(c.size());
                    points += c.size();
                    for (const board::Point& q : c)
                        h.add(std::uint64_t(q.x)), h.add(std::uint64_t(q.y));
                }
            }
        }
        std::printf(
            "layer %-24s shapes %9zu primitives %10llu points %10llu hash %016llx bounds [%lld %lld %lld "
            "%lld]\n",
            l.name.c_str(), l.shapes.size(), (unsigned long long)prims, (unsigned long long)points,
            (unsigned long long)h.h, (long long)l.bounds.min_x, (long long)l.bounds.min_y,
            (long long)l.bounds.max_x, (long long)l.bounds.max_y);
    }
    Hasher h;
    for (const Diagnostic& d : findings) {
        h.add(d.file);
        h.add(d.message);
        h.add(d.line.value_or(0xFFFFFFFFu));
        h.add(d.id);
        h.add(std::uint64_t(d.level));
    }
    std::printf("findings %zu hash %016llx; bounds [%lld %lld %lld %lld]\n", findings.size(),
                (unsigned long long)h.h, (long long)b.bounds.min_x, (long long)b.bounds.min_y,
                (long long)b.bounds.max_x, (long long)b.bounds.max_y);
}

// [SECTION] Store

// What the shapes of the board hold, by feature kind: runs, points, and how many polygon outlines are
// the same as an earlier one moved (the same steps from their first point).
void print_store(const board::Board& b) {
    struct Kind {
        std::uint64_t shapes = 0, polygons = 0, polygon_points = 0, distinct = 0, distinct_points = 0,
                      strokes = 0, wide = 0;
    };
    // The modulo keeps the index within the seven entries whatever value a kind holds; index i is
    // printed under names[i].
    Kind kinds[7];
    std::uint64_t shapes = 0;
    for (const board::BoardLayer& l : b.layers) {
        // The set is emptied for each layer, so an outline counts as distinct once per layer it
        // appears on, not once per board.
        std::unordered_set<std::string> seen;
        for (const board::FeatureGeometry shape : l.shapes) {
            Kind& k = kinds[std::size_t(shape.kind) % 7];
            ++k.shapes;
            ++shapes;
            for (const board::PrimitiveView& p : shape.primitives) {
                if (const auto* s = std::get_if<board::Stroke>(&p)) {
                    ++k.strokes;
                    for (std::int64_t v : {s->x1, s->y1, s->x2, s->y2})
                        if (v != std::int32_t(v)) ++k.wide;
                    continue;
                }
                const auto& poly = std::get<board::PolygonView>(p);
                ++k.polygons;
                // The key holds each contour's point count and then every point as an offset from
                // the very first point of the polygon, holes included. A translated copy gives the
                // same key: (10,10),(20,10),(20,20) and (110,10),(120,10),(120,20) both become
                // (0,0),(10,0),(10,10).
                std::string key;
                board::Point origin{};
                bool first = true;
                for (board::ContourView c : poly.contours) {
                    const std::uint64_t n = c.size();
                    key.append(reinterpret_cast<const char*>(&n), sizeof n);
                    for (const board::Point& q : c) {
                        if (first) origin = q, first = false;
                        const board::Point d{q.x - origin.x, q.y - origin.y};
                        // For polygons, "wide" counts offsets from the first point that do not fit
                        // in 32 bits. For strokes, it counts raw coordinates that do not fit.
                        if (d.x != std::int32_t(d.x) || d.y != std::int32_t(d.y)) ++k.wide;
                        key.append(reinterpret_cast<const char*>(&d), sizeof d);
                    }
                    k.polygon_points += n;
                }
                // distinct_points adds every point of the polygon, across all its contours, when
                // its key is new.
                if (seen.insert(key).second) ++k.distinct, k.distinct_points += poly.contours.point_count();
            }
        }
    }
    const char* names[7] = {"line", "pad", "arc", "text", "barcode", "surface", "plane"};
    std::printf("  shapes %llu\n", (unsigned long long)shapes);
    for (int i = 0; i < 7; ++i) {
        const Kind& k = kinds[i];
        // Kinds with no shapes get no line.
        if (k.shapes == 0) continue;
        std::printf("  %-8s shapes %9llu strokes %9llu polygons %9llu points %10llu distinct per layer %9llu "
                    "(points %10llu) beyond 32 bits %llu\n",
                    names[i], (unsigned long long)k.shapes, (unsigned long long)k.strokes,
                    (unsigned long long)k.polygons, (unsigned long long)k.polygon_points,
                    (unsigned long long)k.distinct, (unsigned long long)k.distinct_points,
                    (unsigned long long)k.wide);
    }
}

// [SECTION] Surfaces against clipping whole

ClipperLib::Paths to_paths(const std::vector<board::Contour>& contours) {
    ClipperLib::Paths out;
    for (const board::Contour& c : contours) {
        ClipperLib::Path p;
        for (const board::Point& q : c)
            p.emplace_back(q.x, q.y);
        out.push_back(std::move(p));
    }
    return out;
}

// Sums the signed areas and takes the magnitude. This relies on holes winding opposite to their
// outer outlines, as Clipper's results do: an outer 100 nm² with a 25 nm² hole gives 75 nm².
double filled_area(const ClipperLib::Paths& paths) {
    double a = 0;
    for (const ClipperLib::Path& p : paths)
        a += ClipperLib::Area(p);
    return std::fabs(a);
}

// compared counts surfaces whose whole clip gave a result. differing counts those with a nonzero
// symmetric difference. worst_share is the largest difference over reference area.
struct SurfaceTotals {
    std::uint64_t surfaces = 0, compared = 0, differing = 0;
    double area = 0, xor_area = 0, worst_share = 0;
};

void compare_surfaces(const FeatureFile& file, SurfaceTotals& totals) {
    // Points are scaled from the file's units to nanometres, so every area printed below is in
    // nm².
    const double unit = board::file_unit_nm(file.units);
    for (const Feature& f : file.features) {
        if (f.kind != FeatureKind::Surface) continue;
        totals.surfaces++;
        std::vector<board::SurfaceItem> items;
        std::size_t points = 0;
        // Each outline is taken under the identity transform, so the surface is checked in its own
        // feature coordinates with no step or placement applied.
        for (const PooledContour& c : file.surface(f)) {
            items.push_back(board::SurfaceItem{
                c.hole, board::contour_points(file, c, board::Transform::identity(), unit)});
            points += items.back().points.size();
        }
        // convert_surface is what the build uses; clip_islands_minus_holes is the reference. When
        // the reference gives no result, the surface is counted but not compared.
        const std::vector<board::Contour> out = board::convert_surface(items);
        const auto whole = board::clip_islands_minus_holes(items);
        if (!whole) continue;
        totals.compared++;
        // Both sides even-odd; their symmetric difference should be empty.
        ClipperLib::Clipper c;
        c.AddPaths(to_paths(out), ClipperLib::ptSubject, true);
        c.AddPaths(to_paths(*whole), ClipperLib::ptClip, true);
        ClipperLib::Paths diff;
        c.Execute(ClipperLib::ctXor, diff, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        // The share is measured against the reference area, not against the build's output.
        const double area = filled_area(to_paths(*whole));
        const double d = filled_area(diff);
        totals.area += area;
        totals.xor_area += d;
        if (d > 0) {
            totals.differing++;
            // Skipped for a zero reference area to avoid dividing by zero. For example, 50 nm² of
            // difference over 10000 nm² gives 0.005.
            if (area > 0) totals.worst_share = std::max(totals.worst_share, d / area);
            std::printf("  surface line %u: %zu outlines, %zu points: area %.6g nm2, differs by %.6g nm2\n",
                        f.line, items.size(), points, area, d);
        }
    }
}

// [SECTION] Main

int run(const std::string& path, int runs, bool timeline, bool fingerprint, bool surfaces, bool store) {
    // Starts as an error so the variable holds a value before either branch assigns it.
    Result<OpenedContainer, OdbError> container = err(OdbError{});
    if (std::filesystem::is_directory(path)) {
        auto folder = Container::open_folder_container(path, ContainerLimits{});
        if (!folder) return std::fprintf(stderr, "%s\n", folder.error().text().c_str()), 1;
        container = OpenedContainer{std::move(folder).value(), nullptr};
    } else {
        auto bytes = read_file(path);
        if (!bytes)
            return std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), bytes.error().text().c_str()),
                   1;
        container = open_archive_reading_ahead(std::move(bytes).value(), path, ContainerLimits{});
    }
    if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
    auto design = OdbDesign::open(std::move(container).value(), ContainerLimits{});
    if (!design) return std::fprintf(stderr, "%s\n", design.error().text().c_str()), 1;
    // Only the design's default step is built; without one the archive fails with exit code 1.
    const MatrixStep* ms = default_matrix_step(design->matrix);
    if (!ms) return std::fprintf(stderr, "%s: no step\n", path.c_str()), 1;
    const std::string step = ms->name;
    std::printf("%s (step %s)\n", path.c_str(), step.c_str());

    // best_cpu is the CPU time of the fastest wall-time run, not the least CPU time of any run.
    double best = 1e300, best_cpu = 0;
    for (int r = 0; r < runs; ++r) {
        // Fresh findings for each run, so the fingerprint of run 0 covers only that build.
        Diagnostics findings;
        const double cpu0 = cpu_seconds();
        const Clock::time_point t0 = Clock::now();
        auto b = board::Board::load(*design, step, fixed_time(), findings, {});
        const double wall = seconds_since(t0), cpu = cpu_seconds() - cpu0;
        // Times are taken before the result is checked. A failed build returns 1, and main then
        // skips every archive after this one.
        if (!b) return std::fprintf(stderr, "%s\n", b.error().text().c_str()), 1;
        std::printf("  board build %.3f s wall, %.3f s CPU\n", wall, cpu);
        if (wall < best) best = wall, best_cpu = cpu;
        // Only the first run is fingerprinted and summarised; later runs only add timings.
        if (fingerprint && r == 0) print_fingerprint(*b, findings);
        if (store && r == 0) print_store(*b);
    }
    std::printf("  best: %.3f s wall, %.3f s CPU\n", best, best_cpu);

    // Timeline and surfaces share one pass that reads every matrix layer again, outside the timed
    // builds, so neither affects the times above.
    if (timeline || surfaces) {
        auto read = design->read_step(step);
        if (!read) return std::fprintf(stderr, "%s\n", read.error().text().c_str()), 1;
        const EdaData* eda = read->eda ? &*read->eda : nullptr;
        std::vector<board::Contour> profile;
        // With no profile, the layers are converted against an empty profile.
        if (read->profile) profile = board::profile_contours(*read->profile);
        SurfaceTotals totals;
        double sum = 0, longest = 0;
        for (const MatrixLayer& ml : design->matrix.layers) {
            const Clock::time_point t0 = Clock::now();
            auto layer = design->read_layer(step, ml.name, eda);
            const double read_s = seconds_since(t0);
            if (!layer) return std::fprintf(stderr, "%s\n", layer.error().text().c_str()), 1;
            // Surfaces are compared before the timeline check, so --surfaces alone reads each
            // layer but never converts it.
            if (surfaces && layer->features) compare_surfaces(*layer->features, totals);
            if (!timeline) continue;
            // The context is set up before t1, so its cost is not counted in the layer's convert
            // time.
            board::ConversionContext context = board::ConversionContext::for_design(*design);
            context.time = fixed_time();
            context.step_name = step;
            Diagnostics findings;
            const Clock::time_point t1 = Clock::now();
            const board::BoardLayer built = board::convert_layer_features(
                context, ml, layer->features ? &*layer->features : nullptr, profile, findings);
            const double convert_s = seconds_since(t1);
            // sum is the time of all layers one after another; longest is the single slowest
            // layer. With a sum of 4 s and a longest of 1 s, the line prints 25 %.
            sum += read_s + convert_s;
            longest = std::max(longest, read_s + convert_s);
            std::printf("  layer %-24s features %9zu read %.3f s convert %.3f s shapes %zu\n",
                        ml.name.c_str(), layer->features ? layer->features->features.size() : 0, read_s,
                        convert_s, built.shapes.size());
        }
        if (timeline)
            std::printf("  layers one after another %.3f s; the longest layer %.3f s (%.0f %%)\n", sum,
                        longest, 100.0 * longest / std::max(sum, 1e-9));
        if (surfaces)
            std::printf("  surfaces %llu, compared with clipping whole %llu, differing %llu; area %.6g nm2, "
                        "symmetric difference %.6g nm2 (worst share %.3g)\n",
                        (unsigned long long)totals.surfaces, (unsigned long long)totals.compared,
                        (unsigned long long)totals.differing, totals.area, totals.xor_area,
                        totals.worst_share);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    unsigned threads = 0;
    bool timeline = false, fingerprint = false, surfaces = false, store = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // atoi gives 0 for text that is not a number, and the floor raises that, or any negative
        // value, to 1 run.
        if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--threads=", 0) == 0)
            threads = unsigned(std::max(1, std::atoi(a.c_str() + 10)));
        else if (a == "--timeline")
            timeline = true;
        else if (a == "--fingerprint")
            fingerprint = true;
        else if (a == "--store")
            store = true;
        else if (a == "--surfaces")
            surfaces = true;
        else if (a.rfind("--", 0) == 0)
            return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 2;
        else
            paths.push_back(a);
    }
    if (paths.empty())
        return std::fprintf(stderr, "usage: board_build_bench [--runs=N] [--threads=N] [--timeline] "
                                    "[--fingerprint] [--store] [--surfaces] ARCHIVE...\n"),
               2;
    // Pinning happens once, before any archive, so every build of every archive runs on the same
    // cores.
    if (threads && !pin_to_first(threads))
        return std::fprintf(stderr, "cannot pin to %u cores\n", threads), 1;
    for (const std::string& p : paths)
        if (int rc = run(p, runs, timeline, fingerprint, surfaces, store)) return rc;
    return 0;
}
