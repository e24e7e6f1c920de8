// tarvek-inspect save PATH --out FILE.tarvekpp [--review FILE.json] [--step NAME]: opens the design
// or project at PATH, replaces its review with the one in the JSON file when given, and saves it as a
// project file (written atomically). Prints the output path, its size and the save time.

#include <chrono>
#include <iostream>

#include "engine/open_design.h"
#include "engine/open_project.h"
#include "inspect.h"
#include "review/review_json.h"

namespace tarvek::inspect {

int save_command(int argc, char** argv) {
    const char* usage =
        "usage: tarvek-inspect save PATH --out FILE.tarvekpp [--review FILE.json] [--step NAME]";
    std::optional<std::string> path, out_path, review_path, step;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out_path = argv[++i];
        else if (a == "--review" && i + 1 < argc)
            review_path = argv[++i];
        else if (a == "--step" && i + 1 < argc)
            step = argv[++i];
        else if (!path)
            path = a;
        else
            return fail(usage);
    }
    if (!path || !out_path) return fail(usage);

    std::optional<review::Review> new_review;
    if (review_path) {
        // Larger than a manifest may be: whether the project can hold it is the writer's to say.
        auto text = read_whole_file(*review_path, odb::machine_container_limits().max_entry_size);
        if (!text) return fail(text.error().text());
        auto r = review::review_from_json_text(*text);
        if (!r) return fail(*review_path + ": " + r.error().text());
        new_review = std::move(r).value();
    }

    board::NullProgressSink sink;
    engine::Progress progress = engine::Progress::make(sink);
    Result<engine::OpenDesign, std::string> opened = err(std::string());
    if (is_project_file(*path) && !step) {
        auto bytes = read_whole_file(*path, odb::machine_container_limits().max_total_size);
        if (!bytes) return fail(bytes.error().text());
        opened = engine::load_project(std::move(bytes).value(), *path, progress, false);
    } else {
        const odb::ContainerLimits limits = odb::machine_container_limits();
        auto container = open_path(*path, limits);
        if (!container) return fail(container.error().text());
        auto design = odb::OdbDesign::open(std::move(container).value(), limits);
        if (!design) return fail(design.error().text());
        const auto slash = path->find_last_of('/');
        opened = engine::load_design(std::move(design).value(),
                                     slash == std::string::npos ? *path : path->substr(slash + 1), progress,
                                     step ? std::optional<std::string_view>(*step) : std::nullopt, false);
    }
    if (!opened) return fail(opened.error());
    engine::OpenDesign& d = *opened;
    if (new_review) d.review = std::move(*new_review);

    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto start = std::chrono::steady_clock::now();
    if (auto saved = engine::save_project_file(d, *out_path, d.ui, std::max<std::int64_t>(now, 0)); !saved)
        return fail(saved.error());
    const double save_ms = ms_since(start);
    auto size = read_whole_file(*out_path, UINT64_MAX);
    Json out;
    out["out"] = *out_path;
    out["bytes"] = size ? size->size() : 0;
    out["save_ms"] = save_ms;
    std::cout << out.dump(2) << "\n";
    return 0;
}

} // namespace tarvek::inspect
