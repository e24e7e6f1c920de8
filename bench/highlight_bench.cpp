// Highlighting the largest net of a board, as a click in the Nets list does: whole application frames
// (the update with its ImGui lists; the board's GPU work apart, see below) from the frame that
// highlights the net until the frame that takes its outlines, against the frame as it was when the
// outlines were made in it (the net's outline, then the per-layer outlines, on the user-interface
// thread). Prints per design the net, its items, the longest frame (wall clock and the UI thread's own
// CPU time, steadier on a busy machine), the time until the outlines show, the old frame's time and
// their ratio, and the GPU upload of the outlines (headless GL, on the frame that takes them; their
// extents measured beforehand, as the maker's thread does). Exits with 1 when a frame's CPU time, or
// the upload, reaches 50 ms.
//
//     highlight_bench [--generate=DIR] [--size-mb=N] [--ground=N] [ARCHIVE...]
//
// Without ARCHIVE it runs on a design generated into DIR (default: a folder under the temporary
// directory) of about N MB of features (default 85) whose net N0 takes about --ground features
// (default 41,000: the ground net of a large rigid-flex board); with ARCHIVE on those designs only.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "gen/design_gen.h"
#include "render/board_renderer.h"
#include "render/gl.h"
#include "render/headless_gl.h"

using namespace tarvek;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "highlight_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string generated_design(const std::string& dir, int size_mb, std::uint32_t ground) {
    fs::create_directories(dir);
    const std::string archive = (fs::path(dir) / "design.tgz").string();
    bench::DesignSpec spec;
    spec.features_bytes = std::uint64_t(size_mb) * 1'000'000;
    spec.ground_features = ground;
    const std::string stamp = archive + ".spec";
    const std::string want = std::to_string(spec.features_bytes) + " " + std::to_string(ground);
    std::string have;
    if (FILE* f = std::fopen(stamp.c_str(), "r")) {
        char buf[64] = {};
        have = std::fgets(buf, sizeof buf, f) ? buf : "";
        std::fclose(f);
    }
    if (have == want && fs::exists(archive)) return archive;
    std::fprintf(stderr, "generating %d MB of features into %s\n", size_mb, dir.c_str());
    fs::remove_all(fs::path(dir) / "design");
    bench::DesignWriter writer((fs::path(dir) / "design").string(), archive, "design");
    bench::generate_design(spec, [&](const std::string& p, const std::string& t) { writer.add(p, t); });
    writer.close();
    if (!writer.error().empty()) die(writer.error());
    if (FILE* f = std::fopen(stamp.c_str(), "w")) {
        std::fputs(want.c_str(), f);
        std::fclose(f);
    }
    return archive;
}

struct Frames {
    ui::UiCtx ui;
    std::unique_ptr<app::App> app;
    double now = 0.0;

    Frames() {
        ui.set_clock([this] { return now; });
        ui.set_screen({1440, 900}, 1.0f);
        app = app::App::create(ui, nullptr);
        while (!app->started && now < 5.0)
            frame();
    }
    // One frame; its wall and UI-thread CPU milliseconds, `before` (the click's work) included.
    template <class F> std::pair<double, double> frame(F&& before) {
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_ms();
        before();
        ui.run_frame({}, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
        return {ms_since(t0), thread_cpu_ms() - c0};
    }
    std::pair<double, double> frame() {
        return frame([] {});
    }
};

} // namespace

