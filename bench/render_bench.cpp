// Drawing a large board with the GPU renderer, against drawing the same capsules alone, measured in one
// run on the headless GL context. The generated board has eight layers of 125,000 capsules each
// (traces and pads), copper pours on four of them (triangles, cut by negative clearance capsules, with
// islands drawn again) and a board outline; it is drawn at 1440 × 900 like a frame of the board view:
// per layer its fills entry, then its features entry. It prints
//   the frame time (best of N, GPU work finished),
//   the time to draw the same million capsules as one part in one pass (the baseline),
//   their ratio, and the time to upload the whole board's geometry.
//
//     render_bench [--runs=N] [--capsules=N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/layer_drawing.h"
#include "render/board_renderer.h"
#include "render/headless_gl.h"

using namespace tarvek;
using namespace tarvek::render;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A small deterministic generator (xorshift64*), so that every run draws the same board.
struct Random {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 40) / float(1u << 24); }
};

constexpr float kBoardW = 160.0f, kBoardH = 100.0f; // mm, centred on the origin

void open_run(engine::LayerGeometry& g, bool negative) {
    const auto c = std::uint32_t(g.capsules.size()), i = std::uint32_t(g.indices.size());
    g.runs.push_back({c, c, i, i, negative});
}
void close_run(engine::LayerGeometry& g) {
    g.runs.back().capsule_end = std::uint32_t(g.capsules.size());
    g.runs.back().index_end = std::uint32_t(g.indices.size());
}

// Traces (short segments, often in chains) and pads (discs).
engine::LayerGeometry features_part(Random& rnd, std::size_t count) {
    engine::LayerGeometry g;
    g.capsules.reserve(count);
    open_run(g, false);
    float x = 0, y = 0;
    while (g.capsules.size() < count) {
        if (rnd.next() % 8 == 0) {
            const float px = rnd.uniform(-kBoardW / 2, kBoardW / 2),
                        py = rnd.uniform(-kBoardH / 2, kBoardH / 2);
            g.capsules.push_back({{px, py}, {px, py}, rnd.uniform(0.25f, 0.8f)});
            continue;
        }
        if (rnd.next() % 6 == 0) {
            x = rnd.uniform(-kBoardW / 2, kBoardW / 2);
            y = rnd.uniform(-kBoardH / 2, kBoardH / 2);
        }
        const float nx = std::clamp(x + rnd.uniform(-3, 3), -kBoardW / 2, kBoardW / 2);
        const float ny = std::clamp(y + rnd.uniform(-3, 3), -kBoardH / 2, kBoardH / 2);
        g.capsules.push_back({{x, y}, {nx, ny}, rnd.uniform(0.05f, 0.2f)});
        x = nx;
        y = ny;
    }
    close_run(g);
    return g;
}

// A pour over a band of the board as a grid of triangles, clearances cut by negative capsules, and
// islands drawn again inside some of them.
engine::LayerGeometry fills_part(Random& rnd, float y0, float y1, std::size_t clearances) {
    engine::LayerGeometry g;
    open_run(g, false);
    constexpr int kCols = 160, kRows = 50;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c)
            g.vertices.push_back(
                {-kBoardW / 2 + kBoardW * float(c) / kCols, y0 + (y1 - y0) * float(r) / kRows});
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const auto v = std::uint32_t(r * (kCols + 1) + c);
            g.indices.insert(g.indices.end(), {v, v + 1, v + kCols + 2, v, v + kCols + 2, v + kCols + 1});
        }
    close_run(g);
    open_run(g, true);
    for (std::size_t k = 0; k < clearances; ++k) {
        const float px = rnd.uniform(-kBoardW / 2, kBoardW / 2), py = rnd.uniform(y0, y1);
        g.capsules.push_back({{px, py}, {px + rnd.uniform(-1, 1), py}, rnd.uniform(0.4f, 1.0f)});
    }
    close_run(g);
    open_run(g, false);
    for (std::size_t k = 0; k < clearances / 4; ++k) {
        const float px = rnd.uniform(-kBoardW / 2, kBoardW / 2), py = rnd.uniform(y0, y1);
        g.capsules.push_back({{px, py}, {px, py}, 0.2f});
    }
    close_run(g);
    return g;
}

engine::LayerGeometry profile_part() {
    engine::LayerGeometry g;
    open_run(g, false);
    g.vertices = {{-kBoardW / 2, -kBoardH / 2},
                  {kBoardW / 2, -kBoardH / 2},
                  {kBoardW / 2, kBoardH / 2},
                  {-kBoardW / 2, kBoardH / 2}};
    g.indices = {0, 1, 2, 0, 2, 3};
    close_run(g);
    return g;
}

