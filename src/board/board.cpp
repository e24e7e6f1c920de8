#include "board/board.h"

#include <malloc.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/memory.h"
#include "base/text.h"
#include "base/worker_pool.h"
#include "board/positive_planes.h"
#include "board/surface.h"

namespace tarvek::board {

namespace {

constexpr double kInchNm = 25'400'000.0;
constexpr double kMmNm = 1'000'000.0;

// Layers whose files are at least this large give their freed memory back as soon as they are built.
constexpr std::uint64_t kTrimAfterBytes = 4'000'000;

// Buffers of a megabyte or more (parsed files, growing shape stores) are mapped on their own and go back
// to the system when freed. Left to itself, glibc raises that threshold after the first large buffer is
// freed (up to 32 MB) and keeps the later ones in its heaps, where the layers built side by side leave
// them fragmented: a third more peak memory when a large board is opened on eight cores.
void keep_large_buffers_mapped() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

double step_unit(const odb::StepHeader& header) {
    return header.units == odb::FileUnits::Inch ? kInchNm : kMmNm;
}

// What one copy of a nested board costs against the build's budget.
std::uint64_t placed_elements(const Board& board) {
    std::uint64_t total = 0;
    for (const BoardLayer& layer : board.layers) {
        for (const FeatureGeometry& shape : layer.shapes) {
            if (shape.kind == FeatureKind::PlaneFill) continue;
            total = sat_add_u64(total, 1);
            for (const PrimitiveView& p : shape.primitives) {
                total = sat_add_u64(total, 1);
                if (const auto* poly = std::get_if<PolygonView>(&p)) {
                    for (ContourView c : poly->contours)
                        total = sat_add_u64(total, c.size());
                }
            }
        }
    }
    return total;
}

void widen_by_primitive(BoundingBox& box, const GeometryPrimitive& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) {
        const std::int64_t hw = s->half_width;
        box.add_point(sat_sub(std::min(s->x1, s->x2), hw), sat_sub(std::min(s->y1, s->y2), hw));
        box.add_point(sat_add(std::max(s->x1, s->x2), hw), sat_add(std::max(s->y1, s->y2), hw));
        return;
    }
    for (const Contour& c : std::get<Polygon>(primitive).contours) {
        for (const Point& p : c)
            box.add_point(p.x, p.y);
    }
}

// One layer read and converted on a worker: its own conversion context (sharing the build's cache of
// user-defined symbols) and its own findings, merged in matrix order by the caller so the result does
// not depend on the scheduling.
struct LayerWork {
    std::optional<odb::OdbError> error;
    odb::Diagnostics findings;           // of the read, then of the conversion
    odb::DiagnosticCounts read_findings; // of the read alone
    LayerRead read;                      // kept for the caller when asked for
    BoardLayer layer;
};

LayerWork read_and_convert(const BoardBuildContext& shared, std::string_view step, const odb::MatrixLayer& ml,
                           const odb::EdaData* eda, std::span<const Contour> profile, bool keep) {
    LayerWork w;
    auto read = shared.design->read_layer(step, ml.name, eda);
    if (!read) {
        w.error = std::move(read).error();
        return w;
    }
    w.findings = std::move(read->findings);
    w.read_findings = odb::count_levels(w.findings);
    w.read.feature_records = read->features ? read->features->features.size() : 0;
    if (keep) w.read.components = std::move(read->components);
    BoardBuildContext context;
    context.design = shared.design;
    context.font = shared.font;
    context.time = shared.time;
    context.job_name = shared.job_name;
    context.step_name = shared.step_name;
    context.symbols = shared.symbols.sharing_files();
    w.layer = read->features
                  ? convert_layer_features(context, ml, std::move(*read->features), profile, w.findings)
                  : convert_layer_features(context, ml, nullptr, profile, w.findings);
    return w;
}

void add_counts(odb::DiagnosticCounts& total, const odb::DiagnosticCounts& more) {
    total.note += more.note;
    total.warning += more.warning;
    total.error += more.error;
}

struct RepeatPlan {
    const odb::StepRepeat* repeat;
    std::uint64_t nx, ny;
};

void place_copies(Board& board, const StepBuild& nested, const odb::StepRepeat& r, std::uint64_t nx,
                  std::uint64_t ny, double u, const std::vector<std::uint64_t>& flip_map,
                  std::string_view step, odb::Diagnostics& diagnostics) {
    const bool flip = r.flip;
    std::vector<bool> full(board.layers.size(), false); // the layer's store is full: reported once
    for (std::uint64_t j = 0; j < ny; ++j) {
        for (std::uint64_t i = 0; i < nx; ++i) {
            Transform t;
            t.angle = r.angle;
            t.scale = 1.0;
            t.x = (r.x + double(i) * r.dx) * u;
            t.y = (r.y + double(j) * r.dy) * u;
            t.mirror = r.mirror || r.flip;
            auto f = [&](Point p) { return place_repeat_point(p, t, nested.datum_x, nested.datum_y); };
            for (std::size_t c = 0; c < nested.board.layers.size(); ++c) {
                std::uint64_t target = (flip && c < flip_map.size()) ? flip_map[c] : c;
                if (target >= board.layers.size() || full[target]) continue;
                BoardLayer& out = board.layers[target];
                for (FeatureGeometry shape : nested.board.layers[c].shapes) {
                    if (shape.kind == FeatureKind::PlaneFill) continue;
                    shape.feature = FeatureGeometry::kNoFeature;
                    const bool added = out.shapes.push_mapped(shape, [&](const PrimitiveView& p) {
                        GeometryPrimitive placed = map_points(p, f);
                        widen_by_primitive(out.bounds, placed);
                        return placed;
                    });
                    if (!added) {
                        full[target] = true;
                        push_board_limit_error(diagnostics, step, out.name);
                        break;
                    }
                }
            }
            for (const Contour& contour : nested.board.profile) {
                for (const Point& p : contour) {
                    Point q = f(p);
                    board.bounds.add_point(q.x, q.y);
                }
            }
        }
    }
}

} // namespace

