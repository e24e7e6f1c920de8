// tarvek-inspect: prints one JSON object about the design at PATH (a folder or an archive), or the
// error text on standard error with exit status 1. A developer tool for checking readers on real data.
// Keys: source, root, files (of the container); steps, layers, units, symbols and findings (of the
// opened design; findings count every level of the whole open). Then, for one step (--step NAME, else
// the default step: "pcb" ignoring case, else the first): step, per layer features (records) and, on
// component layers, components; components (total), nets and packages (of the EDA data), profile,
// step_findings (of reading the step and its layers) and read_ms (wall time of reading them); board
// (bounds_mm, profile_bounds_mm, per layer name, shapes and bounds_mm of the built board of that step)
// and build_ms (wall time of the build).
//
//   tarvek-inspect [--step NAME] PATH
//   tarvek-inspect render PATH --out F.png [--step NAME] [--layer NAME]... [--px-per-mm N]
//
// render draws the chosen layers (default: every board-context layer) of the built board, each filled
// by the even-odd rule with its negative shapes clearing, one colour per layer, stacked in matrix
// order, with the board outline on top.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "board/board.h"
#include "odb/text/numbers.h"
#include "raster/raster.h"

#include "odb/container/container.h"
#include "odb/read/design.h"
#include "odb/read/parallel.h"

using namespace tarvek;
using namespace tarvek::odb;
using Json = nlohmann::ordered_json;

namespace {

int fail(const std::string& text) {
    std::cerr << text << "\n";
    return 1;
}

Result<Container, OdbError> open_path(const std::string& path, const ContainerLimits& limits) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return err(OdbError::io(path, std::generic_category().message(errno)));
    if (S_ISDIR(st.st_mode)) return Container::open_folder_container(path, limits);
    if (std::uint64_t(st.st_size) > limits.max_total_size)
        return err(OdbError::too_large(path + ": file size", limits.max_total_size));
    std::ifstream f(path, std::ios::binary);
    if (!f) return err(OdbError::io(path, std::generic_category().message(errno)));
    std::ostringstream s;
    s << f.rdbuf();
    return Container::open_archive(std::move(s).str(), path, limits);
}

std::string context_text(const LayerContext& c) {
    switch (c.type) {
    case LayerContext::Board:
        return "Board";
    case LayerContext::Misc:
        return "Misc";
    case LayerContext::Other:
        break;
    }
    return c.other;
}

Json layers_json(const Matrix& matrix) {
    Json out = Json::array();
    for (const MatrixLayer& l : matrix.layers)
        out.push_back(Json{{"name", l.name},
                           {"kind", std::string(layer_kind_name(l.kind.type))},
                           {"context", context_text(l.context)},
                           {"polarity", l.negative ? "negative" : "positive"},
                           {"row", l.row}});
    return out;
}

Json findings_json(const Diagnostics& list) {
    DiagnosticCounts c = count_levels(list);
    return Json{{"note", c.note}, {"warning", c.warning}, {"error", c.error}};
}

// The step's keys, added to `out`; the layers' entries get their counts. Fails when the step is not
// in the matrix.
Result<void, OdbError> add_step(const OdbDesign& design, const std::optional<std::string>& wanted,
                                Json& out) {
    const MatrixStep* ms =
        wanted ? find_matrix_step(design.matrix, *wanted) : default_matrix_step(design.matrix);
    if (wanted && !ms) return err(OdbError::not_found("step " + *wanted));
    out["step"] = ms ? Json(ms->name) : Json(nullptr);
    std::size_t components = 0, nets = 0, packages = 0;
    bool profile = false;
    Diagnostics findings;
    const auto start = std::chrono::steady_clock::now();
    if (ms) {
        WorkerPool pool;
        auto read = read_step_with_layers(design, ms->name, &pool);
        if (!read) return err(std::move(read).error());
        const auto stop = std::chrono::steady_clock::now();
        out["read_ms"] =
            double(std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count()) / 1000.0;
        OdbStep* step = &read->step;
        auto& layers = read->layers;
        const EdaData* eda = step->eda ? &*step->eda : nullptr;
        findings = std::move(step->findings);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i]) return err(std::move(layers[i]).error());
            const OdbLayer& l = *layers[i];
            Json& entry = out["layers"][i];
            entry["features"] = l.features ? l.features->features.size() : 0;
            if (design.matrix.layers[i].kind.type == LayerKind::Component) {
                const std::size_t n = l.components ? l.components->components.size() : 0;
                entry["components"] = n;
                components += n;
            }
            findings.insert(findings.end(), l.findings.begin(), l.findings.end());
        }
        if (eda) {
            nets = eda->nets.size();
            packages = eda->packages.size();
        }
        profile = step->profile.has_value();
    } else {
        out["read_ms"] = 0.0;
    }
    out["components"] = components;
    out["nets"] = nets;
    out["packages"] = packages;
    out["profile"] = profile;
    out["step_findings"] = findings_json(findings);
    return {};
}

