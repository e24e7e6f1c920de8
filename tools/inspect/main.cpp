// tarvek-inspect: prints one JSON object about the design at PATH (a folder or an archive), or the
// error text on standard error with exit status 1. A developer tool for checking readers on real data.
// Keys: source, root, files (of the container); steps, layers, units, symbols and findings (of the
// opened design; findings count every level of the whole open).
//
//   tarvek-inspect PATH

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "odb/container/container.h"
#include "odb/read/design.h"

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: tarvek-inspect PATH");
    const std::string path = argv[1];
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
    std::cout << out.dump(2) << "\n";
    return 0;
}