Point place_repeat_point(Point p, const Transform& t, double datum_x, double datum_y) {
    Transform placed = t;
    placed.scale = 1.0;
    return round_point(placed.apply(double(p.x) - datum_x, double(p.y) - datum_y));
}

void push_board_error(odb::Diagnostics& list, std::string_view id, std::string_view file, std::uint32_t line,
                      std::string message) {
    list.push_back(odb::Diagnostic::make(odb::DiagnosticLevel::Error, id, file, line, std::move(message)));
}

std::string layer_kind_debug(const odb::LayerKind& kind) {
    using K = odb::LayerKind;
    switch (kind.type) {
    case K::Signal:
        return "Signal";
    case K::PowerGround:
        return "PowerGround";
    case K::Dielectric:
        return "Dielectric";
    case K::Mixed:
        return "Mixed";
    case K::SolderMask:
        return "SolderMask";
    case K::SolderPaste:
        return "SolderPaste";
    case K::SilkScreen:
        return "SilkScreen";
    case K::Drill:
        return "Drill";
    case K::Rout:
        return "Rout";
    case K::Document:
        return "Document";
    case K::Component:
        return "Component";
    case K::Mask:
        return "Mask";
    case K::ConductivePaste:
        return "ConductivePaste";
    case K::Other:
        break;
    }
    return "Other(" + quote_text(kind.other) + ")";
}

std::vector<std::uint64_t> layer_flip_map(std::span<const odb::MatrixLayer> layers) {
    std::vector<std::uint64_t> map(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        map[i] = i;
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const odb::MatrixLayer& l = layers[i];
        if (l.context.type != odb::LayerContext::Board) continue;
        using K = odb::LayerKind;
        std::string key;
        switch (l.kind.type) {
        case K::Signal:
        case K::PowerGround:
        case K::Mixed:
            key = "copper";
            break;
        case K::Dielectric:
            key = "dielectric";
            break;
        case K::Drill:
        case K::Rout:
            continue;
        default:
            key = "/" + layer_kind_debug(l.kind) + "/" + to_ascii_upper(l.add_type);
            break;
        }
        groups[key].push_back(i);
    }
    for (const auto& [key, members] : groups) {
        const std::size_t n = members.size();
        for (std::size_t k = 0; k < n; ++k)
            map[members[k]] = members[n - 1 - k];
    }
    return map;
}

