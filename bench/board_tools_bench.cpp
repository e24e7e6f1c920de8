// The board view's tools while the pointer hovers a board of a million shapes: whole application
// frames (the update with its ImGui lists, no GPU) as the pointer moves, with no tool, and with the
// measure tool, where each frame also picks the feature under the pointer and snaps it; against
// the frame without the tools. One core; prints the medians, the 99th percentiles and the ratio, and
// exits with 1 when a frame with the tools reaches 2 ms (median).
//
//     board_tools_bench [--shapes=N] [--frames=N] [--seed=N]

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "gen/query_board.h"

using namespace tarvek;

namespace {

using Clock = std::chrono::steady_clock;

bool parse_count(const char* text, std::uint64_t& out) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end;
}

struct Timing {
    double median_ms = 0.0, p99_ms = 0.0;
};

Timing summarise(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t shapes = 1'000'000, frames = 600, seed = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool ok = false;
        if (a.rfind("--shapes=", 0) == 0)
            ok = parse_count(argv[i] + 9, shapes);
        else if (a.rfind("--frames=", 0) == 0)
            ok = parse_count(argv[i] + 9, frames) && frames > 0;
        else if (a.rfind("--seed=", 0) == 0)
            ok = parse_count(argv[i] + 7, seed);
        if (!ok) return std::fprintf(stderr, "bad option %s\n", a.c_str()), 2;
    }
    // One core, as the user-interface thread has.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    design::Design d = gen::make_query_board(shapes, seed);
    d.layer_styles = design::default_layer_styles(d.board.layers);
    for (auto& s : d.layer_styles)
        s.visible = true;
    (void)d.spatial_grid(0);
    std::printf("board: %zu shapes, %zu components\n", d.board.layers[0].shapes.size(), d.components.size());

    ui::UiCtx ui;
    double now = 0.0;
    ui.set_clock([&] { return now; });
    ui.set_screen({1440, 900}, 1.0f);
    auto app = app::App::create(ui, nullptr);
    auto frame = [&](const ui::FrameInput& in) {
        ui.run_frame(in, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    };
    while (!app->started && now < 5.0)
        frame({});
    engine::OpenDesign open(std::move(d));
    open.origin = {gen::kSide / 2, gen::kSide / 2};
    app->restore_view_setup(std::move(open));
    frame({});
    frame({});
    const app::ScreenRect vr = app->view_rect;
    std::printf("view %.0f x %.0f points, %d vertices drawn per frame, started %d\n", vr.width(), vr.height(),
                ui.draw_data() ? ui.draw_data()->TotalVtxCount : -1, int(app->started));

    struct View {
        const char* name;
        float scale; // mm per point
    };
    const View views[] = {{"close-up, 150 points per mm", 1.0f / 150.0f}, {"whole board", 0.3f}};
    bool slow = false;
    for (const View& v : views) {
        app->design_view.pose = {{0, 0}, v.scale};
        auto run = [&](bool tools) {
            std::mt19937_64 rng(seed + 1);
            const app::ScreenRect r = app->view_rect;
            std::uniform_real_distribution<float> ux(r.min_x + 1, r.max_x - 1), uy(r.min_y + 1, r.max_y - 1);
            std::vector<double> times, queries;
            std::uint64_t picked = 0, snapped = 0;
            for (std::uint64_t f = 0; f < frames; ++f) {
                const app::Vec2 p{ux(rng), uy(rng)};
                const auto start = Clock::now();
                frame(ui::FrameInput{}.move(p.x, p.y));
                const auto framed = Clock::now();
                if (tools) {
                    // What a hovering measure tool asks each frame: the feature and the snapped point.
                    picked += app->pick_feature(app->view_rect, p).has_value();
                    snapped += app->snap_point(app->view_rect, p, true).kind != app::kSnapFree;
                }
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                queries.push_back(std::chrono::duration<double, std::milli>(Clock::now() - framed).count());
            }
            if (tools)
                std::printf("  (%llu of %llu frames picked a feature, %llu snapped; the pick and snap alone: "
                            "median %.3f ms)\n",
                            static_cast<unsigned long long>(picked), static_cast<unsigned long long>(frames),
                            static_cast<unsigned long long>(snapped), summarise(queries).median_ms);
            return summarise(std::move(times));
        };
        if (app->board_tools.measure.measuring) app->toggle_measure_mode();
        const Timing plain = run(false);
        app->toggle_measure_mode();
        const Timing tools = run(true);
        app->toggle_measure_mode();
        std::printf("%s: frame without tools median %.3f ms (p99 %.3f); with pick + snap median %.3f ms "
                    "(p99 %.3f); ratio %.2f\n",
                    v.name, plain.median_ms, plain.p99_ms, tools.median_ms, tools.p99_ms,
                    tools.median_ms / plain.median_ms);
        slow = slow || tools.median_ms >= 2.0;
    }
    if (slow) {
        std::printf("FAIL: a frame with the tools reached 2 ms\n");
        return 1;
    }
    return 0;
}
