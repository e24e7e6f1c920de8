// tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... [--px-per-mm N] [--size WxH]
//                        [--palette soft|classic] [--fill filled|outline|hatched]
//
// Draws layers of the built board with the GPU board renderer on a headless GL context, from the
// engine's layer drawing preparation, the way the board view draws its first frame: default layer
// colours of the palette, the board outline filled in the substrate colour under everything, per
// layer its fills entry then its features entry, the top layer last, drill and rout layers on top.
//
//   open -> build board -> layer styles -> origin (centre of the extent) -> drawing parts of the
//   chosen layers -> draw list -> BoardRenderer::draw_canvas -> read back -> PNG

#include "inspect.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/text.h"
#include "design/layer_style.h"
#include "engine/layer_drawing.h"
#include "odb/text/numbers.h"
#include "raster/raster.h"
#include "render/board_renderer.h"
#include "render/headless_gl.h"

namespace tarvek::inspect {

using namespace tarvek::odb;

namespace {

using Rgba = std::array<float, 4>;

constexpr Rgba hex(std::uint32_t rgb, float alpha) {
    return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
            alpha};
}

constexpr std::uint32_t kDarkCanvas = 0x0A0A0A;    // the dark look's board view background
constexpr std::uint32_t kDarkSubstrate = 0x173D2C; // the dark look's board body

// The centre of the design's extent (profile, else board-context layers, else everything), each sum
// formed without overflow and halved toward zero; (0, 0) for an empty extent.
board::Point drawing_origin(const board::Board& b) {
    board::BoundingBox box = profile_box(b);
    if (box.is_empty())
        for (const auto& layer : b.layers)
            if (layer.context.type == LayerContext::Board && !layer.bounds.is_empty())
                board::union_box(box, layer.bounds);
    if (box.is_empty()) box = b.bounds;
    if (box.is_empty()) return {0, 0};
    const auto mid = [](std::int64_t a, std::int64_t c) {
        return std::int64_t((static_cast<__int128>(a) + c) / 2);
    };
    return {mid(box.min_x, box.max_x), mid(box.min_y, box.max_y)};
}

bool is_drill_or_rout(const design::LayerStyle& s) {
    return s.kind.type == LayerKind::Drill || s.kind.type == LayerKind::Rout;
}

// Shown layers in drawing order: other layers before drill and rout ones, the current layer last in
// its group, otherwise the higher matrix row first so that the top layer is drawn last.
std::vector<std::size_t> drawing_order(std::vector<std::size_t> shown,
                                       const std::vector<design::LayerStyle>& styles, std::size_t current) {
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
        const bool da = is_drill_or_rout(styles[a]), db = is_drill_or_rout(styles[b]);
        if (da != db) return !da;
        const bool ca = a == current, cb = b == current;
        if (ca != cb) return !ca;
        return styles[a].row > styles[b].row;
    });
    return shown;
}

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
    double px_per_mm = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool classic = false;
    std::uint8_t fill_mode = render::kFilled;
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
            if (!parsed || !(*parsed > 0)) return fail(usage);
            px_per_mm = *parsed;
        } else if (a == "--size" && has_value) {
            size = parse_size(argv[++i]);
            if (!size) return fail(usage);
        } else if (a == "--palette" && has_value) {
            const std::string v = argv[++i];
            if (v != "soft" && v != "classic") return fail(usage);
            classic = v == "classic";
        } else if (a == "--fill" && has_value) {
            const std::string v = argv[++i];
            if (v == "filled")
                fill_mode = render::kFilled;
            else if (v == "outline")
                fill_mode = render::kOutline;
            else if (v == "hatched")
                fill_mode = render::kHatched;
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
    const std::vector<design::LayerStyle> styles = design::default_layer_styles(b.layers);
    const std::size_t n = b.layers.size();

    for (const auto& name : names)
        if (std::none_of(b.layers.begin(), b.layers.end(),
                         [&](const auto& l) { return eq_ignore_case(name, l.name); }))
            return fail("no layer " + quote_text(name));
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < n; ++i) {
        const bool wanted = names.empty()
                                ? styles[i].visible
                                : std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                                      return eq_ignore_case(name, b.layers[i].name);
                                  });
        if (wanted) shown.push_back(i);
    }
    // The current layer as a freshly opened design has it: the top signal layer, else the first shown.
    std::size_t current = 0;
    if (auto top = std::find_if(styles.begin(), styles.end(),
                                [](const auto& s) {
                                    return s.side == design::LayerSide::Top &&
                                           s.kind.type == LayerKind::Signal;
                                });
        top != styles.end())
        current = std::size_t(top - styles.begin());
    else if (auto first = std::find_if(styles.begin(), styles.end(), [](const auto& s) { return s.visible; });
             first != styles.end())
        current = std::size_t(first - styles.begin());

    // The view: the outline and the shown layers, with a margin of 10 pixels.
    board::BoundingBox view = profile_box(b);
    for (std::size_t i : shown)
        board::union_box(view, b.layers[i].bounds);
    if (view.is_empty()) view = board::BoundingBox{0, 0, 1'000'000, 1'000'000};
    const double w_mm = board::diff_f(view.max_x, view.min_x) / 1e6,
                 h_mm = board::diff_f(view.max_y, view.min_y) / 1e6;
    constexpr double kMargin = 10;

    auto gl = render::HeadlessGl::make();
    if (!gl) return fail("render: " + gl.error());
    auto made = render::BoardRenderer::make();
    if (!made) return fail(made.error().text() + " (" + made.error().detail + ")");
    render::BoardRenderer renderer = std::move(made).value();
    const double max_side = std::min<double>(renderer.size_limit, raster::kMaxImageSide);

    std::uint32_t width = 0, height = 0;
    if (size) {
        width = std::uint32_t(std::min<double>(size->first, max_side));
        height = std::uint32_t(std::min<double>(size->second, max_side));
        if (px_per_mm <= 0)
            px_per_mm = std::min(std::max(width - 2 * kMargin, 1.0) / std::max(w_mm, 1e-3),
                                 std::max(height - 2 * kMargin, 1.0) / std::max(h_mm, 1e-3));
    } else {
        if (px_per_mm <= 0) px_per_mm = std::min(20.0, 2000.0 / std::max({w_mm, h_mm, 1e-3}));
        const double side = std::max(w_mm, h_mm) * px_per_mm + 2 * kMargin;
        if (side > max_side) px_per_mm *= (max_side - 2 * kMargin) / (side - 2 * kMargin);
        width = std::uint32_t(std::clamp(std::round(w_mm * px_per_mm + 2 * kMargin), 1.0, max_side));
        height = std::uint32_t(std::clamp(std::round(h_mm * px_per_mm + 2 * kMargin), 1.0, max_side));
    }

    // Drawing parts in the board view's slots: features 0..n-1, fills n..2n-1, the outline at 2n.
    const board::Point origin = drawing_origin(b);
    std::vector<engine::LayerGeometry> parts(2 * n + 1);
    for (std::size_t i : shown) {
        engine::LayerDrawing d = engine::build_layer_drawing(b.layers[i], origin, false);
        parts[i] = std::move(d.features);
        parts[n + i] = std::move(d.fills);
    }
    parts[2 * n] = engine::build_profile_drawing(b, origin);

    const std::vector<Rgba> colours = classic ? [&] {
        std::vector<Rgba> c;
        for (const auto& s : styles)
            c.push_back(s.colour);
        return c;
    }()
                                              : design::soft_layer_colours(styles);
    std::vector<render::LayerDraw> draws;
    if (!parts[2 * n].empty())
        draws.push_back({2 * n, classic ? hex(0x000000, 1) : hex(kDarkSubstrate, 1), render::kFilled});
    for (std::size_t i : drawing_order(shown, styles, current)) {
        if (!parts[n + i].empty()) draws.push_back({n + i, colours[i], fill_mode});
        draws.push_back({i, colours[i], render::kFilled});
    }

    const std::vector<render::LayerGpu> gpu = render::upload_layer_geometry(parts);
    renderer.clear_colour = hex(kDarkCanvas, 1);
    render::CanvasRequest q;
    q.parts = gpu;
    q.draws = draws;
    q.width = width;
    q.height = height;
    q.centre = {float((double(view.min_x) + double(view.max_x)) / 2e6 - double(origin.x) / 1e6),
                float((double(view.min_y) + double(view.max_y)) / 2e6 - double(origin.y) / 1e6)};
    q.mm_per_px = float(1.0 / px_per_mm);
    q.pixels_per_point = 1.0f;
    if (auto drawn = renderer.draw_canvas(q); !drawn)
        return fail(drawn.error().text() + " (" + drawn.error().detail + ")");
    const std::uint32_t cw = renderer.canvas->width, ch = renderer.canvas->height;
    const auto picture =
        raster::Image::from_rgba(cw, ch, render::read_rgba(renderer.canvas_framebuffer(), cw, ch));
    if (auto r = picture.write_png(*out); !r) return fail(r.error());
    std::cerr << "rendered " << shown.size() << " layers (" << draws.size() << " draw entries), " << cw
              << " x " << ch << " px, " << px_per_mm << " px/mm on " << gl->renderer_name() << "\n";
    return 0;
}

} // namespace tarvek::inspect
