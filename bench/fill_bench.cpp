// Fill triangulation of copper pours on one core, measured in one run: generated pours (one
// "fractured" outline with slits, and the same area as island plus holes) of about 61,000 and
// 1,000,000 points through the layer drawing's triangulator, against the general path (polygon
// union, then constrained Delaunay) on the same polygons; then the drawing of every layer of real
// designs, against the drawing with the general path only. It prints, per case, the best time of
// each, the cost per point and their ratio, and checks that both cover the same area.
//
//     fill_bench [--runs=N] [--points=N,N...] [--holes=N] [--no-general-1m] [--no-general] [DESIGN...]
//
// For designs it also times the drawings of all layers on a pool of every core (cut into pieces) and
// checks that they equal the serial ones. --no-general skips the general path everywhere.
// A DESIGN is a .tgz, .zip or folder (the default step is drawn).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "base/file.h"
#include "base/worker_pool.h"
#include "design/design.h"
#include "engine/layer_drawing.h"
#include "engine/triangulate.h"
#include "gen/pour_gen.h"
#include "odb/read/design.h"

using namespace tarvek;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double best_ms(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return best;
}

// User and system time of the process so far.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double area_mm2(const engine::Triangles& t) {
    double a = 0;
    for (std::size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        const engine::Vertex& p = t.vertices[t.indices[i]];
        const engine::Vertex& q = t.vertices[t.indices[i + 1]];
        const engine::Vertex& r = t.vertices[t.indices[i + 2]];
        a += ((double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x)) / 2;
    }
    return a;
}

void bench_pour(const char* form, const std::vector<board::Contour>& contours, std::size_t points,
                double area_nm2, int runs, bool general) {
    engine::Triangles fast, slow;
    const board::Point origin{0, 0};
    bool ok = true;
    const double t_fast =
        best_ms(runs, [&] { ok = engine::triangulate_even_odd(contours, origin, fast) && ok; });
    double t_slow = 0;
    if (general)
        t_slow = best_ms(std::min(runs, 2), [&] {
            ok = engine::triangulate_even_odd(contours, origin, slow, nullptr, engine::FillPath::General) &&
                 ok;
        });
    const double expected = area_nm2 / 1e12;
    std::printf("%-9s %9zu points  fill %9.1f ms  %6.3f us/point", form, points, t_fast,
                1000.0 * t_fast / points);
    if (general)
        std::printf("  | general %9.1f ms  %6.3f us/point  ratio %5.1fx", t_slow, 1000.0 * t_slow / points,
                    t_slow / t_fast);
    std::printf("  | area error %.2e%s%s\n", std::abs(area_mm2(fast) - expected) / expected,
                general ? (std::abs(area_mm2(slow) - expected) / expected < 1e-6 ? "" : " (general differs)")
                        : "",
                ok ? "" : "  FAILED");
}

// The file's bytes; none (an archive that does not open) when it cannot be read.
std::string read_bytes(const fs::path& p) {
    auto bytes = read_file(p.string());
    return bytes ? std::move(bytes).value() : std::string();
}

