// tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... [--px-per-mm N]
//
// Draws the chosen layers (default: every board-context layer) of the built board, each filled by the
// even-odd rule with its negative shapes clearing, one colour per layer, stacked in matrix order, with
// the board outline on top.

#include "inspect.h"

#include <algorithm>
#include <iostream>

#include "base/text.h"
#include "odb/text/numbers.h"
#include "raster/raster.h"

namespace tarvek::inspect {

using namespace tarvek::odb;

namespace {

// Distinct colours for stacked layers.
raster::Colour layer_colour(std::size_t k) {
    static constexpr raster::Colour kPalette[] = {
        {230, 160, 60, 200}, {60, 140, 230, 200}, {80, 200, 90, 200},  {220, 70, 70, 200},
        {200, 90, 220, 200}, {60, 210, 210, 200}, {230, 220, 80, 200}, {150, 150, 150, 200},
    };
    return kPalette[k % std::size(kPalette)];
}

} // namespace

int render_command(int argc, char** argv) {
    std::optional<std::string> path, out, wanted_step;
    std::vector<std::string> names;
    double px_per_mm = 0;
    const char* usage =
        "usage: tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... [--px-per-mm N]";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--step" && i + 1 < argc)
            wanted_step = argv[++i];
        else if (a == "--layer" && i + 1 < argc)
            names.push_back(argv[++i]);
        else if (a == "--px-per-mm" && i + 1 < argc) {
            const std::string v = argv[++i];
            auto parsed = parse_finite_float(v);
            if (!parsed || !(*parsed > 0)) return fail(usage);
            px_per_mm = *parsed;
        } else if (!path)
            path = a;
        else
            return fail(usage);
    }
    if (!path || !out) return fail(usage);
    ContainerLimits limits;
    auto container = open_path(*path, limits);
    if (!container) return fail(container.error().text());
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return fail(design.error().text());
    auto built = build_board(*design, wanted_step, nullptr);
    if (!built) return fail(built.error().text());
    const board::Board& b = *built;

    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < b.layers.size(); ++i) {
        const bool wanted = names.empty()
                                ? b.layers[i].context.type == LayerContext::Board
                                : std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                                      return eq_ignore_case(n, b.layers[i].name);
                                  });
        if (wanted) chosen.push_back(i);
    }
    for (const auto& n : names)
        if (std::none_of(b.layers.begin(), b.layers.end(),
                         [&](const auto& l) { return eq_ignore_case(n, l.name); }))
            return fail("no layer " + quote_text(n));

    board::BoundingBox view = profile_box(b);
    for (std::size_t i : chosen)
        board::union_box(view, b.layers[i].bounds);
    if (view.is_empty()) view = board::BoundingBox{0, 0, 1'000'000, 1'000'000};
    const double w_mm = board::diff_f(view.max_x, view.min_x) / 1e6,
                 h_mm = board::diff_f(view.max_y, view.min_y) / 1e6;
    constexpr double kMargin = 10;
    if (px_per_mm <= 0) px_per_mm = std::min(20.0, 2000.0 / std::max({w_mm, h_mm, 1e-3}));
    const double max_side = raster::kMaxImageSide;
    const double side = std::max(w_mm, h_mm) * px_per_mm + 2 * kMargin;
    if (side > max_side) px_per_mm *= (max_side - 2 * kMargin) / (side - 2 * kMargin);
    const auto width = std::uint32_t(std::clamp(w_mm * px_per_mm + 2 * kMargin, 1.0, max_side));
    const auto height = std::uint32_t(std::clamp(h_mm * px_per_mm + 2 * kMargin, 1.0, max_side));
    const double x0 = double(view.min_x) / 1e6 - kMargin / px_per_mm,
                 y0 = double(view.min_y) / 1e6 - kMargin / px_per_mm;

    raster::Image picture(width, height, raster::Colour{16, 20, 24, 255});
    picture.set_view(x0, y0, px_per_mm);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        // Each layer alone first, so that its negative shapes clear only its own copper.
        raster::Image layer(width, height, raster::Colour{0, 0, 0, 0});
        layer.set_view(x0, y0, px_per_mm);
        for (const auto& shape : b.layers[chosen[k]].shapes)
            layer.draw_shape(shape, raster::Colour{255, 255, 255, 255});
        std::vector<std::vector<board::PointF>> runs;
        const auto& px = layer.rgba();
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint32_t x = 0;
            while (x < width) {
                while (x < width && px[(std::size_t{y} * width + x) * 4 + 3] == 0)
                    ++x;
                const std::uint32_t start = x;
                while (x < width && px[(std::size_t{y} * width + x) * 4 + 3] != 0)
                    ++x;
                if (x > start)
                    runs.push_back({{double(start), double(y)},
                                    {double(x), double(y)},
                                    {double(x), double(y + 1)},
                                    {double(start), double(y + 1)}});
            }
        }
        picture.fill_pixel_contours(runs, layer_colour(k), false);
    }
    // The board outline, one pixel wide.
    const double hw = 0.5e6 / px_per_mm;
    for (const auto& c : b.profile)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const auto& p = c[i];
            const auto& q = c[(i + 1) % c.size()];
            picture.fill_primitive(board::Stroke{std::int64_t(hw), p.x, p.y, q.x, q.y},
                                   raster::Colour{255, 255, 255, 255});
        }
    if (auto r = picture.write_png(*out); !r) return fail(r.error());
    std::cerr << "rendered " << chosen.size() << " layers, " << width << " x " << height << " px, "
              << px_per_mm << " px/mm\n";
    return 0;
}

} // namespace tarvek::inspect
