#pragma once
// The board of one step: every matrix layer converted to shapes in nanometres, the board outline and
// the box of everything. A step may place copies of other steps (a panel holding boards); their
// converted shapes are copied into the layers of the outer step, so the result is one flat board.
//
// Call flow:
//   Board::load -> new_board_context -> expand_step(requested step, progress: the build's own 0..1;
//                  the step and what the design model needs of its layers kept in a StepRead)
//   expand_step: read_step -> profile_contours -> layers read and converted side by side (one symbol
//                cache for all of them) -> per layer in matrix order: findings, progress report
//             -> recognise_positive_drawn_planes (negative layers written positive)
//             -> STEP-REPEAT blocks: cycle/depth check, copy count, budget check,
//                expand_step(nested, ready_progress) once per nested step of the block list, copies
//                placed by place_repeat_point into the layers of layer_flip_map (FLIP) or the same layers
//
// Problems that spoil part of the picture (a looping, too large or unreadable repeat) become Error
// diagnostics and the build goes on; only the requested step or one of its layers that cannot be
// read makes the build fail.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "board/convert.h"
#include "board/dynamic/load_time.h"
#include "board/geometry.h"
#include "board/progress.h"
#include "odb/container/container.h"
#include "odb/diagnostic.h"
#include "odb/read/design.h"

namespace tarvek::board {

// The state every conversion of one build shares (nested steps included): the design, the opening's
// time, job, step and layer names, the stroke font and the cache of user-defined symbols.
using BoardBuildContext = ConversionContext;

// A context for `design` with no time.
inline BoardBuildContext new_board_context(const odb::OdbDesign& design) {
    return ConversionContext::for_design(design);
}

// Limits of one build. Copies of nested steps multiply: a budget of placed elements (primitives
// plus polygon points) keeps the memory of one build bounded whatever the nesting.
struct BoardBuildLimits {
    std::uint64_t max_copies_per_repeat = 10'000;    // NX x NY of one STEP-REPEAT block
    std::uint32_t max_levels = 8;                    // the requested step counts as the first level
    std::uint64_t max_placed_elements = 100'000'000; // over all copies of one build
};

// What the build of the requested step read besides its geometry, kept so that the design model and
// the tools read no file of the step twice.
struct LayerRead {
    std::optional<odb::LayerComponents> components; // the layer's components file
    std::uint64_t feature_records = 0;              // records of its features file
};
struct StepRead {
    odb::OdbStep step;              // as read; its findings went to the build's diagnostics
    std::vector<LayerRead> layers;  // one per matrix layer, in matrix order
    odb::DiagnosticCounts findings; // of reading the step and its layers (not of their conversion)
};

// The built board of one step; immutable once built.
struct Board {
    std::string step_name;          // as asked for
    std::vector<BoardLayer> layers; // one per matrix layer, in matrix order
    std::vector<Contour> profile;   // the board outline; empty without a profile file
    BoundingBox bounds;             // all layers, the profile and the placed profiles of nested steps

    // Builds `step` of `design`. Diagnostics of the reads and of the build are appended to
    // `diagnostics`; `progress` gets the fraction of the build done (weighted by the layers' file
    // sizes) after every layer of the requested step, ending at 1. With `read`, what the build read of
    // the requested step is left there.
    static Result<Board, odb::OdbError> load(const odb::OdbDesign& design, std::string_view step,
                                             const LoadTime& time, odb::Diagnostics& diagnostics,
                                             const ProgressCallback& progress,
                                             const BoardBuildLimits& limits = {}, StepRead* read = nullptr);
};

// One built step (the requested one or a nested one) with its datum in nanometres.
struct StepBuild {
    Board board;
    double datum_x = 0.0;
    double datum_y = 0.0;
};

// The lower-cased names of the steps being built, outermost first.
using StepChain = std::vector<std::string>;

// What one build shares besides the conversion context: the limits and the elements placed so far.
struct BuildBudget {
    BoardBuildLimits limits;
    std::uint64_t placed = 0;
};

// Builds one step; nested steps recursively, with ready_progress. With `read`, what was read of this
// step (not of nested ones) is left there.
Result<StepBuild, odb::OdbError> expand_step(std::string_view name, BoardBuildContext& context,
                                             odb::Diagnostics& diagnostics, StepChain& chain,
                                             const ProgressCallback& progress, BuildBudget& budget,
                                             StepRead* read = nullptr);
// expand_step without progress reports.
Result<StepBuild, odb::OdbError> expand_step_blocking(std::string_view name, BoardBuildContext& context,
                                                      odb::Diagnostics& diagnostics, StepChain& chain,
                                                      BuildBudget& budget);

// The progress weight of a layer: 1 + the stored sizes of its features and components files.
std::uint64_t layer_work_estimate(const BoardBuildContext& context, std::string_view step,
                                  std::string_view layer);

// Where each matrix layer goes in a flipped copy: outermost copper to the other outermost copper,
// top mask to bottom mask and so on, within groups of Board-context layers.
std::vector<std::uint64_t> layer_flip_map(std::span<const odb::MatrixLayer> layers);

// "Signal", "PowerGround", ..., or Other("TYPE") for a type outside the known words.
std::string layer_kind_debug(const odb::LayerKind& kind);

// The primitive with every point replaced by f(point); half-widths unchanged.
template <typename F> GeometryPrimitive map_points(const PrimitiveView& primitive, F&& f) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) {
        Point a = f(Point{s->x1, s->y1});
        Point b = f(Point{s->x2, s->y2});
        return Stroke{s->half_width, a.x, a.y, b.x, b.y};
    }
    const ContourList& contours = std::get<PolygonView>(primitive).contours;
    Polygon out;
    out.contours.reserve(contours.size());
    for (ContourView c : contours) {
        Contour mapped;
        mapped.reserve(c.size());
        for (const Point& p : c)
            mapped.push_back(f(p));
        out.contours.push_back(std::move(mapped));
    }
    return out;
}

// A nested point placed by a copy: datum subtracted, then rotated, mirrored and offset by t, rounded.
Point place_repeat_point(Point p, const Transform& t, double datum_x, double datum_y);

// Appends an Error diagnostic with a line; never stops the build.
void push_board_error(odb::Diagnostics& list, std::string_view id, std::string_view file, std::uint32_t line,
                      std::string message);

} // namespace tarvek::board
