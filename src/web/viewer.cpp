// The web build's viewer: opens the project the page carries (and the revision it was compared with),
// answers what the page's panels list (layers in their groups, comments and where each is framed, the
// view the review was left at) and draws the board with the GPU board renderer on the page's WebGL2
// canvas. viewer.js drives it: it holds the view (centre, zoom), handles the pointer and builds the
// panels.
//
//   tv_start_gl(canvas) -> the renderer, its pipelines used once (compiled while the project opens)
//   -> tv_open(bytes) -> load_project (labels off) -> layer list from the design's styles and the
//   project's stored view set-up -> upload the drawings
//   -> tv_frame per animation frame: each side's kept canvas aimed at the view, pieces of the next one
//      drawn within the frame's time (the first board whole), the kept canvases shown moved and scaled
//      meanwhile
//   tv_open_compare(bytes) after the first board: the revision, drawn right of the split
//
// Everything runs on the page's one thread; the engine's pools fall back on it.

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "engine/draw_list.h"
#include "engine/open_project.h"
#include "render/board_renderer.h"
#include "render/kept_canvas.h"

namespace tarvek::web {

namespace {

using Json = nlohmann::ordered_json;

// One design on the canvas: the open one (left of the split, or alone) or the revision compared with.
struct Side {
    std::optional<engine::OpenDesign> design;
    std::vector<engine::LayerView> layers; // one per board layer
    std::vector<render::LayerGpu> parts;   // features of each layer, fills of each layer, the profile
    render::KeptCanvas canvas;             // drawn with the viewer's renderer, one side at a time
};

struct Viewer {
    Side open;                                              // the project's design
    Side compared;                                          // the revision compared with, once opened
    std::vector<std::optional<std::size_t>> compared_match; // per revision layer, the open layer named alike
    std::string error;                                      // of the last failed call
    std::string text;                                       // the last text handed to the page
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
    std::optional<render::BoardRenderer> renderer; // made by tv_start_gl, before a project is opened
    // What the page shows now, to know whether a frame must present again.
    std::optional<std::array<double, 6>> shown;
};

Viewer& viewer() {
    static Viewer v; // the page holds one viewer for its lifetime
    return v;
}

const char* hand_out(std::string s) {
    viewer().text = std::move(s);
    return viewer().text.c_str();
}

double mm(std::int64_t nm, std::int64_t origin) {
    return (double(nm) - double(origin)) / 1e6;
}

std::optional<std::size_t> layer_named(const std::vector<design::LayerStyle>& styles, std::string_view name) {
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (eq_ignore_case(styles[i].name, name)) return i;
    return std::nullopt;
}

// [SECTION] Layers

// The program's default look (the Soft palette), then what the stored view set-up says of layers it
// names.
std::vector<engine::LayerView> initial_layers(const engine::OpenDesign& d) {
    std::vector<engine::LayerView> out =
        engine::default_layer_views(engine::Palette::Soft, d.design.layer_styles);
    const nlohmann::json& ui = d.ui;
    if (!ui.is_object() || !ui.contains("layers") || !ui["layers"].is_array()) return out;
    for (const auto& stored : ui["layers"]) {
        if (!stored.is_object() || !stored.contains("name") || !stored["name"].is_string()) continue;
        const auto i = layer_named(d.design.layer_styles, stored["name"].get_ref<const std::string&>());
        if (!i || *i >= out.size()) continue;
        if (stored.contains("visible") && stored["visible"].is_boolean())
            out[*i].visible = stored["visible"].get<bool>();
        if (stored.contains("color") && stored["color"].is_array() && stored["color"].size() == 4) {
            std::array<float, 4> c{};
            bool ok = true;
            for (std::size_t k = 0; k < 4; ++k) {
                const auto& v = stored["color"][k];
                ok = ok && v.is_number() && std::isfinite(v.get<double>());
                if (ok) c[k] = std::clamp(float(v.get<double>()), 0.0f, 1.0f);
            }
            if (ok) out[*i].color = c;
        }
    }
    return out;
}

// The revision's layers: one named like an open-design layer shows as that layer does (its colour and
// visibility follow it), the others in their own default look.
void follow_open_layers(Viewer& v) {
    if (!v.compared.design) return;
    for (std::size_t i = 0; i < v.compared.layers.size() && i < v.compared_match.size(); ++i)
        if (const auto m = v.compared_match[i]; m && *m < v.open.layers.size())
            v.compared.layers[i] = v.open.layers[*m];
}

// The program's draw list of a freshly opened design with the page's layer views; the page has no
// current layer, so only the board's drawing order places the layers.
std::vector<render::LayerDraw> draw_list(const Side& side) {
    const engine::OpenDesign& d = *side.design;
    engine::DrawListInput in;
    in.styles = d.design.layer_styles;
    in.views = side.layers;
    in.fills = d.fill_drawings;
    in.profile_drawn = !d.profile_drawing.empty();
    in.current_layer = in.styles.size();
    return engine::layer_draw_list(in);
}

// The layer list's groups as the program shows them: "Board" (board layers but dielectric ones),
// "Documentation" (layers outside the board), "Dielectric" (closed at first); a dielectric layer
// outside the board stands in both of the last two. Empty groups are left out.
Json layer_groups(const std::vector<design::LayerStyle>& styles) {
    using Kind = odb::LayerKind;
    const struct {
        const char* title;
        bool open;
        bool (*member)(const design::LayerStyle&);
    } groups[] = {
        {"Board", true,
         [](const design::LayerStyle& s) { return s.board && s.kind.type != Kind::Dielectric; }},
        {"Documentation", true, [](const design::LayerStyle& s) { return !s.board; }},
        {"Dielectric", false, [](const design::LayerStyle& s) { return s.kind.type == Kind::Dielectric; }},
    };
    Json out = Json::array();
    for (const auto& g : groups) {
        Json members = Json::array();
        for (std::size_t i = 0; i < styles.size(); ++i)
            if (g.member(styles[i])) members.push_back(i);
        if (!members.empty()) out.push_back({{"title", g.title}, {"open", g.open}, {"members", members}});
    }
    return out;
}

// [SECTION] Views

Json point_mm(const review::ReviewPoint& p, board::Point o) {
    return Json::array({mm(p.x, o.x), mm(p.y, o.y)});
}

// The view the review was left at: {"centre": [x, y] mm, "mm_per_pt"} when the stored view set-up
// holds both a centre and a finite, positive zoom; else null (the board is fitted).
Json stored_view(const engine::OpenDesign& d) {
    const nlohmann::json& ui = d.ui;
    if (!ui.is_object() || !ui.contains("center_nm") || !ui.contains("nm_per_pt")) return nullptr;
    const auto& c = ui["center_nm"];
    const auto& z = ui["nm_per_pt"];
    if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer())
        return nullptr;
    if (!z.is_number() || !std::isfinite(z.get<double>()) || !(z.get<double>() > 0.0)) return nullptr;
    const auto coordinate = [](const nlohmann::json& v) {
        return v.is_number_unsigned() ? double(v.get<std::uint64_t>()) : double(v.get<std::int64_t>());
    };
    return {{"centre",
             {(coordinate(c[0]) - double(d.origin.x)) / 1e6, (coordinate(c[1]) - double(d.origin.y)) / 1e6}},
            {"mm_per_pt", z.get<double>() / 1e6}};
}

// A comment as the page lists and frames it, as the program shows a comment: its anchor's layer made
// visible ("layer"), the view centred on its point ("centre") or framing its area ("box"), then the
// view remembered with it ("view": centre, zoom when valid, the layers it showed).
Json comment_json(const engine::OpenDesign& d, const review::Comment& c) {
    const board::Point o = d.origin;
    const auto& styles = d.design.layer_styles;
    Json at = nullptr, frame = nullptr;
    std::optional<std::size_t> layer;
    if (const auto* p = std::get_if<review::PointAnchor>(&c.anchor.value)) {
        at = point_mm(p->at, o);
        frame = {{"centre", at}};
        if (p->layer) layer = layer_named(styles, *p->layer);
    } else if (const auto* a = std::get_if<review::AreaAnchor>(&c.anchor.value)) {
        at = {(mm(a->min.x, o.x) + mm(a->max.x, o.x)) / 2, (mm(a->min.y, o.y) + mm(a->max.y, o.y)) / 2};
        frame = {{"box",
                  {mm(std::min(a->min.x, a->max.x), o.x), mm(std::min(a->min.y, a->max.y), o.y),
                   mm(std::max(a->min.x, a->max.x), o.x), mm(std::max(a->min.y, a->max.y), o.y)}}};
        if (a->layer) layer = layer_named(styles, *a->layer);
    } else {
        const auto& k = std::get<review::ComponentAnchor>(c.anchor.value);
        at = point_mm(k.at, o);
        frame = {{"centre", at}};
        for (const auto& comp : d.design.components)
            if (comp.designator == k.refdes) {
                layer = design::outer_copper_layer(styles, comp.bottom);
                break;
            }
    }
    Json view = nullptr;
    if (c.view) {
        Json layers = nullptr;
        if (!c.view->layers.empty()) {
            layers = Json::array();
            for (std::size_t i = 0; i < styles.size(); ++i)
                if (std::any_of(c.view->layers.begin(), c.view->layers.end(),
                                [&](const std::string& s) { return eq_ignore_case(s, styles[i].name); }))
                    layers.push_back(i);
        }
        const double z = c.view->nm_per_pt;
        view = {{"centre", point_mm(c.view->center, o)},
                {"mm_per_pt", std::isfinite(z) && z > 0.0 ? Json(z / 1e6) : Json(nullptr)},
                {"layers", layers}};
    }
    return {{"id", c.id},
            {"author", c.author},
            {"body", c.body},
            {"status", review::status_word(c.status)},
            {"severity", review::severity_word(c.severity)},
            {"place", c.anchor.label()},
            {"at", at},
            {"layer", layer ? Json(*layer) : Json(nullptr)},
            {"frame", frame},
            {"view", view}};
}

Json extent_json(const engine::OpenDesign& d, board::Point o) {
    const board::BoundingBox box = d.design.extent();
    if (box.is_empty()) return nullptr;
    return Json::array({mm(box.min_x, o.x), mm(box.min_y, o.y), mm(box.max_x, o.x), mm(box.max_y, o.y)});
}

// [SECTION] Drawing

// Opens a project of the page into `side` and uploads its drawings when the canvas is ready; 0 on
// success, else 1 with the reason in the viewer's error.
int open_side(Side& side, const char* bytes, std::size_t size, const char* name) {
    NullProgressSink sink;
    engine::Progress progress = engine::Progress::make(sink);
    auto opened = engine::load_project(std::string(bytes, size), name, progress, false);
    if (!opened) {
        viewer().error = opened.error();
        return 1;
    }
    side.canvas.reset();
    side.parts.clear();
    side.design.emplace(std::move(opened).value());
    side.layers = initial_layers(*side.design);
    return 0;
}

// The browser's software rasteriser sets up each instance of an instanced draw as a draw of its own,
// which costs more than a thin trace's pixels: capsules go per corner, drawn without instancing.
constexpr render::CapsuleStorage kCapsules = render::CapsuleStorage::PerCorner;

void upload_side(Side& side) {
    if (!side.design || !viewer().renderer) return;
    side.canvas.reset();
    side.parts = render::upload_layer_parts(side.design->layer_drawing_parts(), kCapsules);
    glFlush(); // copied on the GPU's side while the page builds its panels
}

bool drawable(const Side& side) {
    return side.design && viewer().renderer;
}

// The renderer's pipelines used once, the presenting ones too, so that a software driver compiles
// them now, while the project is still being opened, rather than in the first frames.
void warm_up(render::BoardRenderer& r, int width, int height) {
    // At the canvas's size, so that the first board is drawn into storage made ready meanwhile.
    render::warm_up_renderer(r, std::uint32_t(std::max(width, 1)), std::uint32_t(std::max(height, 1)),
                             kCapsules);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, std::max(width, 1), std::max(height, 1));
    r.present();
    if (r.canvas) r.present_texture(r.canvas->canvas.get(), true);
    glClearColor(engine::kBoardBackground[0], engine::kBoardBackground[1], engine::kBoardBackground[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Sent to the GPU now: a browser holds commands back until the page's task ends, which would be
    // after the project is opened.
    glFlush();
}

} // namespace

} // namespace tarvek::web

