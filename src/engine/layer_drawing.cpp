#include "engine/layer_drawing.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "base/text.h"
#include "board/numeric.h"
#include "engine/triangulate.h"

namespace tarvek::engine {
namespace {

constexpr std::size_t kIndexLimit = std::numeric_limits<std::uint32_t>::max();

bool is_fill(board::FeatureKind kind) {
    return kind == board::FeatureKind::Surface || kind == board::FeatureKind::PlaneFill;
}

// One part as a piece of shapes makes it: capsules and triangles appended, and one run for every
// stretch of shapes of one polarity, empty runs included (they decide where runs join when pieces are
// put together; joining drops them).
struct PartPiece {
    LayerGeometry geometry;    // runs: one per polarity stretch, possibly empty
    bool has_polarity = false; // set by the first shape
    bool negative = false;     // polarity of the open run
    DrawRun open;              // the run being filled (its ends set when closed)

    void begin_shape(bool shape_negative) {
        if (has_polarity && shape_negative != negative) close_run();
        has_polarity = true;
        negative = shape_negative;
    }
    void close_run() {
        open.capsule_end = static_cast<std::uint32_t>(geometry.capsules.size());
        open.index_end = static_cast<std::uint32_t>(geometry.indices.size());
        open.negative = negative;
        geometry.runs.push_back(open);
        open = DrawRun{open.capsule_end, open.capsule_end, open.index_end, open.index_end, false};
    }
    void finish() {
        if (has_polarity) close_run();
    }

    // Run ranges and indices are 32-bit: a part never holds more than they can address.
    bool add_capsule(const Capsule& c) {
        if (geometry.capsules.size() >= kIndexLimit) return false;
        geometry.capsules.push_back(c);
        return true;
    }
    bool add_triangles(const Triangles& t) {
        const std::size_t base = geometry.vertices.size();
        if (base + t.vertices.size() > kIndexLimit ||
            geometry.indices.size() + t.indices.size() > kIndexLimit)
            return false;
        geometry.vertices.insert(geometry.vertices.end(), t.vertices.begin(), t.vertices.end());
        const auto offset = static_cast<std::uint32_t>(base);
        const std::size_t at = geometry.indices.size();
        geometry.indices.resize(at + t.indices.size());
        std::uint32_t* out = geometry.indices.data() + at;
        for (std::size_t i = 0; i < t.indices.size(); ++i)
            out[i] = t.indices[i] + offset;
        return true;
    }
};

// Which parts a shape goes to.
enum Parts : std::uint8_t { kFeatures = 1, kFills = 2, kBoth = 3 };

// Makes the parts of one piece of a layer. A shape in both parts (a negative one of a split layer) is
// triangulated once.
struct PieceBuilder {
    board::Point origin;      // nm
    FillPath path;            // triangulators allowed
    PartPiece parts[2];       // features, fills
    Triangles scratch;        // one polygon's triangles, reused
    TriangulationCache cache; // shapes met in this piece
    LeftOut left_out;         // what the parts could not draw

    PieceBuilder(board::Point o, FillPath p) : origin(o), path(p) {
        scratch.vertices.reserve(512);
        scratch.indices.reserve(1024);
    }

    template <class Shape> void add_shape(const Shape& shape, bool negative, std::uint8_t to) {
        for (int k = 0; k < 2; ++k)
            if (to & (1 << k)) parts[k].begin_shape(negative);
        for (const board::PrimitiveView& primitive : shape.primitives) {
            if (const auto* s = std::get_if<board::Stroke>(&primitive)) {
                const Capsule c{Vertex{to_mm(s->x1, origin.x), to_mm(s->y1, origin.y)},
                                Vertex{to_mm(s->x2, origin.x), to_mm(s->y2, origin.y)},
                                static_cast<float>(static_cast<double>(s->half_width) / 1'000'000.0)};
                for (int k = 0; k < 2; ++k)
                    if ((to & (1 << k)) && !parts[k].add_capsule(c)) ++left_out.over_limit;
                continue;
            }
            const bool ok = triangulate_even_odd(std::get<board::PolygonView>(primitive).contours, origin,
                                                 scratch, &cache, path);
            for (int k = 0; k < 2; ++k) {
                if (!(to & (1 << k))) continue;
                if (!ok)
                    ++left_out.rejected_polygons;
                else if (!scratch.indices.empty() && !parts[k].add_triangles(scratch))
                    ++left_out.over_limit;
            }
        }
    }
};

// How the shapes of a layer are read: as they are, or as written (a negative layer's own features:
// no PlaneFill, every polarity inverted) without copying them.
struct ShapeView {
    bool as_written = false;
    bool split = false; // features and fills apart

