// tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... [--px-per-mm N] [--size WxH]
//                        [--palette soft|classic] [--fill filled|outline|hatched]
//
// Draws layers of the built board with the GPU board renderer on a headless GL context, from the
// engine's layer drawing preparation and its draw list, the way the board view draws a freshly opened
// design: default layer colours of the palette, the board outline filled in the substrate colour under
// everything, per layer its fills entry then its features entry, the top layer last, drill and rout
// layers on top.
//
//   open -> build board -> layer styles -> origin (centre of the extent) -> drawing parts of the
//   chosen layers -> engine::layer_draw_list -> BoardRenderer::draw_canvas -> read back -> PNG

#include "inspect.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/text.h"
#include "design/design.h"
#include "design/layer_style.h"
#include "engine/draw_list.h"
#include "engine/layer_drawing.h"
#include "engine/open_design.h"
#include "odb/text/numbers.h"
#include "raster/raster.h"
#include "render/board_renderer.h"
#include "render/headless_gl.h"

namespace tarvek::inspect {

using namespace tarvek::odb;

namespace {

// Splits at the first 'x' or 'X' and requires two whole numbers from 1 to 16384, so "800x600"
// gives (800, 600) while "800.5x600", "0x600" and "800" are refused. The !(>= 1) form also rejects
// a NaN.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(const std::string& v) {
    const auto x = v.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_finite_float(v.substr(0, x)), h = parse_finite_float(v.substr(x + 1));
    if (!w || !h || !(*w >= 1) || !(*h >= 1) || *w > 16384 || *h > 16384 || *w != std::floor(*w) ||
        *h != std::floor(*h))
        return std::nullopt;
    return std::pair{std::uint32_t(*w), std::uint32_t(*h)};
}

} // namespace