std::uint64_t layer_work_estimate(const BoardBuildContext& context, std::string_view step,
                                  std::string_view layer) {
    const std::string s = to_ascii_lower(step);
    const std::string l = to_ascii_lower(layer);
    std::uint64_t estimate = 1;
    for (std::string_view file : {"features", "components"}) {
        if (auto size =
                context.design->container.entry_exists(fmt::format("steps/{}/layers/{}/{}", s, l, file))) {
            estimate = sat_add_u64(estimate, *size);
        }
    }
    return estimate;
}

namespace {

// The layers of a step built on a pool from a thread of its own, so that the caller takes each one
// in order as soon as it is done. Leaving early (an error, a throwing progress report) skips the
// layers not yet begun and waits for those under way.
class LayerBatch {
public:
    explicit LayerBatch(std::size_t n) : done_(n, 0) {}
    ~LayerBatch() {
        skip_ = true;
        if (runner_.joinable()) runner_.join();
    }
    LayerBatch(const LayerBatch&) = delete;
    LayerBatch& operator=(const LayerBatch&) = delete;

    // Runs task(i) for every layer i, on the pool in the given order, or without a pool each on the
    // caller's thread when it waits for it. The pool must outlive the batch.
    void start(WorkerPool* pool, std::vector<std::size_t> order, std::function<void(std::size_t)> task) {
        task_ = std::move(task);
        order_ = std::move(order);
        if (!pool) return;
        const auto run = [this, pool] {
            std::exception_ptr failure;
            try {
                pool->run(order_.size(), [this](std::size_t k) { task_(order_[k]); });
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = failure;
                finished_ = true;
            }
            changed_.notify_all();
        };
        try {
            runner_ = std::thread(run);
        } catch (const std::system_error&) {
            run(); // no thread to spare: every layer is built before the caller goes on
        }
        pooled_ = true;
    }
    bool skipping() const { return skip_.load(std::memory_order_relaxed); }
    void mark_done(std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_[i] = 1;
        }
        changed_.notify_all();
    }
    // Returns once layer i is done; throws what a task threw.
    void wait_for(std::size_t i) {
        if (!pooled_) {
            task_(i);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] != 0 || finished_; });
        if (done_[i] && !failure_) return;
        lock.unlock();
        finish();
    }
    // Waits for the pool; throws what a task threw.
    void finish() {
        if (runner_.joinable()) runner_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::function<void(std::size_t)> task_;
    std::vector<std::size_t> order_;
    std::thread runner_;
    bool pooled_ = false;
    std::atomic<bool> skip_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> done_;     // guarded: layer i is done
    bool finished_ = false;      // guarded: the pool has returned
    std::exception_ptr failure_; // guarded until the runner is joined
};

} // namespace