using namespace tarvek;
using tarvek::web::viewer;

extern "C" {

// Opens the packed project; 0 on success, else 1 with the reason in tv_error.
EMSCRIPTEN_KEEPALIVE int tv_open(const char* bytes, std::size_t size, const char* name) {
    auto& v = viewer();
    v.compared = {};
    v.compared_match.clear();
    if (web::open_side(v.open, bytes, size, name) != 0) return 1;
    web::upload_side(v.open);
    return 0;
}

// Opens the revision compared with, drawn in the open design's coordinates; 0 on success, else 1 with
// the reason in tv_error.
EMSCRIPTEN_KEEPALIVE int tv_open_compare(const char* bytes, std::size_t size, const char* name) {
    auto& v = viewer();
    if (!v.open.design) {
        v.error = "no project is open";
        return 1;
    }
    if (web::open_side(v.compared, bytes, size, name) != 0) return 1;
    v.compared.design->set_origin(v.open.design->origin);
    const auto& mine = v.compared.design->design.layer_styles;
    v.compared_match.clear();
    for (const auto& s : mine)
        v.compared_match.push_back(web::layer_named(v.open.design->design.layer_styles, s.name));
    web::follow_open_layers(v);
    web::upload_side(v.compared);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* tv_error() {
    return viewer().error.c_str();
}

EMSCRIPTEN_KEEPALIVE int tv_layer_count() {
    const auto& v = viewer();
    return v.open.design ? int(v.open.design->design.layer_styles.size()) : 0;
}

// {"name", "design", "step", "extent": [x0, y0, x1, y1] in mm about the drawings' origin or null, "view": the
// stored view ({"centre", "mm_per_pt"}) or null, "layers": [{"name", "group", "visible", "color"}],
// "groups": [{"title", "open", "members": [layer indices]}], "comments": [{"id", "author", "body",
// "status", "severity", "place", "at": [x, y] or null, "layer": index or null, "frame": {"centre"} or
// {"box"}, "view": {"centre", "mm_per_pt", "layers"} or null}]}.
EMSCRIPTEN_KEEPALIVE const char* tv_summary() {
    const auto& v = viewer();
    if (!v.open.design) return web::hand_out("null");
    const auto& d = *v.open.design;
    web::Json j;
    j["name"] = d.name;
    j["design"] = d.design.name;
    j["step"] = d.design.board.step_name;
    j["extent"] = web::extent_json(d, d.origin);
    j["view"] = web::stored_view(d);
    auto& layers = j["layers"] = web::Json::array();
    for (std::size_t i = 0; i < d.design.layer_styles.size(); ++i) {
        const auto& s = d.design.layer_styles[i];
        layers.push_back({{"name", s.name},
                          {"group", s.group},
                          {"visible", v.open.layers[i].visible},
                          {"color", v.open.layers[i].color}});
    }
    j["groups"] = web::layer_groups(d.design.layer_styles);
    auto& comments = j["comments"] = web::Json::array();
    for (const auto& c : d.review.comments)
        comments.push_back(web::comment_json(d, c));
    return web::hand_out(j.dump(-1, ' ', false, web::Json::error_handler_t::replace));
}

// {"name" (its design's), "extent"} of the revision compared with (in the open design's coordinates), or
// null.
EMSCRIPTEN_KEEPALIVE const char* tv_compare_summary() {
    const auto& v = viewer();
    if (!v.compared.design || !v.open.design) return web::hand_out("null");
    const auto& d = *v.compared.design;
    web::Json j;
    j["name"] = d.design.name;
    j["extent"] = web::extent_json(d, v.open.design->origin);
    return web::hand_out(j.dump(-1, ' ', false, web::Json::error_handler_t::replace));
}

EMSCRIPTEN_KEEPALIVE void tv_set_visible(int layer, int visible) {
    auto& v = viewer();
    if (layer >= 0 && std::size_t(layer) < v.open.layers.size())
        v.open.layers[std::size_t(layer)].visible = visible != 0;
    web::follow_open_layers(v);
}

// Makes a WebGL2 context on the canvas (a CSS selector) and the board renderer, whose pipelines are
// used once on the canvas's pixels (width x height) so that the GPU compiles them while the project is
// opened; an open project's drawings are uploaded. 0 on success, else 1 with the reason in tv_error.
EMSCRIPTEN_KEEPALIVE int tv_start_gl(const char* canvas, int width, int height) {
    auto& v = viewer();
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = false;
    a.stencil = false;
    a.antialias = false;
    a.premultipliedAlpha = true;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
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
    v.renderer->clear_colour = engine::kBoardBackground;
    web::warm_up(*v.renderer, width, height);
    web::upload_side(v.open);
    web::upload_side(v.compared);
    return 0;
}

// One animation frame of a canvas of width x height device pixels centred on (cx, cy) mm at mm_per_px,
// the revision compared with shown right of device pixel column `split` (none when split < 0 or no
// revision is open). Each side's canvas is aimed at the view; pieces of the next canvas are drawn for
// about `budget_ms` (all of it when infinite) when the view has `settled`, a canvas is under way or the
// kept one is far from the view; then the kept canvases are shown where the view puts them, when
// anything shown changed.
// Returns 0 when the shown canvases are those of the view (nothing left to do), 1 when more frames are
// needed, -1 on failure (tv_error).
EMSCRIPTEN_KEEPALIVE int tv_frame(int width, int height, double cx, double cy, double mm_per_px,
                                  double pixels_per_point, int split, int settled, double budget_ms) {
    auto& v = viewer();
    if (!web::drawable(v.open) || width <= 0 || height <= 0) {
        v.error = "no project is open";
        return -1;
    }
    const render::CanvasFrame view{
        std::uint32_t(width), std::uint32_t(height), {float(cx), float(cy)}, float(mm_per_px)};
    const bool split_shown = split >= 0 && web::drawable(v.compared);
    web::Side* sides[2] = {&v.open, split_shown ? &v.compared : nullptr};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool changed = false, pending = false, stepped = false;
    for (web::Side* side : sides) {
        if (!side) continue;
        render::KeptCanvas& kc = side->canvas;
        kc.aim({web::draw_list(*side), view, float(pixels_per_point)});
        if (kc.done()) continue;
        // A kept canvas far from the view (half of it uncovered, or shown at under half or over twice
        // its scale) is not worth waiting for the view to settle.
        bool far = !kc.kept();
        if (kc.kept()) {
            const render::Placement p = render::place_canvas(kc.kept()->frame, view);
            const double scale = (p.x1 - p.x0) / std::max(double(kc.kept()->frame.width), 1.0);
            const double cover = std::max(0.0, std::min(p.x1, double(width)) - std::max(p.x0, 0.0)) *
                                 std::max(0.0, std::min(p.y1, double(height)) - std::max(p.y0, 0.0));
            far = scale < 0.5 || scale > 2.0 || cover < 0.5 * double(width) * double(height);
        }
        // The sides share the renderer's canvas: one draws at a time, the open design first.
        const bool other_drawing = (side == &v.open ? v.compared : v.open).canvas.drawing();
        if ((settled || far || kc.drawing()) && (kc.drawing() || !other_drawing)) {
            // The first side to draw always gets a piece; the other one what time is left.
            const double left =
                budget_ms - std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!stepped || left > 0.0) {
                stepped = true;
                auto r = kc.step(*v.renderer, side->parts,
                                 std::chrono::duration<double, std::milli>(std::max(left, 0.0)));
                if (!r) {
                    v.error = r.error().text();
                    return -1;
                }
                changed = changed || *r || !kc.kept(); // a finished canvas, or the first one growing
            }
        }
        pending = pending || !kc.done();
    }
    const std::array<double, 6> shown{
        double(width), double(height), cx, cy, mm_per_px, split_shown ? double(split) : -1.0};
    if (changed || !v.shown || *v.shown != shown) {
        v.shown = shown;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(engine::kBoardBackground[0], engine::kBoardBackground[1], engine::kBoardBackground[2],
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const int cut = split_shown ? std::clamp(split, 0, width) : width;
        glEnable(GL_SCISSOR_TEST);
        if (cut > 0) {
            glScissor(0, 0, cut, height);
            v.open.canvas.present(*v.renderer, view);
        }
        if (split_shown && cut < width) {
            glScissor(cut, 0, width - cut, height);
            v.compared.canvas.present(*v.renderer, view);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    return pending ? 1 : 0;
}

} // extern "C"