    template <class Shape> bool negative(const Shape& s) const { return s.negative != as_written; }
    // The parts a shape goes to; 0 when it is not drawn.
    template <class Shape> std::uint8_t parts(const Shape& s) const {
        if (as_written && s.kind == board::FeatureKind::PlaneFill) return 0;
        if (!split) return kFeatures;
        // Negative shapes erase in both parts; every positive shape is in exactly one.
        if (negative(s)) return kBoth;
        return is_fill(s.kind) ? kFills : kFeatures;
    }
};

// What a piece leaves for the joining: its two parts (runs as PartPiece makes them) and its losses.
struct PieceResult {
    LayerGeometry parts[2]; // features, fills
    LeftOut left_out;
};

// Shapes [begin, end) of a list as one piece.
template <class Shapes>
PieceResult build_piece(const Shapes& shapes, std::size_t begin, std::size_t end, const ShapeView& view,
                        board::Point origin, FillPath path) {
    PieceBuilder b(origin, path);
    for (std::size_t i = begin; i < end; ++i) {
        const auto& shape = shapes[i];
        if (const std::uint8_t to = view.parts(shape)) b.add_shape(shape, view.negative(shape), to);
    }
    PieceResult r;
    for (int k = 0; k < 2; ++k) {
        b.parts[k].finish();
        r.parts[k] = std::move(b.parts[k].geometry);
    }
    r.left_out = b.left_out;
    return r;
}

// Adds a piece's runs to `runs`, offset by (capsules, indices): a run of the polarity of the last one
// taken continues it, as it would have when the shapes were made in one go; empty runs are dropped
// once nothing can continue them.
struct RunJoiner {
    explicit RunJoiner(std::vector<DrawRun>& r) : runs(r) {}

    std::vector<DrawRun>& runs;
    bool has_open = false;
    DrawRun open;

