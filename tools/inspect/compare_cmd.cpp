// tarvek-inspect compare [--step NAME] PATH_A PATH_B
//
// Loads both designs (A is the open design, "before"; B the revision, "after"), compares them and
// prints one JSON object: the two paths, board_area_mm2, compare_ms (wall time of the comparison
// alone), what could not be compared (planes_skipped, changes_dropped per kind), summary (number of
// changes per subject and kind, e.g. "Feature Added") and changes, the sorted change list, each with
// kind, subject, layer, title, detail and size (area in mm²).

#include "inspect.h"

#include <chrono>
#include <iostream>
#include <map>

#include "design/compare/compare.h"
#include "design/design.h"

namespace tarvek::inspect {

int compare_command(int argc, char** argv) {
    const std::string usage = "usage: tarvek-inspect compare [--step NAME] PATH_A PATH_B";
    std::optional<std::string> step;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--step" && i + 1 < argc)
            step = argv[++i];
        else if (!a.empty() && a[0] == '-')
            return fail(usage);
        else
            paths.push_back(a);
    }
    if (paths.size() != 2) return fail(usage);
    auto before = load_design(paths[0], step);
    if (!before) return fail(before.error());
    auto after = load_design(paths[1], step);
    if (!after) return fail(after.error());

    const auto start = std::chrono::steady_clock::now();
    const design::CompareResult result = design::compare_designs(*before, *after);
    const double ms = ms_since(start);

    Json changes = Json::array();
    std::map<std::string, std::uint64_t> summary;
    for (const design::Change& c : result.changes) {
        const std::string kind(design::change_kind_text(c.kind));
        const std::string subject(design::change_subject_text(c.subject));
        ++summary[subject + " " + kind];
        changes.push_back(Json{{"kind", kind},
                               {"subject", subject},
                               {"layer", c.layer_name},
                               {"title", c.title},
                               {"detail", c.detail},
                               {"size", c.area_mm2}});
    }
    Json dropped = Json::object();
    for (std::size_t k = 0; k < design::kChangeKindCount; ++k)
        dropped[std::string(design::change_kind_text(design::ChangeKind(k)))] = result.changes_dropped[k];
    Json out{{"before", paths[0]},
             {"after", paths[1]},
             {"board_area_mm2", result.board_area_mm2},
             {"compare_ms", ms},
             {"planes_skipped", result.planes_skipped},
             {"changes_dropped", std::move(dropped)}};
    out["summary"] = summary;
    out["changes"] = std::move(changes);
    std::cout << out.dump(2) << "\n";
    return 0;
}

} // namespace tarvek::inspect
