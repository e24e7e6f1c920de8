// tarvek-inspect: prints one JSON object about the design at PATH (a folder or an archive), or the
// error text on standard error with exit status 1. A developer tool for checking readers on real data.
// Keys: source, root, files (of the container); steps, layers, units, symbols and findings (of the
// opened design; findings count every level of the whole open). Then, for one step (--step NAME, else
// the default step: "pcb" ignoring case, else the first): step, per layer features (records) and, on
// component layers, components; components (total), nets and packages (of the EDA data), profile,
// step_findings (of reading the step and its layers) and read_ms (wall time of reading them).
//
//   tarvek-inspect [--step NAME] PATH

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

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

} // namespace

int main(int argc, char** argv) {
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
    std::cout << out.dump(2) << "\n";
    return 0;
}