    void add(const DrawRun& r, std::uint32_t capsules, std::uint32_t indices) {
        if (has_open && r.negative == open.negative) {
            open.capsule_end = r.capsule_end + capsules;
            open.index_end = r.index_end + indices;
            return;
        }
        close();
        open = DrawRun{r.capsule_start + capsules, r.capsule_end + capsules, r.index_start + indices,
                       r.index_end + indices, r.negative};
        has_open = true;
    }
    void close() {
        if (has_open && (open.capsule_end > open.capsule_start || open.index_end > open.index_start))
            runs.push_back(open);
        has_open = false;
    }
};

// The part made of pieces in order; false when it would pass the 32-bit limits (the pieces were
// measured against their own sizes only).
bool join_part(std::span<PieceResult> pieces, int k, LayerGeometry& out) {
    if (pieces.size() == 1) {
        LayerGeometry& g = pieces[0].parts[k];
        std::vector<DrawRun> raw = std::move(g.runs);
        g.runs.clear();
        RunJoiner joiner{g.runs};
        for (const DrawRun& r : raw)
            joiner.add(r, 0, 0);
        joiner.close();
        out = std::move(g);
        return true;
    }
    std::size_t capsules = 0, vertices = 0, indices = 0, runs = 0;
    for (const PieceResult& p : pieces) {
        const LayerGeometry& g = p.parts[k];
        capsules += g.capsules.size();
        vertices += g.vertices.size();
        indices += g.indices.size();
        runs += g.runs.size();
    }
    if (capsules > kIndexLimit || vertices > kIndexLimit || indices > kIndexLimit) return false;
    out = LayerGeometry{};
    out.capsules.reserve(capsules);
    out.vertices.reserve(vertices);
    out.indices.resize(indices);
    out.runs.reserve(runs);
    RunJoiner joiner{out.runs};
    std::size_t at = 0;
    for (PieceResult& p : pieces) {
        LayerGeometry& g = p.parts[k];
        const auto cap_base = static_cast<std::uint32_t>(out.capsules.size());
        const auto vertex_base = static_cast<std::uint32_t>(out.vertices.size());
        for (const DrawRun& r : g.runs)
            joiner.add(r, cap_base, static_cast<std::uint32_t>(at));
        out.capsules.insert(out.capsules.end(), g.capsules.begin(), g.capsules.end());
        out.vertices.insert(out.vertices.end(), g.vertices.begin(), g.vertices.end());
        std::uint32_t* dst = out.indices.data() + at;
        for (std::size_t i = 0; i < g.indices.size(); ++i)
            dst[i] = g.indices[i] + vertex_base;
        at += g.indices.size();
        g = LayerGeometry{}; // memory back as soon as it is copied
    }
    joiner.close();
    return true;
}

// Does a copper layer need its fills apart: at least one positive Surface or PlaneFill drawn?
template <class Shapes> bool needs_split(const Shapes& shapes, const odb::LayerKind& kind, bool as_written) {
    if (!kind.is_copper()) return false;
    const ShapeView view{as_written, false};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& s = shapes[i];
        if (view.parts(s) != 0 && !view.negative(s) && is_fill(s.kind)) return true;
    }
    return false;
}

// The drawing of the pieces in order; false when a part would pass the 32-bit limits.
bool join_pieces(std::span<PieceResult> pieces, LayerDrawing& d) {
    for (const PieceResult& p : pieces)
        d.left_out += p.left_out;
    return join_part(pieces, 0, d.features) && join_part(pieces, 1, d.fills);
}

template <class Shapes>
LayerDrawing draw_in_one_piece(const Shapes& shapes, const ShapeView& view, board::Point origin,
                               FillPath path) {
    PieceResult piece = build_piece(shapes, 0, shapes.size(), view, origin, path);
    LayerDrawing d;
    join_pieces(std::span<PieceResult>(&piece, 1), d);
    return d;
}

} // namespace

float to_mm(std::int64_t v, std::int64_t origin) {
    return static_cast<float>(board::diff_f(v, origin) / 1'000'000.0);
}

LayerGeometry tessellate_shapes(const board::ShapeList& shapes, board::Point origin) {
    return draw_in_one_piece(shapes, ShapeView{}, origin, FillPath::Any).features;
}

LayerDrawing tessellate_layer(const board::BoardLayer& layer, board::Point origin) {
    return build_layer_drawing(layer, origin, false);
}

LayerDrawing build_layer_drawing(const board::BoardLayer& layer, board::Point origin, bool as_written,
                                 FillPath path) {
    // As written, the copy of the layer the drawing stands for is clear of the negative flag; only its
    // shapes and kind matter here, so it is read in place.
    const bool written = as_written && layer.negative;
    const ShapeView view{written, needs_split(layer.shapes, layer.kind, written)};
    return draw_in_one_piece(layer.shapes, view, origin, path);
}

namespace {

// Rough cost of drawing a shape: a capsule is cheap, a polygon's points are triangulated.
template <class Shape> std::size_t shape_work(const Shape& shape) {
    std::size_t work = 1;
    for (const board::PrimitiveView& primitive : shape.primitives) {
        if (const auto* polygon = std::get_if<board::PolygonView>(&primitive)) {
            work += 4 * polygon->contours.point_count();
        } else {
            ++work;
        }
    }
    return work;
}

// A layer cut into pieces of about `piece_work` each (a shape is never cut).
struct LayerPlan {
    ShapeView view;
    std::vector<std::size_t> cuts; // piece p is shapes [cuts[p], cuts[p + 1])
    std::vector<std::size_t> work; // of piece p
    std::vector<PieceResult> pieces;
    std::atomic<std::size_t> left{0}; // pieces not yet made
};

template <class Shapes>
void plan_layer(const Shapes& shapes, const odb::LayerKind& kind, bool as_written, std::size_t piece_work,
                LayerPlan& plan) {
    plan.view = ShapeView{as_written, needs_split(shapes, kind, as_written)};
    plan.cuts = {0};
    plan.work.clear();
    std::size_t work = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (work >= piece_work) {
            plan.cuts.push_back(i);
            plan.work.push_back(work);
            work = 0;
        }
        work += shape_work(shapes[i]);
    }
    plan.cuts.push_back(shapes.size());
    plan.work.push_back(work);
    plan.pieces.resize(plan.cuts.size() - 1);
    plan.left = plan.pieces.size();
}

} // namespace