int main(int argc, char** argv) {
    std::string generate_dir = (fs::temp_directory_path() / "tarvek-highlight-bench").string();
    int size_mb = 85;
    std::uint32_t ground = 41'000;
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--generate=", 0) == 0)
            generate_dir = a.substr(11);
        else if (a.rfind("--size-mb=", 0) == 0)
            size_mb = std::max(1, std::atoi(a.c_str() + 10));
        else if (a.rfind("--ground=", 0) == 0)
            ground = std::uint32_t(std::max(0, std::atoi(a.c_str() + 9)));
        else if (!a.empty() && a[0] != '-')
            archives.push_back(a);
        else
            die("usage: highlight_bench [--generate=DIR] [--size-mb=N] [--ground=N] [ARCHIVE...]");
    }
    if (archives.empty()) archives.push_back(generated_design(generate_dir, size_mb, ground));

    auto gl = render::HeadlessGl::make();
    if (!gl) die(gl.error());
    bool slow = false;
    for (const std::string& archive : archives) {
        Frames f;
        f.app->open_path(f.ui, archive);
        const auto open_start = Clock::now();
        while (f.app->pending_design) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.frame();
            if (ms_since(open_start) > 600'000) die("the design did not open within 10 minutes");
        }
        if (!f.app->open_design) die(archive + " did not open: " + f.app->open_error.value_or("?"));
        for (int i = 0; i < 3; ++i)
            f.frame();
        const engine::OpenDesign& d = *f.app->open_design;

        // The net with the most items outside the solder masks.
        std::uint32_t net = 0;
        std::size_t items = 0;
        for (std::size_t n = 0; n < d.design.net_tables.net_names.size(); ++n) {
            const std::size_t k = d.design.net_features(design::NetIndex(n)).size();
            if (k > items) items = k, net = std::uint32_t(n);
        }
        const std::string& name = d.design.net_tables.net_names[net];

        // As the frame made the outlines before: the net's outline for its box, then one per layer.
        const auto old_start = Clock::now();
        const double old_cpu0 = thread_cpu_ms();
        const engine::OutlineDrawing whole = d.net_outline(net);
        const auto old_outlines =
            d.selection_outlines(d.design.net_features(net), design::RegionFilter::of_net(net));
        const double old_ms = ms_since(old_start), old_cpu = thread_cpu_ms() - old_cpu0;

        // Now: the click's frame, then frames at 60 a second until the outlines are taken.
        std::vector<std::pair<double, double>> times;
        const auto shown_start = Clock::now();
        times.push_back(f.frame([&] {
            f.app->highlight_net(false, net);
            if (const app::NetSelection* sel = f.app->picks.selection.net()) f.app->zoom_to_box(sel->box);
        }));
        while (f.app->outline_maker.busy() || f.app->pending_outlines.outlines) {
            std::this_thread::sleep_until(Clock::now() + std::chrono::microseconds(16'667));
            times.push_back(f.frame());
            if (ms_since(shown_start) > 120'000) die("the outlines did not come within 2 minutes");
        }
        const double shown_ms = ms_since(shown_start);
        double worst_wall = 0.0, worst_cpu = 0.0;
        for (const auto& [wall, cpu] : times) {
            worst_wall = std::max(worst_wall, wall);
            worst_cpu = std::max(worst_cpu, cpu);
        }

        // The outlines' upload, as the frame that takes them hands them to the GPU: their extents were
        // measured on the maker's thread.
        std::vector<engine::LayerGeometry> parts;
        std::vector<render::PartBounds> bounds;
        std::size_t bytes = 0;
        for (const auto& [layer, g] : old_outlines) {
            bytes += g.capsules.size() * sizeof(engine::Capsule) +
                     g.vertices.size() * sizeof(engine::Vertex) + g.indices.size() * sizeof(std::uint32_t);
            parts.push_back(g);
            bounds.push_back(render::part_bounds(g));
        }
        glFinish();
        const auto up0 = Clock::now();
        const std::vector<render::LayerGpu> uploaded =
            render::upload_layer_geometry(parts, render::CapsuleStorage::Instanced, bounds);
        glFinish();
        const double upload_ms = ms_since(up0);

        std::printf("%s: net %s, %zu items, box %s\n", fs::path(archive).filename().c_str(), name.c_str(),
                    items, whole.bounds.is_empty() ? "empty" : "set");
        std::printf("  before: the outlines in the frame: %.1f ms (UI thread CPU %.1f ms)\n", old_ms,
                    old_cpu);
        std::printf("  now: %zu frames until the outlines show after %.1f ms; longest frame %.1f ms wall, "
                    "%.1f ms UI thread CPU (the click's own %.1f ms); ratio to before %.3f\n",
                    times.size(), shown_ms, worst_wall, worst_cpu, times.front().second, worst_cpu / old_cpu);
        std::printf("  the outlines' GPU upload (%.1f MB, %zu parts): %.1f ms\n", double(bytes) / 1e6,
                    uploaded.size(), upload_ms);
        slow = slow || worst_cpu >= 50.0 || upload_ms >= 50.0;
    }
    if (slow) {
        std::printf("FAIL: a frame reached 50 ms\n");
        return 1;
    }
    return 0;
}
