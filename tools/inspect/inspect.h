#pragma once
// Shared pieces of tarvek-inspect's commands: opening a design from a path, the JSON helpers, and one
// entry point per subcommand (each in its own file).

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "board/board.h"
#include "design/design.h"
#include "odb/container/container.h"
#include "odb/container/machine_limits.h"
#include "odb/read/design.h"

namespace tarvek::inspect {

using Json = nlohmann::ordered_json;

// Prints `text` on standard error and returns the exit status 1.
int fail(const std::string& text);

// Prints `out` on standard output and ends the process at once, without freeing what the command
// loaded: freeing a large design piece by piece takes a good part of the time it took to build.
// Exit status 1 when the output could not be written.
[[noreturn]] void print_and_exit(const Json& out);

// The whole file, or an error when it cannot be read or is larger than `limit`.
Result<std::string, odb::OdbError> read_whole_file(const std::string& path, std::uint64_t limit);

// Whether the file at `path` is a project file (by its first bytes).
bool is_project_file(const std::string& path);

// Opens a folder, an archive file (its features files parsed while it is unpacked) or the design files
// of a project file.
Result<odb::OpenedContainer, odb::OdbError> open_path(const std::string& path,
                                                      const odb::ContainerLimits& limits);

// Opens the design at `path` (container and design).
Result<odb::OdbDesign, std::string> open_design_path(const std::string& path);

// The design model of `step` (the default step when none) of the design at `path`, loaded at once.
Result<design::Design, std::string> load_design(const std::string& path,
                                                const std::optional<std::string>& step);

// [x0, y0, x1, y1] in millimetres, null when empty.
Json box_mm(const board::BoundingBox& b);

// The box of the board outline (empty without one).
board::BoundingBox profile_box(const board::Board& b);

// Adds to a design summary the pins without a pad: `unresolved_pins` and `unresolved` (designator,
// pin, position; at most 100), apart from the pins standing only on a non-plated hole
// (`mechanical_pins`, `mechanical`).
void add_pin_resolution(const design::Design& d, Json& out);

double ms_since(std::chrono::steady_clock::time_point start);

// Builds the board of the chosen step (the default one without a name).
Result<board::Board, odb::OdbError> build_board(const odb::OdbDesign& design,
                                                const std::optional<std::string>& wanted, double* ms);

// Subcommands: argv[1] is the command's name.
int render_command(int argc, char** argv);
int route_command(int argc, char** argv);
int compare_command(int argc, char** argv);
int probe_command(int argc, char** argv);
int open_command(int argc, char** argv);
int save_command(int argc, char** argv);
int review_command(int argc, char** argv);
int step_command(int argc, char** argv);
int view3d_command(int argc, char** argv);

} // namespace tarvek::inspect