namespace {

// Pieces of a size that gives every thread several of them: small enough that the threads finish
// together, large enough that a piece meets a repeated shape more than once (its triangulation cache)
// and the joins copy little. One core gains nothing from pieces, whose joining costs a copy.
template <class Drawn>
std::size_t default_piece_work(WorkerPool& pool, std::span<const board::BoardLayer> layers,
                               const Drawn& drawn) {
    if (pool.size() <= 1) return std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> work(layers.size(), 0);
    pool.run(layers.size(), [&](std::size_t i) {
        if (!drawn(i)) return;
        const auto& shapes = layers[i].shapes;
        for (std::size_t k = 0; k < shapes.size(); ++k)
            work[i] += shape_work(shapes[k]);
    });
    std::size_t total = 0;
    for (std::size_t w : work)
        total += w;
    return std::clamp<std::size_t>(total / (std::size_t{pool.size()} * kPiecesPerThread), kMinPieceWork,
                                   kMaxPieceWork);
}

} // namespace

struct DrawingBatch::State {
    WorkerPool& pool;
    std::span<const board::BoardLayer> layers;
    board::Point origin;
    DrawingOptions options;
    ExtraTasks extra;

    std::vector<LayerDrawing> out;
    std::vector<LayerPlan> plans;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tasks; // (layer, piece)
    std::atomic<bool> stopping{false};                          // tasks not begun are skipped

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done;     // guarded by mutex: drawing i is complete
    bool finished = false;      // guarded by mutex: the pool has returned
    std::exception_ptr failure; // of a task, once finished
    std::thread runner;

    State(WorkerPool& p, std::span<const board::BoardLayer> l, board::Point o, const DrawingOptions& opt,
          ExtraTasks x)
        : pool(p), layers(l), origin(o), options(opt), extra(std::move(x)), out(l.size()), plans(l.size()),
          done(l.size(), 0) {}

    void task(std::size_t k) {
        if (stopping.load(std::memory_order_relaxed)) return;
        if (k >= tasks.size()) {
            extra.run(k - tasks.size());
            return;
        }
        const auto [i, p] = tasks[k];
        LayerPlan& plan = plans[i];
        const board::BoardLayer& l = layers[i];
        plan.pieces[p] =
            build_piece(l.shapes, plan.cuts[p], plan.cuts[p + 1], plan.view, origin, options.path);
        if (plan.left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // The last piece of the layer joins them.
        if (!join_pieces(plan.pieces, out[i]))
            out[i] = draw_in_one_piece(l.shapes, plan.view, origin, options.path);
        plan.pieces = {};
        mark_done(i);
    }
    void mark_done(std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done[i] = 1;
        }
        changed.notify_all();
    }