Result<StepBuild, odb::OdbError> expand_step(std::string_view name, BoardBuildContext& context,
                                             odb::Diagnostics& diagnostics, StepChain& chain,
                                             const ProgressCallback& progress, BuildBudget& budget,
                                             StepRead* read) {
    const odb::OdbDesign& design = *context.design;
    auto step_read = design.read_step(name);
    if (!step_read) return err(step_read.error());
    odb::OdbStep& step = step_read.value();
    if (read) {
        read->findings = odb::count_levels(step.findings);
        read->layers.clear();
        read->layers.reserve(design.matrix.layers.size());
    }
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(step.findings.begin()),
                       std::make_move_iterator(step.findings.end()));
    step.findings.clear();
    context.step_name = std::string(name);
    // What the caller keeps of the step, on every way out once the layers are built.
    struct KeepStep {
        StepRead* read;
        odb::OdbStep& step;
        ~KeepStep() {
            if (read) read->step = std::move(step);
        }
    };

    StepBuild build;
    build.board.step_name = std::string(name);
    if (step.profile) build.board.profile = profile_contours(*step.profile);

    const auto& matrix_layers = design.matrix.layers;
    std::vector<std::uint64_t> estimates;
    estimates.reserve(matrix_layers.size());
    std::uint64_t total = 0;
    for (const odb::MatrixLayer& l : matrix_layers) {
        estimates.push_back(layer_work_estimate(context, name, l.name));
        total = sat_add_u64(total, estimates.back());
    }
    if (total == 0) total = 1;

    // Layers are read and converted side by side on every core, the heaviest first (the longest one
    // would otherwise start late and end last). They join the board and are reported in matrix order,
    // each as soon as it and every layer before it are done, so the progress moves meanwhile.
    const odb::EdaData* eda = step.eda ? &*step.eda : nullptr;
    const std::size_t n = matrix_layers.size();
    build.board.layers.reserve(n);
    std::vector<LayerWork> work(n);
    std::vector<std::size_t> order = heaviest_first(n, [&](std::size_t i) { return estimates[i]; });
    const unsigned threads =
        std::min<unsigned>(default_worker_count(), unsigned(std::max<std::size_t>(n, 1)));
    std::optional<WorkerPool> pool;
    if (threads > 1) pool.emplace(threads);
    LayerBatch batch(n);
    auto task = [&](std::size_t i) {
        if (!batch.skipping()) {
            work[i] =
                read_and_convert(context, name, matrix_layers[i], eda, build.board.profile, read != nullptr);
            // A large layer's files, read and parsed, are gone: their pages go back to the system now,
            // instead of staying in the allocator's heaps among the shapes of the layers still to come.
            if (estimates[i] >= kTrimAfterBytes) malloc_trim(0);
        }
        batch.mark_done(i);
    };
    batch.start(pool ? &*pool : nullptr, std::move(order), task);
    std::uint64_t done = 0;
    // An open that was given up ends at the next layer; those still being read fail at their next file.
    const StopToken& stop = design.container.limits().stop;
    for (std::size_t i = 0; i < n; ++i) {
        batch.wait_for(i);
        if (stop.stop_requested()) return err(odb::OdbError::cancelled(name));
        LayerWork& w = work[i];
        if (w.error) return err(std::move(*w.error));
        diagnostics.insert(diagnostics.end(), std::make_move_iterator(w.findings.begin()),
                           std::make_move_iterator(w.findings.end()));
        if (read) {
            add_counts(read->findings, w.read_findings);
            read->layers.push_back(std::move(w.read));
        }
        context.layer_name = w.layer.name;
        union_box(build.board.bounds, w.layer.bounds);
        build.board.layers.push_back(std::move(w.layer));
        done = sat_add_u64(done, estimates[i]);
        if (progress) progress(float(double(done) / double(total)));
    }
    batch.finish();
    for (const Contour& c : build.board.profile) {
        for (const Point& p : c)
            build.board.bounds.add_point(p.x, p.y);
    }
    if (eda) recognise_positive_drawn_planes(build.board, design.matrix, *eda, diagnostics);

    const KeepStep keep{read, step};
    if (!step.header) return build;
    const odb::StepHeader& header = *step.header;
    const double u = step_unit(header);
    build.datum_x = header.x_datum * u;
    build.datum_y = header.y_datum * u;
    if (header.repeats.empty()) return build;

    const std::string lower = to_ascii_lower(name);
    chain.push_back(lower);
    const std::string file = fmt::format("steps/{}/stephdr", lower);
    std::optional<std::vector<std::uint64_t>> flip_map;
    // A nested step repeated by several blocks (a panel of boards laid out in rows) is built once: the
    // blocks share the chain and the depth, so every build of it would give the same result.
    std::map<std::string, Result<StepBuild, odb::OdbError>> nested_builds;
    for (const odb::StepRepeat& r : header.repeats) {
        if (stop.stop_requested()) return err(odb::OdbError::cancelled(name));
        const std::string nested_lower = to_ascii_lower(r.name);
        const bool on_chain = std::find(chain.begin(), chain.end(), nested_lower) != chain.end();
        if (on_chain || chain.size() >= budget.limits.max_levels) {
            push_board_error(diagnostics, "board.step_repeat_cycle", file, r.line,
                             fmt::format("Step {} repeats {} in a loop or too many levels deep; that part of "
                                         "the panel is not shown",
                                         name, r.name));
            continue;
        }
        const std::uint64_t nx = r.nx == 0 ? 1 : r.nx;
        const std::uint64_t ny = r.ny == 0 ? 1 : r.ny;
        const std::uint64_t copies = nx * ny; // both below 2^32: no overflow
        auto count_error = [&](std::uint64_t shown) {
            push_board_error(diagnostics, "board.step_repeat_count", file, r.line,
                             fmt::format("{} × {} copies of {} is more than the {} that can be shown; the "
                                         "repeat is not shown",
                                         r.nx, r.ny, r.name, shown));
        };
        if (copies > budget.limits.max_copies_per_repeat) {
            count_error(budget.limits.max_copies_per_repeat);
            continue;
        }
        auto found = nested_builds.find(nested_lower);
        if (found == nested_builds.end())
            found =
                nested_builds
                    .emplace(nested_lower, expand_step_blocking(r.name, context, diagnostics, chain, budget))
                    .first;
        const Result<StepBuild, odb::OdbError>& nested = found->second;
        if (!nested) {
            push_board_error(diagnostics, "board.step_repeat_missing", file, r.line,
                             fmt::format("Could not load step {}, which is repeated here: {}", r.name,
                                         nested.error().text()));
            continue;
        }
        // Nested repeats multiply: refuse a repeat whose copies would pass the build's budget.
        const std::uint64_t per_copy = std::max<std::uint64_t>(placed_elements(nested.value().board), 1);
        const std::uint64_t left =
            budget.limits.max_placed_elements - std::min(budget.placed, budget.limits.max_placed_elements);
        if (sat_mul_u64(per_copy, copies) > left) {
            count_error(std::min(left / per_copy, budget.limits.max_copies_per_repeat));
            continue;
        }
        budget.placed = sat_add_u64(budget.placed, per_copy * copies);
        if (!flip_map) flip_map = layer_flip_map(matrix_layers);
        place_copies(build.board, nested.value(), r, nx, ny, u, *flip_map, name, diagnostics);
    }
    chain.pop_back();
    context.step_name = std::string(name);
    for (const BoardLayer& l : build.board.layers)
        union_box(build.board.bounds, l.bounds);
    return build;
}

