// tarvek-inspect open PATH [--step NAME]: opens the design (load_design) or the project file
// (load_project) as the window does, with labels, and prints the project name, the step, the numbers
// of layers and drawings, the wall time, each progress stage with the time it took, the findings (counts
// by level) and the texts of the first errors.

#include <chrono>
#include <iostream>

#include "engine/open_design.h"
#include "engine/open_project.h"
#include "inspect.h"

namespace tarvek::inspect {

namespace {

// Records when each stage was first reported.
struct StageClock final : board::ProgressSink {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, double>> stages; // name, ms from the start when it began

    void report(std::string_view stage, float) override {
        if (stages.empty() || stages.back().first != stage)
            stages.emplace_back(std::string(stage), ms_since(start));
    }
};

std::string last_component(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.find_last_of('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return name.empty() ? path : name;
}

} // namespace

int open_command(int argc, char** argv) {
    const char* usage = "usage: tarvek-inspect open PATH [--step NAME]";
    std::optional<std::string> path, step;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--step" && i + 1 < argc)
            step = argv[++i];
        else if (!path)
            path = a;
        else
            return fail(usage);
    }
    if (!path) return fail(usage);

    StageClock clock;
    engine::Progress progress = engine::Progress::make(clock);
    Result<engine::OpenDesign, std::string> opened = err(std::string());
    if (is_project_file(*path) && !step) {
        auto bytes = read_whole_file(*path, odb::machine_container_limits().max_total_size);
        if (!bytes) return fail(bytes.error().text());
        clock.start = std::chrono::steady_clock::now();
        opened = engine::load_project(std::move(bytes).value(), last_component(*path), progress, true);
    } else {
        const odb::ContainerLimits limits = odb::machine_container_limits();
        auto container = open_path(*path, limits);
        if (!container) return fail(container.error().text());
        auto design = odb::OdbDesign::open(std::move(container).value(), limits);
        if (!design) return fail(design.error().text());
        opened = engine::load_design(std::move(design).value(), last_component(*path), progress,
                                     step ? std::optional<std::string_view>(*step) : std::nullopt, true);
    }
    const double total = ms_since(clock.start);
    if (!opened) return fail(opened.error());
    const engine::OpenDesign& d = *opened;

    Json stages = Json::array();
    for (std::size_t i = 0; i < clock.stages.size(); ++i) {
        const double end = i + 1 < clock.stages.size() ? clock.stages[i + 1].second : total;
        stages.push_back(Json{{"name", clock.stages[i].first}, {"ms", end - clock.stages[i].second}});
    }
    const odb::DiagnosticCounts c = odb::count_levels(d.design.diagnostics);
    Json out;
    out["name"] = d.name;
    out["step"] = d.design.board.step_name;
    out["layers"] = d.design.board.layers.size();
    out["drawings"] = d.feature_drawings.size() + d.fill_drawings.size() + 1;
    out["open_ms"] = total;
    out["stages"] = std::move(stages);
    out["findings"] = Json{{"note", c.note}, {"warning", c.warning}, {"error", c.error}};
    // What was left out or could not be read, as the window's messages say it.
    constexpr std::size_t kErrorTexts = 20;
    Json errors = Json::array();
    for (const odb::Diagnostic& f : d.design.diagnostics)
        if (f.level == odb::DiagnosticLevel::Error && errors.size() < kErrorTexts)
            errors.push_back(f.message);
    out["errors"] = std::move(errors);
    print_and_exit(out);
}

} // namespace tarvek::inspect