int render_command(int argc, char** argv) {
    std::optional<std::string> path, out, wanted_step;
    std::vector<std::string> names;
    // 0 means no scale was given, so one is derived from the size or the board below.
    double px_per_mm = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    engine::Palette palette = engine::Palette::Soft;
    engine::FillStyle fill_style = engine::FillStyle::Filled;
    const char* usage =
        "usage: tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... "
        "[--px-per-mm N] [--size WxH] [--palette soft|classic] [--fill filled|outline|hatched]";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--out" && has_value)
            out = argv[++i];
        else if (a == "--step" && has_value)
            wanted_step = argv[++i];
        else if (a == "--layer" && has_value)
            names.push_back(argv[++i]);
        else if (a == "--px-per-mm" && has_value) {
            auto parsed = parse_finite_float(argv[++i]);
            // Zero and negative scales are refused, which leaves the 0 above free to mean unset.
            if (!parsed || !(*parsed > 0)) return fail(usage);
            px_per_mm = *parsed;
        } else if (a == "--size" && has_value) {
            size = parse_size(argv[++i]);
            if (!size) return fail(usage);
        } else if (a == "--palette" && has_value) {
            const std::string v = argv[++i];
            if (v != "soft" && v != "classic") return fail(usage);
            palette = v == "classic" ? engine::Palette::Classic : engine::Palette::Soft;
        } else if (a == "--fill" && has_value) {
            const std::string v = argv[++i];
            if (v == "filled")
                fill_style = engine::FillStyle::Filled;
            else if (v == "outline")
                fill_style = engine::FillStyle::Outline;
            else if (v == "hatched")
                fill_style = engine::FillStyle::Hatched;
            else
                return fail(usage);
        } else if (!path && a.rfind("--", 0) != 0)
            path = a;
        else
            return fail(usage);
    }
    if (!path || !out) return fail(usage);
    ContainerLimits limits = machine_container_limits();
    auto container = open_path(*path, limits);
    if (!container) return fail(container.error().text());
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return fail(design.error().text());
    auto built = build_board(*design, wanted_step, nullptr);
    if (!built) return fail(built.error().text());
    const board::Board& b = *built;
    // One style per board layer, index-aligned with b.layers, which the views and the draw list
    // below rely on.
    const std::vector<design::LayerStyle> styles = design::default_layer_styles(b.layers);
    const std::size_t n = b.layers.size();

    // Every requested name must match a layer, case-insensitively, before anything is drawn.
    for (const auto& name : names)
        if (std::none_of(b.layers.begin(), b.layers.end(),
                         [&](const auto& l) { return eq_ignore_case(name, l.name); }))
            return fail("no layer " + quote_text(name));
    // The layers as a freshly opened design shows them, or only the chosen ones.
    std::vector<engine::LayerView> views = engine::default_layer_views(palette, styles);
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < n; ++i) {
        // With no --layer the default visibility of each view is kept; with names it is replaced,
        // so only the named layers show.
        if (!names.empty())
            views[i].visible = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                return eq_ignore_case(name, b.layers[i].name);
            });
        if (views[i].visible) shown.push_back(i);
    }

    // The view: the outline and the shown layers, with a margin of 10 pixels.
    board::BoundingBox view = profile_box(b);
    for (std::size_t i : shown)
        board::union_box(view, b.layers[i].bounds);
    // With no outline and nothing on the shown layers, a 1 mm square at the origin is framed
    // instead.
    if (view.is_empty()) view = board::BoundingBox{0, 0, 1'000'000, 1'000'000};
    const double w_mm = board::diff_f(view.max_x, view.min_x) / 1e6,
                 h_mm = board::diff_f(view.max_y, view.min_y) / 1e6;
    // Pixels left free on each side of the view.
    constexpr double kMargin = 10;

    // The headless context is created before the renderer and lives until the function returns,
    // covering drawing and read-back.
    auto gl = render::HeadlessGl::make();
    if (!gl) return fail("render: " + gl.error());
    auto made = render::BoardRenderer::make();
    if (!made) return fail(made.error().text() + " (" + made.error().detail + ")");
    render::BoardRenderer renderer = std::move(made).value();
    // The image side is capped by both the renderer's limit and the raster image limit.
    const double max_side = std::min<double>(renderer.size_limit, raster::kMaxImageSide);

    std::uint32_t width = 0, height = 0;
    if (size) {
        width = std::uint32_t(std::min<double>(size->first, max_side));
        height = std::uint32_t(std::min<double>(size->second, max_side));
        // The scale is the smaller of the two fits inside the margins, for example a 1000x500
        // image of a 100 x 20 mm view gives min(980/100, 480/20) = 9.8 px/mm. The 1e-3 mm floor
        // keeps a zero-width view from dividing by zero.
        if (px_per_mm <= 0)
            px_per_mm = std::min(std::max(width - 2 * kMargin, 1.0) / std::max(w_mm, 1e-3),
                                 std::max(height - 2 * kMargin, 1.0) / std::max(h_mm, 1e-3));
    } else {
        // The default is 20 px/mm, lowered so the longer side is about 2000 px: a 50 mm board
        // stays at 20, a 300 mm board gets about 6.67.
        if (px_per_mm <= 0) px_per_mm = std::min(20.0, 2000.0 / std::max({w_mm, h_mm, 1e-3}));
        const double side = std::max(w_mm, h_mm) * px_per_mm + 2 * kMargin;
        // When the longer side with its margins exceeds the cap, the scale shrinks so the drawn
        // part fills exactly the cap minus the margins.
        if (side > max_side) px_per_mm *= (max_side - 2 * kMargin) / (side - 2 * kMargin);
        width = std::uint32_t(std::clamp(std::round(w_mm * px_per_mm + 2 * kMargin), 1.0, max_side));
        height = std::uint32_t(std::clamp(std::round(h_mm * px_per_mm + 2 * kMargin), 1.0, max_side));
    }

    // Drawing parts in the board view's slots: features 0..n-1, fills n..2n-1, the outline at 2n.
    const board::Point origin = engine::drawing_origin(design::board_extent(b));
    // Slots of hidden layers stay empty; only shown layers get geometry.
    std::vector<engine::LayerGeometry> parts(2 * n + 1);
    for (std::size_t i : shown) {
        engine::LayerDrawing d = engine::build_layer_drawing(b.layers[i], origin, false);
        parts[engine::features_slot(i)] = std::move(d.features);
        parts[engine::fills_slot(n, i)] = std::move(d.fills);
    }
    parts[engine::profile_slot(n)] = engine::build_profile_drawing(b, origin);

    engine::DrawListInput in;
    in.styles = styles;
    in.views = views;
    // The draw list sees only the fills slots, which depends on fills_slot(n, i) lying in the
    // n..2n-1 range.
    in.fills = std::span(parts).subspan(n, n);
    // An empty outline drawing tells the draw list there is no substrate fill to draw.
    in.profile_drawn = !parts[engine::profile_slot(n)].empty();
    in.current_layer = engine::initial_current_layer(styles);
    in.fill_settings.style = fill_style;
    in.palette = palette;
    const std::vector<render::LayerDraw> draws = engine::layer_draw_list(in);

    // Every slot, including the empty ones, is uploaded in slot order.
    const std::vector<render::LayerGpu> gpu = render::upload_layer_geometry(parts);
    renderer.clear_colour = engine::kBoardBackground;
    render::CanvasRequest q;
    q.parts = gpu;
    q.draws = draws;
    q.width = width;
    q.height = height;
    // The view box centre in millimetres relative to the drawing origin: a view from 0 to 100 mm
    // with the origin at 50 mm gives a centre of 0.
    q.centre = {float((double(view.min_x) + double(view.max_x)) / 2e6 - double(origin.x) / 1e6),
                float((double(view.min_y) + double(view.max_y)) / 2e6 - double(origin.y) / 1e6)};
    q.mm_per_px = float(1.0 / px_per_mm);
    q.pixels_per_point = 1.0f;
    if (auto drawn = renderer.draw_canvas(q); !drawn)
        return fail(drawn.error().text() + " (" + drawn.error().detail + ")");
    // The size is read back from the renderer's canvas, not taken from the requested width and
    // height.
    const std::uint32_t cw = renderer.canvas->width, ch = renderer.canvas->height;
    const auto picture =
        raster::Image::from_rgba(cw, ch, render::read_rgba(renderer.canvas_framebuffer(), cw, ch));
    if (auto r = picture.write_png(*out); !r) return fail(r.error());
    // The summary goes to standard error; the only output file is the PNG.
    std::cerr << "rendered " << shown.size() << " layers (" << draws.size() << " draw entries), " << cw
              << " x " << ch << " px, " << px_per_mm << " px/mm on " << gl->renderer_name() << "\n";
    return 0;
}

} // namespace tarvek::inspect