void bench_design(const fs::path& source, int runs, bool general) {
    auto container = fs::is_directory(source)
                         ? odb::Container::open_folder_container(source.string(), odb::ContainerLimits{})
                         : odb::Container::open_archive(read_bytes(source), source.filename().string(),
                                                        odb::ContainerLimits{});
    if (!container.ok()) {
        std::printf("%s: %s\n", source.c_str(), container.error().text().c_str());
        return;
    }
    auto opened = odb::OdbDesign::open(std::move(container).value(), odb::ContainerLimits{});
    if (!opened.ok()) {
        std::printf("%s: %s\n", source.c_str(), opened.error().text().c_str());
        return;
    }
    auto loaded = design::Design::load(board::LoadTime{}, std::move(opened).value(),
                                       source.filename().string(), board::ready_progress());
    if (!loaded.ok()) {
        std::printf("%s: %s\n", source.c_str(), loaded.error().c_str());
        return;
    }
    const design::Design& d = *loaded;
    const board::BoundingBox box = d.extent();
    const board::Point origin{box.min_x / 2 + box.max_x / 2, box.min_y / 2 + box.max_y / 2};
    std::size_t points = 0;
    for (const board::BoardLayer& layer : d.board.layers)
        for (const board::FeatureGeometry& s : layer.shapes)
            for (const board::PrimitiveView& p : s.primitives)
                if (const auto* poly = std::get_if<board::PolygonView>(&p))
                    for (board::ContourView c : poly->contours)
                        points += c.size();
    std::size_t triangles[2] = {0, 0};
    auto draw = [&](engine::FillPath path, std::size_t& tri) {
        tri = 0;
        for (const board::BoardLayer& layer : d.board.layers) {
            const engine::LayerDrawing drawing = engine::build_layer_drawing(layer, origin, false, path);
            tri += (drawing.features.indices.size() + drawing.fills.indices.size()) / 3;
        }
    };
    const double t_fast = best_ms(runs, [&] { draw(engine::FillPath::Any, triangles[0]); });
    std::printf("%s: %zu layers, %zu polygon points: drawing %.1f ms (%zu triangles)",
                source.filename().c_str(), d.board.layers.size(), points, t_fast, triangles[0]);
    if (general) {
        const double t_slow = best_ms(runs, [&] { draw(engine::FillPath::General, triangles[1]); });
        std::printf(", with the general path only %.1f ms (%zu triangles), ratio %.2fx", t_slow, triangles[1],
                    t_slow / t_fast);
    }
    std::printf("\n");
    // The same on a pool of every core, in pieces; it must give the serial drawings exactly.
    WorkerPool pool;
    std::vector<engine::LayerDrawing> all;
    const double cpu0 = cpu_seconds();
    const double t_pool =
        best_ms(runs, [&] { all = engine::build_layer_drawings(pool, d.board.layers, origin); });
    const double cpu_pool = (cpu_seconds() - cpu0) / runs;
    bool same = all.size() == d.board.layers.size();
    for (std::size_t i = 0; same && i < all.size(); ++i) {
        const engine::LayerDrawing one = engine::build_layer_drawing(d.board.layers[i], origin, false);
        same =
            one.features == all[i].features && one.fills == all[i].fills && one.left_out == all[i].left_out;
    }
    std::printf("  on a pool of %u threads: %.1f ms (%.2fx), %.1f ms of CPU a run%s\n", pool.size(), t_pool,
                t_fast / t_pool, 1000.0 * cpu_pool, same ? "" : "  DIFFERS FROM THE SERIAL DRAWING");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::size_t> sizes = {61'000, 1'000'000};
    std::size_t holes = 0;
    bool general_1m = true;
    bool general_designs = true;
    std::vector<fs::path> designs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--runs=", 0) == 0) {
            runs = std::max(1, std::atoi(a.c_str() + 7));
        } else if (a.rfind("--points=", 0) == 0) {
            sizes.clear();
            for (const char* p = a.c_str() + 9; *p;) {
                sizes.push_back(std::strtoull(p, nullptr, 10));
                p = std::strchr(p, ',');
                if (!p) break;
                ++p;
            }
        } else if (a.rfind("--holes=", 0) == 0) {
            holes = std::strtoull(a.c_str() + 8, nullptr, 10);
        } else if (a == "--no-general-1m") {
            general_1m = false;
        } else if (a == "--no-general") {
            general_1m = false;
            general_designs = false;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "usage: fill_bench [--runs=N] [--points=N,N...] [--holes=N] [--no-general-1m] "
                         "[--no-general] [DESIGN...]\n");
            return 2;
        } else {
            designs.emplace_back(a);
        }
    }
    std::printf("generated pours, one core, best of %d:\n", runs);
    for (std::size_t n : sizes) {
        bench::PourSpec spec;
        spec.points = n;
        spec.holes = holes ? holes : std::clamp<std::size_t>(n / 60, 200, 2'000);
        const bench::Pour pour = bench::generate_pour(spec);
        std::printf("-- %zu holes\n", spec.holes);
        const bool general = general_1m || n < 500'000;
        bench_pour("slit", pour.slit, pour.points(), pour.area_nm2, runs, general);
        bench_pour("clean", pour.clean, pour.points(), pour.area_nm2, runs, general);
    }
    for (const fs::path& d : designs)
        bench_design(d, runs, general_designs);
    return 0;
}
