// tarvek-inspect view3d MODEL.step [--design PATH] [--beside] [--png OUT.png]
//                      [--view top|front|iso|bottom] [--size PX] [--runs N]
// Draws a STEP model with the 3D view's renderer on the headless GL context, with the two board sides
// of --design baked and laid over the model's board faces (the model is moved so that its box centre
// lies on the design's: a look at the renderer, not a placement check). Prints
// {"triangles","edge_points","upload_ms","bake_ms","bake_calling_thread_ms","bake_texels","frame_ms",
//  "frame_cpu_ms","background_ms","frame_per_background"} (--beside bakes on a thread of its own, as
// the window does): the upload once, a frame best of N with its GPU work
// finished and the CPU time the calls took, and the same frame with the background alone as the
// baseline.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <numbers>

#include "engine/model3d.h"
#include "engine/open_design.h"
#include "inspect.h"
#include "raster/raster.h"
#include "render/board_renderer.h"
#include "render/headless_gl.h"
#include "render/model_renderer.h"
#include "render/side_baker.h"

namespace tarvek::inspect {

namespace {

using Clock = std::chrono::steady_clock;

double cpu_ms() {
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// The board sides of the design, baked as the 3D view bakes them: at most 16 M texels and 50 texels
// per mm on a side, over the design's extent. With `beside`, on a thread of its own with a context
// sharing this one's objects, as the window does; `calling_ms` is the time the calling thread spent on
// the bake itself (for the window, the time its frame is held).
std::vector<render::DecalInput> bake_sides(const engine::OpenDesign& d, const step::Mesh3d& mesh, bool beside,
                                           std::uint64_t* texels, double* calling_ms) {
    auto renderer = render::BoardRenderer::make();
    if (!renderer) {
        std::cerr << renderer.error().detail << "\n";
        return {};
    }
    const std::vector<render::LayerGpu> parts = render::upload_layer_parts(d.layer_drawing_parts());
    const render::BakeSize size =
        render::bake_size(d.design.extent(), {d.origin.x, d.origin.y}, std::int64_t{renderer->size_limit});
    const engine::SideBake sides[] = {d.side_layers_3d(true), d.side_layers_3d(false)};
    const std::vector<render::SideBakeJob> jobs = render::side_bake_jobs(sides, size);
    std::unique_ptr<render::SideBaker> baker;
    if (beside) {
        auto shared = render::HeadlessGl::make_sharing_current();
        if (!shared) std::cerr << shared.error() << "\n";
        if (shared) baker = render::SideBaker::start(std::move(shared).value(), {});
        if (!baker) std::cerr << "no bake thread: baking here\n";
    }
    glFinish();
    const auto t0 = Clock::now();
    std::vector<std::optional<render::BakedSide>> images;
    if (baker) {
        baker->submit({1, render::copy_parts(parts, jobs), jobs});
        *calling_ms = ms_since(t0);
        if (auto outcome = baker->wait(1)) images = std::move(outcome->sides);
    } else {
        images = render::bake_here(*renderer, 1, parts, jobs).sides;
        glFinish();
        *calling_ms = ms_since(t0);
    }
    std::vector<render::DecalInput> out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!images[i]) continue;
        const bool top = i == 0;
        *texels += std::uint64_t(size.width_px) * size.height_px;
        out.push_back({size.rect, std::move(*images[i]), float(top ? mesh.top_z : mesh.bottom_z), top});
    }
    return out;
}

} // namespace

