// The web build's viewer: opens the project the page carries, answers what the page's panels list
// (layers, comments) and draws the board with the GPU board renderer on the page's WebGL2 canvas.
// viewer.js drives it: it holds the view (centre, zoom), handles the pointer and builds the panels.
//
//   tv_open(bytes) -> load_project (labels off) -> layer list from the design's styles and the
//   project's stored view set-up -> tv_start_gl(canvas) -> upload the drawings -> tv_draw per frame
//
// Everything runs on the page's one thread; the engine's pools fall back on it.

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "engine/open_project.h"
#include "render/board_renderer.h"

namespace tarvek::web {

namespace {

constexpr std::array<float, 4> kBackground{0x0A / 255.0f, 0x0A / 255.0f, 0x0A / 255.0f, 1.0f};
constexpr std::array<float, 4> kSubstrate{0x17 / 255.0f, 0x3D / 255.0f, 0x2C / 255.0f, 1.0f};

struct LayerShown {
    std::array<float, 4> colour{};
    bool visible = false;
};

struct Viewer {
    std::optional<engine::OpenDesign> design;
    std::vector<LayerShown> layers; // one per board layer
    std::string error;              // of the last failed call
    std::string text;               // the last text handed to the page
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
    std::optional<render::BoardRenderer> renderer;
    std::vector<render::LayerGpu> parts; // features of each layer, fills of each layer, the profile
};

Viewer& viewer() {
    static Viewer v; // the page holds one viewer for its lifetime
    return v;
}

// The program's default look (the Soft palette), then what the stored view set-up says of layers it
// names.
std::vector<LayerShown> initial_layers(const engine::OpenDesign& d) {
    std::vector<LayerShown> out;
    const std::vector<design::Colour> colours = design::soft_layer_colours(d.design.layer_styles);
    for (std::size_t i = 0; i < colours.size(); ++i)
        out.push_back({colours[i], d.design.layer_styles[i].visible});
    const nlohmann::json& ui = d.ui;
    if (!ui.is_object() || !ui.contains("layers") || !ui["layers"].is_array()) return out;
    for (const auto& stored : ui["layers"]) {
        if (!stored.is_object() || !stored.contains("name") || !stored["name"].is_string()) continue;
        const std::string& name = stored["name"].get_ref<const std::string&>();
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!eq_ignore_case(d.design.layer_styles[i].name, name)) continue;
            if (stored.contains("visible") && stored["visible"].is_boolean())
                out[i].visible = stored["visible"].get<bool>();
            if (stored.contains("color") && stored["color"].is_array() && stored["color"].size() == 4) {
                std::array<float, 4> c{};
                bool ok = true;
                for (std::size_t k = 0; k < 4; ++k) {
                    const auto& v = stored["color"][k];
                    ok = ok && v.is_number() && std::isfinite(v.get<double>());
                    if (ok) c[k] = std::clamp(float(v.get<double>()), 0.0f, 1.0f);
                }
                if (ok) out[i].colour = c;
            }
            break;
        }
    }
    return out;
}

bool drill_or_rout(const design::LayerStyle& s) {
    return s.kind.type == odb::LayerKind::Drill || s.kind.type == odb::LayerKind::Rout;
}

// The board outline first, then the shown layers, drill and rout ones last, otherwise the higher
// matrix row first so that the top layer is drawn last; each layer's fills under its features.
std::vector<render::LayerDraw> draw_list(const Viewer& v) {
    const auto& styles = v.design->design.layer_styles;
    const std::size_t n = styles.size();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < n && i < v.layers.size(); ++i)
        if (v.layers[i].visible) shown.push_back(i);
    std::stable_sort(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
        const bool da = drill_or_rout(styles[a]), db = drill_or_rout(styles[b]);
        if (da != db) return !da;
        return styles[a].row > styles[b].row;
    });
    std::vector<render::LayerDraw> out;
    out.push_back({2 * n, kSubstrate, render::kFilled});
    for (std::size_t i : shown) {
        out.push_back({n + i, v.layers[i].colour, render::kFilled});
        out.push_back({i, v.layers[i].colour, render::kFilled});
    }
    return out;
}

const char* hand_out(std::string s) {
    viewer().text = std::move(s);
    return viewer().text.c_str();
}

double mm(std::int64_t nm, std::int64_t origin) {
    return (double(nm) - double(origin)) / 1e6;
}

} // namespace

} // namespace tarvek::web

using namespace tarvek;
using tarvek::web::viewer;

