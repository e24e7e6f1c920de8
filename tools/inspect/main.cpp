// tarvek-inspect: prints one JSON object about the design at PATH (a folder or an archive), or the
// error text on standard error with exit status 1. A developer tool for checking readers on real data.
// Keys: source, root, files (of the container); steps, layers, units, symbols and findings (of the
// opened design; findings count every level of the whole open, the board build's included, as the
// window's reader messages do). Then, for one step (--step NAME, else
// the default step: "pcb" ignoring case, else the first): step, per layer features (records) and, on
// component layers, components; components (total), nets and packages (of the EDA data), profile,
// step_findings (of reading the step and its layers) and read_ms (wall time of reading them); board
// (bounds_mm, profile_bounds_mm, per layer name, shapes and bounds_mm of the built board of that step)
// and build_ms (wall time of the build).
//
//   tarvek-inspect [--step NAME] PATH
//   tarvek-inspect render ...   (render_cmd.cpp)
//   tarvek-inspect route ...    (route_cmd.cpp)
//   tarvek-inspect compare ...  (compare_cmd.cpp)
//   tarvek-inspect probe ...    (probe_cmd.cpp)
//   tarvek-inspect open ...     (open_cmd.cpp)
//   tarvek-inspect save ...     (save_cmd.cpp)
//   tarvek-inspect review ...   (review_cmd.cpp)
//   tarvek-inspect step ...     (step_cmd.cpp)
//   tarvek-inspect view3d ...   (view3d_cmd.cpp)

#include "inspect.h"

#include <algorithm>
#include <iostream>

#include "base/pages.h"
#include "base/text.h"
#include "design/design.h"
#include "design/stackup_rows.h"
#include "odb/read/step.h"

using namespace tarvek;
using namespace tarvek::odb;
using namespace tarvek::inspect;