double best_frame_ms(BoardRenderer& renderer, const CanvasRequest& q, int runs) {
    double best = 1e30;
    for (int r = 0; r <= runs; ++r) { // the first run warms up
        glFinish();
        const auto start = Clock::now();
        auto drawn = renderer.draw_canvas(q);
        glFinish();
        const double ms = ms_since(start);
        if (!drawn) {
            std::fprintf(stderr, "render_bench: %s\n", drawn.error().detail.c_str());
            std::exit(1);
        }
        if (r > 0) best = std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::size_t capsules = 1'000'000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--capsules=", 11) == 0)
            capsules = std::size_t(std::max(8ll, std::atoll(argv[i] + 11)));
        else {
            std::fprintf(stderr, "usage: render_bench [--runs=N] [--capsules=N]\n");
            return 2;
        }
    }
    auto gl = HeadlessGl::make();
    if (!gl) {
        std::fprintf(stderr, "render_bench: %s\n", gl.error().c_str());
        return 1;
    }
    auto made = BoardRenderer::make();
    if (!made) {
        std::fprintf(stderr, "render_bench: %s (%s)\n", made.error().text().c_str(),
                     made.error().detail.c_str());
        return 1;
    }
    BoardRenderer renderer = std::move(made).value();
    renderer.clear_colour = {10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1.0f};

    // Slots as the board view has them: features 0..L-1, fills L..2L-1, the profile at 2L.
    constexpr std::size_t kLayers = 8;
    Random rnd;
    std::vector<engine::LayerGeometry> board(2 * kLayers + 1);
    for (std::size_t i = 0; i < kLayers; ++i)
        board[i] = features_part(rnd, capsules / kLayers + (i < capsules % kLayers ? 1 : 0));
    std::size_t triangles = 0, fill_capsules = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        board[kLayers + i] = fills_part(rnd, -kBoardH / 2 + 25.0f * float(i),
                                        -kBoardH / 2 + 25.0f * float(i + 1) + 10.0f, 5000);
        triangles += board[kLayers + i].indices.size() / 3;
        fill_capsules += board[kLayers + i].capsules.size();
    }
    board[2 * kLayers] = profile_part();

    engine::LayerGeometry alone;
    for (std::size_t i = 0; i < kLayers; ++i)
        alone.capsules.insert(alone.capsules.end(), board[i].capsules.begin(), board[i].capsules.end());
    alone.runs.push_back({0, std::uint32_t(alone.capsules.size()), 0, 0, false});

    std::uint64_t bytes = 0;
    for (const auto& g : board)
        bytes += g.capsules.size() * sizeof(engine::Capsule) + g.vertices.size() * sizeof(engine::Vertex) +
                 g.indices.size() * sizeof(std::uint32_t);
    double upload_ms = 1e30;
    std::vector<LayerGpu> parts;
    for (int r = 0; r < 3; ++r) {
        parts.clear();
        glFinish();
        const auto start = Clock::now();
        parts = upload_layer_geometry(board);
        glFinish();
        upload_ms = std::min(upload_ms, ms_since(start));
    }
    const std::vector<LayerGpu> alone_gpu =
        upload_layer_geometry(std::span<const engine::LayerGeometry>(&alone, 1));

    std::vector<LayerDraw> draws;
    draws.push_back({2 * kLayers, {23 / 255.0f, 61 / 255.0f, 44 / 255.0f, 1.0f}, kFilled});
    const std::array<std::array<float, 4>, kLayers> colours = {{{0.88f, 0.32f, 0.32f, 1.0f},
                                                                {0.96f, 0.62f, 0.04f, 1.0f},
                                                                {0.06f, 0.73f, 0.51f, 1.0f},
                                                                {0.31f, 0.53f, 0.97f, 1.0f},
                                                                {0.96f, 0.96f, 0.96f, 0.95f},
                                                                {0.13f, 0.77f, 0.37f, 0.35f},
                                                                {0.64f, 0.64f, 0.64f, 0.55f},
                                                                {0.05f, 0.05f, 0.05f, 1.0f}}};
    for (std::size_t i = kLayers; i-- > 0;) {
        if (i < 4) draws.push_back({kLayers + i, colours[i], kFilled});
        draws.push_back({i, colours[i], kFilled});
    }

    CanvasRequest frame;
    frame.parts = parts;
    frame.draws = draws;
    frame.width = 1440;
    frame.height = 900;
    frame.mm_per_px = std::max(kBoardW / 1400.0f, kBoardH / 860.0f);
    frame.pixels_per_point = 1.0f;
    const double frame_ms = best_frame_ms(renderer, frame, runs);

    const std::vector<LayerDraw> alone_draw = {{0, {1, 1, 1, 1}, kFilled}};
    CanvasRequest baseline = frame;
    baseline.parts = alone_gpu;
    baseline.draws = alone_draw;
    const double alone_ms = best_frame_ms(renderer, baseline, runs);

    std::printf(
        "render_bench on %s: %zu capsules on %zu layers, fills of %zu triangles and %zu capsules on 4 "
        "layers, %zu draw entries at %u x %u\n",
        gl->renderer_name().c_str(), capsules, kLayers, triangles, fill_capsules, draws.size(), frame.width,
        frame.height);
    std::printf(
        "frame: %.2f ms; the same capsules alone in one pass: %.2f ms; frame / capsules alone: %.2f\n",
        frame_ms, alone_ms, frame_ms / alone_ms);
    std::printf("upload: %.2f ms for %.1f MB of geometry (%.0f MB/s)\n", upload_ms, double(bytes) / 1e6,
                double(bytes) / 1e3 / upload_ms);
    return 0;
}