extern "C" {

// Opens the packed project; 0 on success, else 1 with the reason in tv_error.
EMSCRIPTEN_KEEPALIVE int tv_open(const char* bytes, std::size_t size, const char* name) {
    auto& v = viewer();
    NullProgressSink sink;
    engine::Progress progress = engine::Progress::make(sink);
    auto opened = engine::load_project(std::string(bytes, size), name, progress, false);
    if (!opened) {
        v.error = opened.error();
        return 1;
    }
    v.parts.clear();
    v.design.emplace(std::move(opened).value());
    v.layers = web::initial_layers(*v.design);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* tv_error() {
    return viewer().error.c_str();
}

EMSCRIPTEN_KEEPALIVE int tv_layer_count() {
    const auto& v = viewer();
    return v.design ? int(v.design->design.layer_styles.size()) : 0;
}

// {"name", "step", "extent": [x0, y0, x1, y1] in mm about the drawings' origin or null, "layers":
// [{"name", "group", "visible", "color"}], "comments": [{"id", "author", "body", "status",
// "severity", "place", "at": [x, y] or null}]}.
EMSCRIPTEN_KEEPALIVE const char* tv_summary() {
    const auto& v = viewer();
    if (!v.design) return web::hand_out("null");
    const auto& d = *v.design;
    const board::Point o = d.origin;
    nlohmann::ordered_json j;
    j["name"] = d.name;
    j["step"] = d.design.board.step_name;
    const board::BoundingBox box = d.design.extent();
    j["extent"] = box.is_empty()
                      ? nlohmann::ordered_json(nullptr)
                      : nlohmann::ordered_json::array({web::mm(box.min_x, o.x), web::mm(box.min_y, o.y),
                                                       web::mm(box.max_x, o.x), web::mm(box.max_y, o.y)});
    auto& layers = j["layers"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < d.design.layer_styles.size(); ++i) {
        const auto& s = d.design.layer_styles[i];
        layers.push_back({{"name", s.name},
                          {"group", s.group},
                          {"visible", v.layers[i].visible},
                          {"color", v.layers[i].colour}});
    }
    auto& comments = j["comments"] = nlohmann::ordered_json::array();
    for (const auto& c : d.review.comments) {
        nlohmann::ordered_json at = nullptr;
        std::visit(
            [&](const auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, review::AreaAnchor>)
                    at = {(web::mm(a.min.x, o.x) + web::mm(a.max.x, o.x)) / 2,
                          (web::mm(a.min.y, o.y) + web::mm(a.max.y, o.y)) / 2};
                else
                    at = {web::mm(a.at.x, o.x), web::mm(a.at.y, o.y)};
            },
            c.anchor.value);
        comments.push_back({{"id", c.id},
                            {"author", c.author},
                            {"body", c.body},
                            {"status", review::status_word(c.status)},
                            {"severity", review::severity_word(c.severity)},
                            {"place", c.anchor.label()},
                            {"at", at}});
    }
    return web::hand_out(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

EMSCRIPTEN_KEEPALIVE void tv_set_visible(int layer, int visible) {
    auto& v = viewer();
    if (layer >= 0 && std::size_t(layer) < v.layers.size())
        v.layers[std::size_t(layer)].visible = visible != 0;
}

// Makes a WebGL2 context on the canvas (a CSS selector) and uploads the drawings; 0 on success, else 1
// with the reason in tv_error.
EMSCRIPTEN_KEEPALIVE int tv_start_gl(const char* canvas) {
    auto& v = viewer();
    if (!v.design) {
        v.error = "no project is open";
        return 1;
    }
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = false;
    a.stencil = false;
    a.antialias = false;
    a.premultipliedAlpha = true;
    v.gl = emscripten_webgl_create_context(canvas, &a);
    if (v.gl <= 0 || emscripten_webgl_make_context_current(v.gl) != EMSCRIPTEN_RESULT_SUCCESS) {
        v.error = std::string(render::kNoGpuText);
        return 1;
    }
    auto made = render::BoardRenderer::make();
    if (!made) {
        v.error = made.error().text() + " (" + made.error().detail + ")";
        return 1;
    }
    v.renderer.emplace(std::move(made).value());
    v.renderer->clear_colour = web::kBackground;
    const auto parts = v.design->layer_drawing_parts();
    v.parts = render::upload_layer_parts(parts);
    return 0;
}

// Draws a frame of width x height device pixels centred on (cx, cy) mm at mm_per_px; 0 on success.
EMSCRIPTEN_KEEPALIVE int tv_draw(int width, int height, double cx, double cy, double mm_per_px,
                                 double pixels_per_point) {
    auto& v = viewer();
    if (!v.renderer || width <= 0 || height <= 0) return 1;
    const std::vector<render::LayerDraw> draws = web::draw_list(v);
    render::CanvasRequest request;
    request.parts = v.parts;
    request.draws = draws;
    request.width = std::uint32_t(width);
    request.height = std::uint32_t(height);
    request.centre = {float(cx), float(cy)};
    request.mm_per_px = float(mm_per_px);
    request.pixels_per_point = float(pixels_per_point);
    if (auto r = v.renderer->draw_canvas(request); !r) {
        v.error = r.error().text();
        return 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(web::kBackground[0], web::kBackground[1], web::kBackground[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    v.renderer->present();
    return 0;
}

} // extern "C"