namespace {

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

// The step's keys from what the load read of it (`read` null: the matrix has no steps), added to
// `out`; the layers' entries get their counts.
void add_step(const Matrix& matrix, const MatrixStep* step, const board::StepRead* read, Json& out) {
    out["step"] = step ? Json(step->name) : Json(nullptr);
    std::size_t components = 0, nets = 0, packages = 0;
    bool profile = false;
    DiagnosticCounts findings;
    if (step && read) {
        for (std::size_t i = 0; i < read->layers.size() && i < matrix.layers.size(); ++i) {
            const board::LayerRead& l = read->layers[i];
            Json& entry = out["layers"][i];
            entry["features"] = l.feature_records;
            if (matrix.layers[i].kind.type == LayerKind::Component) {
                const std::size_t n = l.components ? l.components->components.size() : 0;
                entry["components"] = n;
                components += n;
            }
        }
        if (read->step.eda) {
            nets = read->step.eda->nets.size();
            packages = read->step.eda->packages.size();
        }
        profile = read->step.profile.has_value();
        findings = read->findings;
    }
    out["components"] = components;
    out["nets"] = nets;
    out["packages"] = packages;
    out["profile"] = profile;
    out["step_findings"] =
        Json{{"note", findings.note}, {"warning", findings.warning}, {"error", findings.error}};
}

Json board_json(const board::Board& b) {
    Json layers = Json::array();
    for (const auto& l : b.layers)
        layers.push_back(
            Json{{"name", l.name}, {"shapes", l.shapes.size()}, {"bounds_mm", box_mm(l.bounds)}});
    return Json{
        {"bounds_mm", box_mm(b.bounds)}, {"profile_bounds_mm", box_mm(profile_box(b))}, {"layers", layers}};
}
const char* side_text(design::LayerSide side) {
    switch (side) {
    case design::LayerSide::Top:
        return "top";
    case design::LayerSide::Inner:
        return "inner";
    case design::LayerSide::Bottom:
        return "bottom";
    case design::LayerSide::None:
        break;
    }
    return "none";
}

// The design model of the step: its tables' sizes, the layer styles and the extent.
Json design_json(const design::Design& d) {
    Json styles = Json::array();
    for (const auto& s : d.layer_styles)
        styles.push_back(Json{{"name", s.name}, {"side", side_text(s.side)}, {"visible", s.visible}});
    std::uint64_t pins = 0;
    for (const auto& c : d.components)
        pins += c.pins.size();
    Json out;
    out["components"] = d.components.size();
    out["nets"] = d.net_tables.net_names.size();
    out["pins"] = pins;
    add_pin_resolution(d, out);
    out["layer_styles"] = std::move(styles);
    const design::StackupTable stackup = design::build_stackup_rows(d);
    out["stackup_rows"] = stackup.rows.size();
    out["board_thickness_um"] = stackup.board_thickness ? Json(*stackup.board_thickness) : Json(nullptr);
    out["extent_mm"] = box_mm(d.extent());
    // Plane layers with plane copper, in layer order: their regions and the nets owning one.
    Json planes = Json::array();
    for (std::size_t l = 0; l < d.board.layers.size(); ++l) {
        const auto plane = d.planes.find(l);
        if (plane == d.planes.end()) continue;
        std::vector<design::NetIndex> owners;
        for (const auto& n : plane->second.region_nets)
            if (n && *n < d.net_tables.net_names.size()) owners.push_back(*n);
        std::sort(owners.begin(), owners.end());
        owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
        Json names = Json::array();
        for (const auto n : owners)
            names.push_back(d.net_tables.net_names[n]);
        planes.push_back(Json{{"layer", d.board.layers[l].name},
                              {"regions", plane->second.region_nets.size()},
                              {"nets", std::move(names)}});
    }
    out["planes"] = std::move(planes);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    restart_with_huge_page_heap(argv);
    if (argc > 1) {
        const std::string command = argv[1];
        if (command == "render") return render_command(argc, argv);
        if (command == "route") return route_command(argc, argv);
        if (command == "compare") return compare_command(argc, argv);
        if (command == "probe") return probe_command(argc, argv);
        if (command == "open") return open_command(argc, argv);
        if (command == "save") return save_command(argc, argv);
        if (command == "review") return review_command(argc, argv);
        if (command == "step") return step_command(argc, argv);
        if (command == "view3d") return view3d_command(argc, argv);
    }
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
    // One pass over the files: the archive or folder and the design-level files, then the load of the
    // step (board build and design model), which reads every file of the step once.
    const auto start = std::chrono::steady_clock::now();
    ContainerLimits limits = machine_container_limits();
    auto container = open_path(path, limits);
    if (!container) return fail(container.error().text());

    Json out;
    out["source"] = std::string(container_source_name(container->container.source()));
    out["root"] = container->container.root();
    out["files"] = container->container.index().size();

    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return fail(design.error().text());
    out["read_ms"] = ms_since(start);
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
    const MatrixStep* step =
        wanted_step ? find_matrix_step(design->matrix, *wanted_step) : default_matrix_step(design->matrix);
    if (wanted_step && !step) return fail(OdbError::not_found("step " + *wanted_step).text());
    if (!step) {
        add_step(design->matrix, nullptr, nullptr, out);
        out["board"] = nullptr;
        out["build_ms"] = 0.0;
        out["design"] = nullptr;
        out["load_ms"] = 0.0;
    }
    // The loaded design is left to the process's end (print_and_exit).
    std::optional<design::Design> kept;
    board::StepRead read;
    if (step) {
        // The board build is the part of the load up to its last report at or below 0.8.
        const Matrix matrix = design->matrix; // the load takes the design over
        const std::string step_name = step->name;
        const auto load_start = std::chrono::steady_clock::now();
        double build_ms = 0;
        auto loaded = design::Design::load(
            board::capture_load_time(), std::move(design).value(), path,
            [&](float fraction) {
                if (fraction <= 0.8f) build_ms = ms_since(load_start);
            },
            step_name, {}, &read);
        const double load_ms = ms_since(load_start);
        if (!loaded) return fail(loaded.error());
        add_step(matrix, find_matrix_step(matrix, step_name), &read, out);
        // The load's findings hold the design's and add the step's and the board build's.
        out["findings"] = findings_json(loaded->diagnostics);
        out["board"] = board_json(loaded->board);
        out["build_ms"] = build_ms;
        out["design"] = design_json(*loaded);
        out["load_ms"] = load_ms;
        kept.emplace(std::move(loaded).value());
    }
    print_and_exit(out);
}