namespace {

// What one placed element costs once the design is open (its shape, its drawing, its cell in the
// hit-test grid, its share of the labels and outlines), measured on repeated panels: about 300 bytes.
constexpr std::uint64_t kPlacedElementBytes = 300;

std::uint64_t placed_elements_in_memory() {
    return memory_budget(4, std::uint64_t(64) << 20, UINT64_MAX) / kPlacedElementBytes;
}

} // namespace

Result<StepBuild, odb::OdbError> expand_step_blocking(std::string_view name, BoardBuildContext& context,
                                                      odb::Diagnostics& diagnostics, StepChain& chain,
                                                      BuildBudget& budget) {
    return expand_step(name, context, diagnostics, chain, ready_progress(), budget);
}

Result<Board, odb::OdbError> Board::load(const odb::OdbDesign& design, std::string_view step,
                                         const LoadTime& time, odb::Diagnostics& diagnostics,
                                         const ProgressCallback& progress, const BoardBuildLimits& limits,
                                         StepRead* read) {
    keep_large_buffers_mapped();
    BoardBuildContext context = new_board_context(design);
    context.time = time;
    StepChain chain;
    BuildBudget budget{limits, 0};
    // Copies of a small step multiply into more than the machine holds long before the count limit:
    // never more placed elements than a quarter of the memory this process may use holds.
    budget.limits.max_placed_elements = std::min(limits.max_placed_elements, placed_elements_in_memory());
    auto built = expand_step(step, context, diagnostics, chain, progress, budget, read);
    if (!built) return err(built.error());
    return std::move(built.value().board);
}

} // namespace tarvek::board