Json box_mm(const board::BoundingBox& b) {
    if (b.is_empty()) return Json(nullptr);
    return Json::array(
        {double(b.min_x) / 1e6, double(b.min_y) / 1e6, double(b.max_x) / 1e6, double(b.max_y) / 1e6});
}

board::BoundingBox profile_box(const board::Board& b) {
    board::BoundingBox box;
    for (const auto& c : b.profile)
        for (const auto& p : c)
            box.add_point(p.x, p.y);
    return box;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    const auto stop = std::chrono::steady_clock::now();
    return double(std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count()) / 1000.0;
}

// Builds the board of the chosen step (the default one without a name).
Result<board::Board, OdbError> build_board(const OdbDesign& design, const std::optional<std::string>& wanted,
                                           double* ms) {
    const MatrixStep* ms_step =
        wanted ? find_matrix_step(design.matrix, *wanted) : default_matrix_step(design.matrix);
    if (!ms_step) return err(OdbError::not_found("step " + (wanted ? *wanted : std::string())));
    Diagnostics diagnostics;
    const auto start = std::chrono::steady_clock::now();
    auto built = board::Board::load(design, ms_step->name, board::capture_load_time(), diagnostics,
                                    board::ready_progress());
    if (ms) *ms = ms_since(start);
    return built;
}

Json board_json(const board::Board& b) {
    Json layers = Json::array();
    for (const auto& l : b.layers)
        layers.push_back(
            Json{{"name", l.name}, {"shapes", l.shapes.size()}, {"bounds_mm", box_mm(l.bounds)}});
    return Json{
        {"bounds_mm", box_mm(b.bounds)}, {"profile_bounds_mm", box_mm(profile_box(b))}, {"layers", layers}};
}

// Distinct colours for stacked layers.
raster::Colour layer_colour(std::size_t k) {
    static constexpr raster::Colour kPalette[] = {
        {230, 160, 60, 200}, {60, 140, 230, 200}, {80, 200, 90, 200},  {220, 70, 70, 200},
        {200, 90, 220, 200}, {60, 210, 210, 200}, {230, 220, 80, 200}, {150, 150, 150, 200},
    };
    return kPalette[k % std::size(kPalette)];
}

int render(int argc, char** argv) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "render") return render(argc, argv);
    std::optional<std::string> wanted_step;
    std::optional<std::string> path_arg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--step" && i + 1 < argc)
            wanted_step = argv[++i];
        else if (!path_arg)
            path_arg = a;
        else
            return fail("usage: tarvek-inspect [--step NAME] PATH");
    }
    if (!path_arg) return fail("usage: tarvek-inspect [--step NAME] PATH");
    const std::string path = *path_arg;
    ContainerLimits limits;
    auto container = open_path(path, limits);
    if (!container) return fail(container.error().text());

    Json out;
    out["source"] = std::string(container_source_name(container->source()));
    out["root"] = container->root();
    out["files"] = container->index().size();

    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return fail(design.error().text());
    Json steps = Json::array();
    for (const MatrixStep& s : design->matrix.steps)
        steps.push_back(s.name);
    out["steps"] = std::move(steps);
    out["layers"] = layers_json(design->matrix);
    if (auto units = design->design_units())
        out["units"] = *units == FileUnits::Mm ? "MM" : "INCH";
    else
        out["units"] = nullptr;
    out["symbols"] = design->symbols.size();
    out["findings"] = findings_json(design->findings);
    if (auto r = add_step(*design, wanted_step, out); !r) return fail(r.error().text());
    if (!design->matrix.steps.empty()) {
        double build_ms = 0;
        auto built = build_board(*design, wanted_step, &build_ms);
        if (!built) return fail(built.error().text());
        out["board"] = board_json(*built);
        out["build_ms"] = build_ms;
    } else {
        out["board"] = nullptr;
        out["build_ms"] = 0.0;
    }
    std::cout << out.dump(2) << "\n";
    return 0;
}
