#pragma once
// What the board view draws: a layer's nanometre shapes turned into GPU-ready geometry in 32-bit
// millimetres relative to an origin (the centre of the design's extent). Strokes become capsule
// instances, filled polygons become triangles, and the sequence is cut into runs of one polarity so
// that negative shapes erase what came before them. The renderer uploads these lists as they are.
//
// Call flow:
//   build_layer_drawing(layer, origin, as_written)
//     -> (as written and negative: read without PlaneFill, polarities inverted)
//     -> copper layers with positive fills split into two parts -> one pass over the shapes:
//        runs by polarity; Stroke -> Capsule; Polygon -> triangulate_even_odd (once for a
//        negative shape that goes into both parts)
//   DrawingBatch(pool, layers, ...) -> the same for many layers on a worker pool, from a thread of its
//     own while the caller goes on: each layer cut into pieces of shapes of similar work, the pieces
//     made side by side and joined in order (runs continued across the cuts), so the result is the
//     serial one byte for byte; finish() reports the layers in order and hands the drawings over
//   build_layer_drawings(pool, layers, ...) -> a DrawingBatch finished at once
//   tessellate_shapes -> the shapes as one part
//   build_profile_drawing -> tessellate_shapes of one polygon of all profile contours
//
// Degenerate contours are skipped. Polygons the triangulator rejects and primitives past the 32-bit
// index limits are left out of the drawing and counted in `LayerDrawing::left_out`, which
// drawing_findings turns into findings for the user; preparation as a whole never fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "board/board.h"
#include "board/geometry.h"
#include "engine/triangulate.h"
#include "engine/vertex.h"
#include "odb/diagnostic.h"

namespace tarvek::engine {

// Every point within r of the segment a-b: a stroke with semicircular ends; a == b is a disc.
struct Capsule {
    Vertex a;       // first end, mm
    Vertex b;       // second end, mm
    float r = 0.0f; // half-width, mm
    bool operator==(const Capsule&) const = default;
};

// A stretch of one polarity: half-open ranges into a part's capsules and indices.
struct DrawRun {
    std::uint32_t capsule_start = 0;
    std::uint32_t capsule_end = 0;
    std::uint32_t index_start = 0;
    std::uint32_t index_end = 0;
    bool negative = false; // erases the coverage of the runs before it
    bool operator==(const DrawRun&) const = default;
};

// One drawing part of a layer. Runs are in drawing order, cover both lists from the start without
// gaps, and each holds at least one capsule or one index.
struct LayerGeometry {
    std::vector<Capsule> capsules;      // stroke instances
    std::vector<Vertex> vertices;       // triangle corners
    std::vector<std::uint32_t> indices; // three per triangle, into vertices
    std::vector<DrawRun> runs;          // polarity runs, drawing order

    bool empty() const { return capsules.empty() && indices.empty(); }
    bool operator==(const LayerGeometry&) const = default;
};

// The renderer uploads these records byte for byte.
static_assert(sizeof(Vertex) == 8);
static_assert(sizeof(Capsule) == 20);
static_assert(sizeof(DrawRun) == 20);

// What a preparation could not draw (over all parts of one layer).
struct LeftOut {
    std::uint64_t rejected_polygons = 0; // filled polygons the triangulator refused
    std::uint64_t over_limit = 0;        // strokes and polygons past the 32-bit index limits