    void run_all() {
        try {
            const std::size_t n = layers.size();
            const auto drawn = [&](std::size_t i) { return options.only.empty() || options.only[i]; };
            const std::size_t piece_work =
                options.piece_work != 0 ? options.piece_work : default_piece_work(pool, layers, drawn);
            pool.run(n, [&](std::size_t i) {
                const board::BoardLayer& l = layers[i];
                if (drawn(i))
                    plan_layer(l.shapes, l.kind, options.as_written && l.negative, piece_work, plans[i]);
            });
            // Tasks: every piece, the heaviest first (a large pour alone in its piece would otherwise
            // start late and finish last), then the extra tasks.
            for (std::size_t i = 0; i < n; ++i) {
                if (!drawn(i)) mark_done(i);
                for (std::size_t p = 0; p < plans[i].pieces.size(); ++p)
                    tasks.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(p));
            }
            std::stable_sort(tasks.begin(), tasks.end(), [&](const auto& a, const auto& b) {
                return plans[a.first].work[a.second] > plans[b.first].work[b.second];
            });
            pool.run(tasks.size() + extra.count, [&](std::size_t k) { task(k); });
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    void wait() {
        if (runner.joinable()) runner.join();
    }
};

DrawingBatch::DrawingBatch(WorkerPool& pool, std::span<const board::BoardLayer> layers, board::Point origin,
                           const DrawingOptions& options, ExtraTasks extra)
    : state_(std::make_unique<State>(pool, layers, origin, options, std::move(extra))) {
    State* s = state_.get();
    try {
        s->runner = std::thread([s] { s->run_all(); });
    } catch (const std::system_error&) {
        s->run_all(); // no thread to spare: the batch is done before the caller goes on
    }
}

DrawingBatch::~DrawingBatch() {
    stop();
}

void DrawingBatch::stop() noexcept {
    if (!state_) return;
    state_->stopping = true;
    state_->wait();
}

std::vector<LayerDrawing> DrawingBatch::finish(const std::function<void(std::size_t)>& ready) {
    State& s = *state_;
    std::exception_ptr report_failure;
    if (ready) {
        try {
            for (std::size_t i = 0; i < s.layers.size(); ++i) {
                {
                    std::unique_lock<std::mutex> lock(s.mutex);
                    s.changed.wait(lock, [&] { return s.done[i] != 0 || s.finished; });
                    if (!s.done[i]) break;
                }
                ready(i);
            }
        } catch (...) {
            report_failure = std::current_exception();
            s.stopping = true;
        }
    }
    s.wait();
    if (s.failure) std::rethrow_exception(s.failure);
    if (report_failure) std::rethrow_exception(report_failure);
    return std::move(s.out);
}

const LayerDrawing& DrawingBatch::drawing(std::size_t i) const {
    return state_->out[i];
}

std::vector<LayerDrawing> build_layer_drawings(WorkerPool& pool, std::span<const board::BoardLayer> layers,
                                               board::Point origin, const DrawingOptions& options,
                                               const std::function<void(std::size_t)>& ready,
                                               const ExtraTasks& extra) {
    DrawingBatch batch(pool, layers, origin, options, extra);
    return batch.finish(ready);
}

void append_drawing_findings(odb::Diagnostics& out, const LeftOut& left_out, std::string_view layer_name,
                             std::string_view step_name) {
    if (!left_out.any()) return;
    const std::string file =
        fmt::format("steps/{}/layers/{}/features", to_ascii_lower(step_name), to_ascii_lower(layer_name));
    if (const std::uint64_t n = left_out.rejected_polygons)
        odb::push_warning(out, kDrawingFillId, file, std::nullopt,
                          n == 1 ? fmt::format("1 filled area of layer {} could not be triangulated for "
                                               "drawing; it was left out",
                                               layer_name)
                                 : fmt::format("{} filled areas of layer {} could not be triangulated for "
                                               "drawing; they were left out",
                                               n, layer_name));
    if (const std::uint64_t n = left_out.over_limit)
        odb::push_warning(out, kDrawingLimitId, file, std::nullopt,
                          n == 1 ? fmt::format("1 shape of layer {} is past the drawing's size limits; it "
                                               "was left out",
                                               layer_name)
                                 : fmt::format("{} shapes of layer {} are past the drawing's size limits; "
                                               "they were left out",
                                               n, layer_name));
}

LayerGeometry build_profile_drawing(const board::Board& board, board::Point origin) {
    if (board.profile.empty()) return {};
    std::vector<board::GeometryPrimitive> outline;
    outline.push_back(board::Polygon{board.profile});
    board::ShapeList shapes;
    shapes.push_back(board::FeatureGeometry::kNoFeature, board::FeatureKind::Surface, false,
                     std::move(outline));
    return tessellate_shapes(shapes, origin);
}

} // namespace tarvek::engine
