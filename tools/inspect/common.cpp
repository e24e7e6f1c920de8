#include "inspect.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "odb/read/step.h"

namespace tarvek::inspect {

using namespace tarvek::odb;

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

Result<OdbDesign, std::string> open_design_path(const std::string& path) {
    ContainerLimits limits;
    auto container = open_path(path, limits);
    if (!container) return err(container.error().text());
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return err(design.error().text());
    return std::move(design).value();
}

Result<design::Design, std::string> load_design(const std::string& path,
                                                const std::optional<std::string>& step) {
    auto opened = open_design_path(path);
    if (!opened) return err(opened.error());
    return design::Design::load(board::capture_load_time(), std::move(opened).value(), path,
                                board::ready_progress(), step);
}

Json box_mm(const board::BoundingBox& b) {
    if (b.is_empty()) return Json(nullptr);
    return Json::array(
        {double(b.min_x) / 1e6, double(b.min_y) / 1e6, double(b.max_x) / 1e6, double(b.max_y) / 1e6});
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

board::BoundingBox profile_box(const board::Board& b) {
    board::BoundingBox box;
    for (const auto& c : b.profile)
        for (const auto& p : c)
            box.add_point(p.x, p.y);
    return box;
}

} // namespace tarvek::inspect