    bool any() const { return rejected_polygons != 0 || over_limit != 0; }
    LeftOut& operator+=(const LeftOut& o) {
        rejected_polygons += o.rejected_polygons;
        over_limit += o.over_limit;
        return *this;
    }
    bool operator==(const LeftOut&) const = default;
};

// The two drawing parts of a board layer: everything but positive fills, and the fills.
struct LayerDrawing {
    LayerGeometry features; // lines, pads, arcs, texts, barcodes (all shapes when not split)
    LayerGeometry fills;    // surfaces and plane fills of a split copper layer; else empty
    LeftOut left_out;       // what neither part draws; a negative shape counts once per part
};

// A nanometre value relative to the origin component, in millimetres (64-bit difference and
// division, then narrowed).
float to_mm(std::int64_t v, std::int64_t origin);

// The shapes in order, as one part. A shape's negative flag decides its run; empty runs are dropped.
LayerGeometry tessellate_shapes(const board::ShapeList& shapes, board::Point origin);

// Copper layers (Signal, PowerGround, Mixed) with at least one positive Surface or PlaneFill are split
// into features and fills; negative shapes go into both parts. Other layers: all in features.
LayerDrawing tessellate_layer(const board::BoardLayer& layer, board::Point origin);

// The drawing of a board layer. With `as_written` a negative layer is drawn as its features say:
// without its PlaneFill, every shape's polarity inverted.
LayerDrawing build_layer_drawing(const board::BoardLayer& layer, board::Point origin, bool as_written,
                                 FillPath path = FillPath::Any);

// How build_layer_drawings prepares.
struct DrawingOptions {
    bool as_written = false;       // as for build_layer_drawing
    FillPath path = FillPath::Any; // triangulators allowed
    std::size_t piece_work = 0;    // work (about one unit per stroke, four per polygon point) per
                                   // piece of a layer; 0: the work of all layers over kPiecesPerThread
                                   // pieces a thread, kept within kMinPieceWork .. kMaxPieceWork; one
                                   // piece a layer on one core
    std::vector<bool> only;        // when not empty: layer i is drawn only where only[i] (else left empty)
};
inline constexpr std::size_t kPiecesPerThread = 16;
inline constexpr std::size_t kMinPieceWork = std::size_t{1} << 16;
inline constexpr std::size_t kMaxPieceWork = std::size_t{1} << 20;

// Tasks of another kind run in the same pool batch, after the drawings' own.
struct ExtraTasks {
    std::size_t count = 0;
    std::function<void(std::size_t)> run; // called once for each index below count, on any thread
};

// The drawings of `layers`, each equal to build_layer_drawing's, prepared on the pool from a thread of
// its own, begun at construction so that the caller can go on with other work. The pool and the
// layers must outlive the batch.
class DrawingBatch {
public:
    DrawingBatch(WorkerPool& pool, std::span<const board::BoardLayer> layers, board::Point origin,
                 const DrawingOptions& options = {}, ExtraTasks extra = {});
    ~DrawingBatch(); // stop()
    DrawingBatch(const DrawingBatch&) = delete;
    DrawingBatch& operator=(const DrawingBatch&) = delete;

    // Calls ready(i) on this thread for every layer in order once drawing i is complete (progress
    // reports), waits for the rest of the batch (extra tasks included) and returns the drawings. An
    // exception of a task or of `ready` is thrown again once the pool has stopped. Called once, and
    // not after stop().
    std::vector<LayerDrawing> finish(const std::function<void(std::size_t)>& ready = {});
    // Layer i's drawing, within finish's ready(i) (or a later one).
    const LayerDrawing& drawing(std::size_t i) const;
    // Skips the tasks not yet begun and waits for those running; the layers may go after it.
    void stop() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A DrawingBatch finished at once: `ready(i)` is called on the calling thread for every layer in order,
// once drawing i is complete. An exception of a task is thrown again once the pool has stopped.
std::vector<LayerDrawing> build_layer_drawings(WorkerPool& pool, std::span<const board::BoardLayer> layers,
                                               board::Point origin, const DrawingOptions& options = {},
                                               const std::function<void(std::size_t)>& ready = {},
                                               const ExtraTasks& extra = {});

// Dotted ids of the findings about a layer drawing.
inline constexpr std::string_view kDrawingFillId = "drawing.fill";
inline constexpr std::string_view kDrawingLimitId = "drawing.limit";

// One Warning per kind of loss in `left_out`, naming the layer; `file` is the layer's features file
// ("steps/<step>/layers/<layer>/features", lower case). Nothing when nothing was left out.
void append_drawing_findings(odb::Diagnostics& out, const LeftOut& left_out, std::string_view layer_name,
                             std::string_view step_name);

// The board outline as one even-odd polygon (cut-outs stay open); empty without profile contours.
LayerGeometry build_profile_drawing(const board::Board& board, board::Point origin);

} // namespace tarvek::engine
