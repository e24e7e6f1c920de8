/*
 * Helpers shared by the inspect subcommands. They open a path as a folder, an archive or a project
 * file, read it into a design or a loaded design model, and write boxes, times and pin results as
 * JSON. open_path chooses the container from stat and from the file's bytes. open_design_path and
 * load_design build on it and turn every error into text. add_pin_resolution sorts pins without a
 * pad into mechanical and unresolved ones, reading a drill layer only when a pin lands on one of
 * its holes.
 */
#include "inspect.h"

#include <iostream>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/file.h"
#include "base/text.h"
#include "engine/open_design.h"
#include "engine/open_project.h"
#include "odb/container/disk_file.h"
#include "odb/read/early_features.h"
#include "odb/read/layer.h"
#include "odb/read/step.h"
#include "odb/text/trim.h"

namespace tarvek::inspect {

using namespace tarvek::odb;

int fail(const std::string& text) {
    std::cerr << text << "\n";
    return 1;
}

// std::_Exit skips destructors and buffered-stream cleanup, so the flush has to come first; its
// success then decides the exit status.
void print_and_exit(const Json& out) {
    std::cout << out.dump(2) << "\n";
    std::cout.flush();
    std::_Exit(std::cout ? 0 : 1);
}

Result<std::string, OdbError> read_whole_file(const std::string& path, std::uint64_t limit) {
    // A folder or a device is an error ("not a regular file"), not a stream that fails its first read.
    return read_disk_file(path, path, limit);
}

// A file whose head cannot be read counts as not a project.
bool is_project_file(const std::string& path) {
    auto head = read_file_head(path);
    return head.ok() && review::looks_like_project(*head);
}

Result<OpenedContainer, OdbError> open_path(const std::string& path, const ContainerLimits& limits) {
    struct stat st;
    // A stat failure becomes an I/O error carrying the system's message for errno.
    if (::stat(path.c_str(), &st) != 0)
        return err(OdbError::io(path, std::generic_category().message(errno)));
    // A directory opens as a folder container; the second member is left null here as in every
    // return of this function.
    if (S_ISDIR(st.st_mode)) {
        auto folder = Container::open_folder_container(path, limits);
        if (!folder) return err(std::move(folder).error());
        return OpenedContainer{std::move(folder).value(), nullptr};
    }
    auto bytes = read_whole_file(path, limits.max_total_size);
    if (!bytes) return err(std::move(bytes).error());
    // Whether the file is a project is decided from its whole bytes, which are already read, so
    // the file is not read a second time.
    if (review::looks_like_project(*bytes)) {
        // A project's design files, unpacked as the open-project operation does.
        auto unpacked = engine::unpack_project(std::move(bytes).value(), path, tarvek::ready_progress());
        if (!unpacked)
            return err(OdbError::io(path, std::string_view(unpacked.error()).substr(path.size() + 2)));
        return OpenedContainer{std::move(unpacked->container), nullptr};
    }
    // Any other regular file is read as an archive.
    return open_archive_reading_ahead(std::move(bytes).value(), path, limits);
}

Result<OdbDesign, std::string> open_design_path(const std::string& path) {
    // The same limits bound both the container and the design opened from it.
    ContainerLimits limits = machine_container_limits();
    auto container = open_path(path, limits);
    if (!container) return err(container.error().text());
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return err(design.error().text());
    return std::move(design).value();
}

Result<design::Design, std::string> load_design(const std::string& path,
                                                const std::optional<std::string>& step) {
    // A project without a chosen step opens as the window opens it; with one, its files are read and
    // that step is built.
    if (!step && is_project_file(path)) {
        auto bytes = read_whole_file(path, machine_container_limits().max_total_size);
        if (!bytes) return err(bytes.error().text());
        board::NullProgressSink sink;
        engine::Progress progress = engine::Progress::make(sink);
        auto opened = engine::load_project(std::move(bytes).value(), path, progress, true);
        if (!opened) return err(opened.error());
        return std::move(opened->design);
    }
    auto opened = open_design_path(path);
    if (!opened) return err(opened.error());
    return design::Design::load(board::capture_load_time(), std::move(opened).value(), path,
                                board::ready_progress(), step);
}

Json box_mm(const board::BoundingBox& b) {
    // An empty box becomes JSON null rather than four zeros.
    if (b.is_empty()) return Json(nullptr);
    // Nanometres are divided into millimetres, so 1500000 becomes 1.5.
    return Json::array(
        {double(b.min_x) / 1e6, double(b.min_y) / 1e6, double(b.max_x) / 1e6, double(b.max_y) / 1e6});
}

double ms_since(std::chrono::steady_clock::time_point start) {
    const auto stop = std::chrono::steady_clock::now();
    // The time is counted in whole microseconds and shown as fractional milliseconds, so 2500 µs
    // becomes 2.5.
    return double(std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count()) / 1000.0;
}

// Builds the board of the chosen step (the default one without a name).
Result<board::Board, OdbError> build_board(const OdbDesign& design, const std::optional<std::string>& wanted,
                                           double* ms) {
    const MatrixStep* ms_step =
        wanted ? find_matrix_step(design.matrix, *wanted) : default_matrix_step(design.matrix);
    // Without a name, the error reads "step " alone, which happens when the matrix has no default
    // step.
    if (!ms_step) return err(OdbError::not_found("step " + (wanted ? *wanted : std::string())));
    Diagnostics diagnostics;
    const auto start = std::chrono::steady_clock::now();
    auto built = board::Board::load(design, ms_step->name, board::capture_load_time(), diagnostics,
                                    board::ready_progress());
    // Only the Board::load call is timed, and only when the caller passed a place for the result.
    if (ms) *ms = ms_since(start);
    return built;
}

namespace {

// Whether hole `shape` of drill layer `layer` is non-plated: its feature's .drill attribute says
// non_plated (by name or as choice 1), or else every tool of the layer is NON_PLATED.
bool non_plated_hole(const OdbLayer& layer, const board::FeatureGeometry& shape) {
    // A feature index past the layer's features skips the attribute check and falls through to the
    // tools.
    if (layer.features && shape.feature < layer.features->features.size()) {
        const FeatureFile& f = *layer.features;
        for (const FeatureAttr& a : f.attributes(shape.feature)) {
            const NumberedText* name = nullptr;
            // No break is taken, so when several names share a number the last one wins.
            for (const NumberedText& t : f.attribute_names)
                if (t.number == a.number) name = &t;
            if (!name || !eq_ignore_case(name->text, ".drill")) continue;
            const std::string_view v = trim_space(f.value(a).value_or(""));
            // The first .drill attribute decides, so a plated value returns false without looking
            // at the tools.
            return v == "1" || eq_ignore_case(v, "non_plated");
        }
    }
    // A layer without tools is taken as plated.
    if (!layer.tools || layer.tools->tools.empty()) return false;
    return std::all_of(layer.tools->tools.begin(), layer.tools->tools.end(),
                       [](const DrillTool& t) { return t.type.type == DrillToolType::NonPlated; });
}

Json pin_entry(const design::PlacedComponent& c, const design::ComponentPin& pin) {
    return Json{{"designator", c.designator},
                {"pin", pin.name},
                {"position_mm", Json::array({double(pin.x) / 1e6, double(pin.y) / 1e6})}};
}

} // namespace

void add_pin_resolution(const design::Design& d, Json& out) {
    // The counts keep going past this cap; only the lists stop growing.
    constexpr std::size_t kListed = 100;
    // Drill layers of the board with their read layer, read only when a pin needs them.
    std::vector<std::uint64_t> drills;
    // Only drill layers in the board context are searched for holes under pins.
    for (std::uint64_t l = 0; l < d.board.layers.size(); ++l)
        if (d.board.layers[l].kind.type == LayerKind::Drill &&
            d.board.layers[l].context.type == LayerContext::Board)
            drills.push_back(l);
    // There is one cache slot per drill layer, empty until a pin first lands on one of that
    // layer's holes.
    std::vector<std::optional<OdbLayer>> read(drills.size());
    auto on_non_plated_hole = [&](const design::ComponentPin& pin) {
        for (std::size_t k = 0; k < drills.size(); ++k) {
            const auto hole = d.feature_at(drills[k], pin.x, pin.y, 0);
            if (!hole) continue;
            if (!read[k]) {
                auto r = d.design.read_layer(d.board.step_name, d.board.layers[drills[k]].name, nullptr);
                // A failed read stores an empty layer, so the read is not tried again for later
                // pins.
                read[k] = r ? std::move(r).value() : OdbLayer{};
            }
            // The first drill layer whose hole under the pin is non-plated makes the pin
            // mechanical; otherwise the remaining layers are tried.
            if (non_plated_hole(*read[k], d.board.layers[drills[k]].shapes[*hole])) return true;
        }
        return false;
    };
    std::uint64_t unresolved = 0, mechanical = 0;
    Json unresolved_list = Json::array(), mechanical_list = Json::array();
    for (const design::PlacedComponent& c : d.components)
        for (const design::ComponentPin& pin : c.pins) {
            // A pin with a pad is resolved and counted in neither group.
            if (pin.pad) continue;
            if (on_non_plated_hole(pin)) {
                // The post-increment compares the old count, so the 101st pin is counted but not
                // listed.
                if (mechanical++ < kListed) mechanical_list.push_back(pin_entry(c, pin));
            } else if (unresolved++ < kListed) {
                unresolved_list.push_back(pin_entry(c, pin));
            }
        }
    out["unresolved_pins"] = unresolved;
    out["unresolved"] = std::move(unresolved_list);
    out["mechanical_pins"] = mechanical;
    out["mechanical"] = std::move(mechanical_list);
}

board::BoundingBox profile_box(const board::Board& b) {
    board::BoundingBox box;
    // The box covers every point of every profile contour; with no profile it stays empty.
    for (const auto& c : b.profile)
        for (const auto& p : c)
            box.add_point(p.x, p.y);
    return box;
}

} // namespace tarvek::inspect