int view3d_command(int argc, char** argv) {
    const char* usage = "usage: tarvek-inspect view3d MODEL.step [--design PATH] [--beside] [--png OUT.png] "
                        "[--view top|front|iso|bottom] [--size PX] [--runs N]";
    std::optional<std::string> model_path, design_path, png;
    std::string view = "iso";
    bool beside = false;
    std::uint32_t size = 800, runs = 5;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--design" && i + 1 < argc)
            design_path = argv[++i];
        else if (a == "--png" && i + 1 < argc)
            png = argv[++i];
        else if (a == "--beside")
            beside = true;
        else if (a == "--view" && i + 1 < argc)
            view = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            size = std::uint32_t(std::clamp(std::atoi(argv[++i]), 16, 4096));
        else if (a == "--runs" && i + 1 < argc)
            runs = std::uint32_t(std::clamp(std::atoi(argv[++i]), 1, 1000));
        else if (!model_path)
            model_path = a;
        else
            return fail(usage);
    }
    if (!model_path) return fail(usage);

    auto gl = render::HeadlessGl::make();
    if (!gl) return fail(gl.error());
    auto loaded = engine::load_model3d_file(*model_path, *model_path, {});
    if (!loaded) return fail(loaded.error());
    step::Mesh3d mesh = *loaded->mesh;

    std::optional<engine::OpenDesign> design;
    if (design_path) {
        auto odb = open_design_path(*design_path);
        if (!odb) return fail(odb.error());
        NullProgressSink sink;
        engine::Progress progress = engine::Progress::make(sink);
        auto opened =
            engine::load_design(std::move(odb).value(), *design_path, progress, std::nullopt, false);
        if (!opened) return fail(opened.error());
        design.emplace(std::move(opened).value());
        // Onto the design's centre (frame mm).
        const board::BoundingBox box = design->design.extent();
        const double cx = double((box.min_x + box.max_x) / 2 - design->origin.x) / 1e6;
        const double cy = double((box.min_y + box.max_y) / 2 - design->origin.y) / 1e6;
        const double dx = cx - (mesh.bounds_min[0] + mesh.bounds_max[0]) / 2;
        const double dy = cy - (mesh.bounds_min[1] + mesh.bounds_max[1]) / 2;
        for (auto* list : {&mesh.positions, &mesh.edge_points})
            for (auto& p : *list)
                p = {float(p[0] + dx), float(p[1] + dy), p[2]};
    }

    auto made = render::ModelRenderer::make();
    if (!made) return fail(made.error().detail);
    render::ModelRenderer r = std::move(made).value();
    auto t0 = Clock::now();
    r.upload_model({mesh.positions, mesh.normals, mesh.colours, mesh.indices, mesh.edge_points});
    glFinish();
    const double upload_ms = ms_since(t0);
    if (!r.model) return fail("the model has no triangles to draw");

    std::uint64_t texels = 0;
    double bake_calling_ms = 0.0;
    t0 = Clock::now();
    if (design) r.set_decals(bake_sides(*design, mesh, beside, &texels, &bake_calling_ms));
    glFinish();
    const double bake_ms = ms_since(t0);

    constexpr double kPi = std::numbers::pi;
    render::Camera3d cam;
    if (view == "top") {
        cam.pitch = 0;
    } else if (view == "front") {
        cam.pitch = kPi / 2;
    } else if (view == "bottom") {
        cam.pitch = kPi;
    } else {
        cam.yaw = -0.4363323129985824;
        cam.pitch = 0.9599310885968813;
    }
    const render::ModelBounds b = r.model->bounds;
    std::copy(b.centre.begin(), b.centre.end(), cam.target);
    cam.half_height = b.radius * 1.05;

    auto frame = [&](bool background_only) {
        double best = INFINITY, best_cpu = INFINITY;
        for (std::uint32_t i = 0; i < runs; ++i) {
            const double c0 = cpu_ms();
            const auto w0 = Clock::now();
            if (background_only) {
                std::optional<render::ModelGpu> kept;
                std::swap(kept, r.model);
                (void)r.draw(cam, {size, size, 1.0f});
                std::swap(kept, r.model);
            } else {
                (void)r.draw(cam, {size, size, 1.0f});
            }
            glFinish();
            best = std::min(best, ms_since(w0));
            best_cpu = std::min(best_cpu, cpu_ms() - c0);
        }
        return std::pair{best, best_cpu};
    };
    const auto [background_ms, background_cpu] = frame(true);
    const auto [frame_ms, frame_cpu] = frame(false);
    (void)background_cpu;

    Json out;
    out["triangles"] = r.model->index_count / 3;
    out["edge_points"] = r.model->edge_count;
    out["upload_ms"] = upload_ms;
    out["bake_ms"] = bake_ms;
    out["bake_calling_thread_ms"] = bake_calling_ms;
    out["bake_texels"] = texels;
    out["frame_ms"] = frame_ms;
    out["frame_cpu_ms"] = frame_cpu;
    out["background_ms"] = background_ms;
    out["frame_per_background"] = frame_ms / std::max(background_ms, 1e-6);
    std::cout << out.dump(2) << "\n";

    if (png) {
        const auto rgba = render::read_rgba(r.picture_framebuffer(), size, size);
        auto written = raster::Image::from_rgba(size, size, rgba).write_png(*png);
        if (!written) return fail(written.error());
    }
    return 0;
}

} // namespace tarvek::inspect
