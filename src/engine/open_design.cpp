/*
 * Manages the drawing and project side of an opened design. It builds the layer drawings
 * (features, fills, profile) and rebuilds them when the origin or the negative-layer mode changes.
 * It tessellates selection and net outlines on demand, lists the parts baked for one 3D side,
 * applies review edits, and saves projects. load_design reads the design while the drawings are
 * prepared beside it on a worker pool. feature_drawings and fill_drawings hold one entry per board
 * layer, and the index scheme of layer_drawing_parts (i, n + i, 2n) is the one side_layers_3d
 * writes into its entries.
 */
#include "engine/open_design.h"

#include <algorithm>
#include <fmt/format.h>
#include <future>
#include <map>

#include "base/file.h"
#include "board/dynamic/load_time.h"
#include "design/layer_style.h"
#include "design/net_labels.h"
#include "odb/read/parallel.h"

namespace tarvek::engine {

// [SECTION] Drawings

std::vector<const LayerGeometry*> OpenDesign::layer_drawing_parts() const {
    std::vector<const LayerGeometry*> out;
    // When both lists hold one entry per board layer, layer i's features sit at index i, its fills
    // at n + i and the profile at 2n.
    out.reserve(feature_drawings.size() + fill_drawings.size() + 1);
    for (const LayerGeometry& g : feature_drawings)
        out.push_back(&g);
    for (const LayerGeometry& g : fill_drawings)
        out.push_back(&g);
    out.push_back(&profile_drawing);
    return out;
}

std::vector<LayerGeometry> OpenDesign::layer_drawings() const {
    // Unlike layer_drawing_parts, which points into this object, this copies every part.
    std::vector<LayerGeometry> out;
    const std::vector<const LayerGeometry*> parts = layer_drawing_parts();
    out.reserve(parts.size());
    for (const LayerGeometry* g : parts)
        out.push_back(*g);
    return out;
}

void OpenDesign::set_origin(board::Point o) {
    // An unchanged origin keeps the drawings. Any change redraws every layer and the profile,
    // because all vertices are stored relative to the origin.
    if (o == origin) return;
    origin = o;
    const auto& layers = design.board.layers;
    odb::WorkerPool pool;
    DrawingOptions options;
    // The current negative mode is kept, so the redraw matches what it replaces.
    options.as_written = design.negative_as_written;
    auto drawings = build_layer_drawings(pool, layers, origin, options);
    feature_drawings.clear();
    fill_drawings.clear();
    for (auto& d : drawings) {
        feature_drawings.push_back(std::move(d.features));
        fill_drawings.push_back(std::move(d.fills));
    }
    profile_drawing = build_profile_drawing(design.board, origin);
}

bool OpenDesign::set_negative_as_written(bool as_written) {
    // std::exchange stores the new mode and returns the old one; asking for the same mode redraws
    // nothing and returns false.
    if (std::exchange(design.negative_as_written, as_written) == as_written) return false;
    const auto& layers = design.board.layers;
    DrawingOptions options;
    options.as_written = as_written;
    options.only.resize(layers.size());
    bool any = false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Only negative layers depend on the mode, and only those that already have drawings are
        // redrawn. If none qualifies, the new mode is still stored, but false is returned.
        options.only[i] = layers[i].negative && i < feature_drawings.size() && i < fill_drawings.size();
        any = any || options.only[i];
    }
    if (!any) return false;
    odb::WorkerPool pool;
    // Layers left out by `only` come back empty and are skipped below, so they keep their old
    // drawings.
    auto drawings = build_layer_drawings(pool, layers, origin, options);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!options.only[i]) continue;
        feature_drawings[i] = std::move(drawings[i].features);
        fill_drawings[i] = std::move(drawings[i].fills);
    }
    return true;
}

OutlineDrawing OpenDesign::feature_outline(const std::vector<design::ShapeAt>& items,
                                           const OutlineFilter& filter) const {
    design::HighlightGeometry h = design.features_outline(items, filter);
    // The outline shapes are drawn as one part relative to the current origin; the box is passed
    // through unchanged.
    return OutlineDrawing{tessellate_shapes(h.shapes, origin), h.box};
}

OutlineDrawing OpenDesign::net_outline(design::NetIndex net) const {
    return feature_outline(design.net_features(net), OutlineFilter::of_net(net));
}

std::vector<SelectionShapes> gather_selection_shapes(const design::Design& design, bool as_written,
                                                     const std::vector<design::ShapeAt>& items,
                                                     const design::RegionFilter& filter,
                                                     const std::function<bool()>& stopped) {
    // The std::map groups items by layer key in ascending order, so the result is sorted by layer
    // whatever the order of `items`.
    std::map<std::uint64_t, std::vector<design::ShapeAt>> groups;
    for (const auto& item : items)
        groups[item.first].push_back(item);
    std::vector<SelectionShapes> out;
    out.reserve(groups.size());
    for (auto& [layer, group] : groups) {
        // A stop request gives an empty list, never a partial one.
        if (stopped && stopped()) return {};
        out.push_back({layer, design.features_outline(group, filter, as_written)});
    }
    return out;
}

std::vector<SelectionShapes> OpenDesign::selection_shapes(const std::vector<design::ShapeAt>& items,
                                                          const OutlineFilter& filter) const {
    return gather_selection_shapes(design, design.negative_as_written, items, filter);
}

board::BoundingBox OpenDesign::selection_box(const std::vector<design::ShapeAt>& items,
                                             const OutlineFilter& filter) const {
    return design.features_outline_box(items, filter);
}

std::size_t OpenDesign::selection_work(const std::vector<design::ShapeAt>& items, std::size_t limit) const {
    return design::features_outline_work(design.board, design.negative_as_written, items, limit);
}

std::vector<std::pair<std::uint64_t, LayerGeometry>>
selection_geometry(WorkerPool& pool, std::vector<SelectionShapes> shapes, board::Point origin) {
    // Each layer's shapes as a layer of no copper kind, so that its fills are not drawn apart.
    std::vector<board::BoardLayer> layers(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        layers[i].kind.type = odb::LayerKind::Document;
        // The shapes are moved out, so after this loop only shapes[i].layer is read.
        layers[i].shapes = std::move(shapes[i].shapes.shapes);
    }
    std::vector<LayerDrawing> drawn = build_layer_drawings(pool, layers, origin);
    std::vector<std::pair<std::uint64_t, LayerGeometry>> out;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (!drawn[i].features.empty()) out.emplace_back(shapes[i].layer, std::move(drawn[i].features));
    return out;
}

std::vector<std::pair<std::uint64_t, LayerGeometry>>
OpenDesign::selection_outlines(const std::vector<design::ShapeAt>& items, const OutlineFilter& filter) const {
    WorkerPool one(1);
    return selection_geometry(one, selection_shapes(items, filter), origin);
}

std::vector<std::pair<std::uint64_t, LayerGeometry>>
OpenDesign::selection_outline(const SelectionItem& item) const {
    // A single item, with the filter placed at the item's point.
    return selection_outlines({{item.layer, item.shape}}, OutlineFilter::at(item.at.x, item.at.y));
}

SideBake OpenDesign::side_layers_3d(bool top) const {
    SideBake bake;
    const std::size_t n = design.board.layers.size();
    const auto side = top ? design::LayerSide::Top : design::LayerSide::Bottom;
    const auto& styles = design.layer_styles;
    // Style entries past the board's layer count are never included.
    auto on_side = [&](std::size_t i) { return i < n && styles[i].board && styles[i].side == side; };
    auto is_copper = [](odb::LayerKind::Type t) {
        return t == odb::LayerKind::Signal || t == odb::LayerKind::PowerGround || t == odb::LayerKind::Mixed;
    };
    // The outermost copper row on this side: the smallest row on top, the largest on the bottom.
    // For example, top copper rows 1 and 3 give 1.
    std::optional<std::uint32_t> outer_row;
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (!on_side(i) || !is_copper(styles[i].kind.type)) continue;
        // Each entry holds a part index as in layer_drawing_parts, a slot (0 copper, 1 mask, 2
        // silk, 3 profile and drills) and a flag that only drill spans set.
        bake.entries.push_back({i, 0, false});
        // A layer's fills part is added only when it has geometry.
        if (i < fill_drawings.size() && !fill_drawings[i].empty()) bake.entries.push_back({n + i, 0, false});
        const std::uint32_t row = styles[i].row;
        if (!outer_row || (top ? row < *outer_row : row > *outer_row)) outer_row = row;
    }
    bool mask = false;
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (on_side(i) && styles[i].kind.type == odb::LayerKind::SolderMask) {
            bake.entries.push_back({i, 1, false});
            mask = true;
        }
    // base[1] is 0 once any solder mask of this side was added, else 1. base[3] follows the same
    // rule for the profile.
    bake.base[1] = mask ? 0.0f : 1.0f;
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (on_side(i) && styles[i].kind.type == odb::LayerKind::SilkScreen)
            bake.entries.push_back({i, 2, false});
    if (!profile_drawing.empty()) {
        bake.entries.push_back({2 * n, 3, false});
        bake.base[3] = 0.0f;
    } else {
        bake.base[3] = 1.0f;
    }
    for (const auto& span : design::drill_spans(design.design, design.board.layers)) {
        // Spans whose layer is outside the board layers or the styles, or is not a board layer,
        // are skipped.
        if (span.layer >= n || span.layer >= styles.size() || !styles[span.layer].board) continue;
        // A span must reach the outer copper row: with outer row 1, a span over rows 2..4 is
        // skipped. With no copper on this side, every board span is kept.
        if (outer_row && !(span.first_row <= *outer_row && *outer_row <= span.last_row)) continue;
        bake.entries.push_back({span.layer, 3, true});
    }
    return bake;
}

// [SECTION] Review edits

Result<std::optional<std::string>, std::string> OpenDesign::apply_review_edit(ReviewEdit e,
                                                                              std::int64_t now_ms) {
    using Out = Result<std::optional<std::string>, std::string>;
    // Turns a result without a value into success with no string, or into its error text.
    auto from = [](auto r) -> Out {
        if (!r) return err(r.error().text());
        return std::optional<std::string>();
    };
    // Only AddComment and AddMeasurement give back an id; every other edit gives an empty optional
    // on success.
    Out out = std::visit(
        [&](auto& x) -> Out {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, edit::AddComment>) {
                auto id = review.add_comment(x.author, x.body, std::move(x.anchor), x.severity, x.tags,
                                             std::move(x.view), now_ms);
                if (!id) return err(id.error().text());
                return std::optional<std::string>(std::move(id).value());
            } else if constexpr (std::is_same_v<T, edit::EditBody>) {
                return from(review.edit_body(x.id, x.body, now_ms));
            } else if constexpr (std::is_same_v<T, edit::SetStatus>) {
                return from(review.set_status(x.id, x.status, x.author, now_ms));
            } else if constexpr (std::is_same_v<T, edit::SetSeverity>) {
                return from(review.set_severity(x.id, x.severity, now_ms));
            } else if constexpr (std::is_same_v<T, edit::ToggleTag>) {
                return from(review.toggle_tag(x.id, x.tag, now_ms));
            } else if constexpr (std::is_same_v<T, edit::RemoveComment>) {
                return from(review.remove_comment(x.id));
            } else if constexpr (std::is_same_v<T, edit::AddMeasurement>) {
                return std::optional<std::string>(
                    review.add_measurement(x.a, x.b, std::move(x.path), x.author, now_ms, x.length));
            } else if constexpr (std::is_same_v<T, edit::RemoveMeasurement>) {
                return from(review.remove_measurement(x.id));
            } else if constexpr (std::is_same_v<T, edit::RenameProject>) {
                // The trimmed name is stored. A name that trims to nothing is refused and the old
                // name stays.
                const std::string_view t = trim_unicode(x.name);
                if (t.empty()) return err(std::string("the project name is empty"));
                name = std::string(t);
                return std::optional<std::string>();
            } else if constexpr (std::is_same_v<T, edit::SetModel>) {
                model = std::move(x.model);
                // The stored model is dropped, so project_manifest writes the newly set model.
                stored_model.reset();
                return std::optional<std::string>();
            } else {
                // A stored model that could not be read counts as the project's model here.
                if (!model && !stored_model) return err(std::string("there is no 3D model"));
                model.reset();
                stored_model.reset();
                return std::optional<std::string>();
            }
        },
        e);
    // Only a successful edit marks the project unsaved; a failed one leaves the flag as it was.
    if (out) unsaved = true;
    return out;
}

// [SECTION] Saving

review::ProjectSnapshot OpenDesign::project_manifest(nlohmann::json ui_value, std::int64_t now_ms) const {
    // A created_ms of 0 or less means the project was never saved, so the save time stands in as
    // the creation time.
    const std::int64_t created = created_ms > 0 ? created_ms : now_ms;
    review::ProjectSnapshot s{
        design.design.container,
        review::ProjectManifest::make(name, design.name, design.board.step_name, created), std::nullopt};
    s.manifest.saved_ms = now_ms;
    s.manifest.review = review;
    s.manifest.ui = std::move(ui_value);
    s.packs = packs;
    // A loaded model takes precedence over the stored one; with neither, the snapshot carries no
    // model.
    if (model)
        s.model = review::ModelFile{model->name, model->bytes};
    else if (stored_model)
        s.model = stored_model;
    return s;
}

Result<std::string, std::string> OpenDesign::save_project(nlohmann::json ui_value,
                                                          std::int64_t now_ms) const {
    return review::write_project(project_manifest(std::move(ui_value), now_ms), ready_progress());
}

Result<void, std::string> save_project_file(OpenDesign& d, const std::string& path, nlohmann::json ui_value,
                                            std::int64_t now_ms) {
    // ui_value is copied here because it is moved into d.ui only after the write succeeds.
    auto bytes = d.save_project(ui_value, now_ms);
    if (!bytes) return err(fmt::format("Could not save: {}", bytes.error()));
    if (auto w = write_file_atomically(path, *bytes); !w)
        return err(fmt::format("Could not save {}: {}", path, w.error()));
    // The record changes only after the file is written. A failed save leaves created_ms, saved,
    // unsaved and ui untouched.
    if (d.created_ms <= 0) d.created_ms = now_ms;
    d.saved = true;
    d.unsaved = false;
    d.ui = std::move(ui_value);
    return {};
}

// [SECTION] Opening

LocalClock system_local_clock() {
    return [] { return board::local_clock_ms(); };
}

std::string project_name_of(std::string_view n) {
    // The name is cut at the first dot: "board.tgz" becomes "board" and "a.b.c" becomes "a". With
    // no dot, or a leading dot, the whole name is kept.
    const auto dot = n.find('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(n);
    return std::string(n.substr(0, dot));
}

std::uint64_t design_size(const odb::Container& container) {
    std::uint64_t sum = 0;
    for (const auto& [key, entry] : container.index()) {
        // Entries without a size count as 0, and the sum saturates at UINT64_MAX instead of
        // wrapping.
        const std::uint64_t s = container.entry_exists(key).value_or(0);
        sum = sum > UINT64_MAX - s ? UINT64_MAX : sum + s;
    }
    return sum;
}

board::Point drawing_origin(const board::BoundingBox& e) {
    if (e.is_empty()) return {0, 0};
    const auto mid = [](std::int64_t a, std::int64_t b) {
        // The sum is taken in 128 bits, so two large coordinates cannot overflow, and the division
        // truncates toward zero. For example, -10 and 31 give 21 / 2 = 10, and -31 and 10 give
        // -10.
        return std::int64_t((static_cast<__int128>(a) + static_cast<__int128>(b)) / 2);
    };
    return {mid(e.min_x, e.max_x), mid(e.min_y, e.max_y)};
}

namespace {

// The layer drawings (and with labels the hit-test grids) prepared on the pool from the moment the board
// is built, beside the rest of the design model.
class DrawingsBeside final : public design::BoardWork {
public:
    DrawingsBeside(odb::WorkerPool& pool, bool grids) : pool_(pool), grids_(grids) {}
    // Stops the batch, so no task still reads layers_ or slots_ once this object is gone.
    ~DrawingsBeside() override { abandon(); }

    void board_built(const board::Board& board) override {
        origin = drawing_origin(design::board_extent(board));
        // Only a span over the board's layers is kept; the board must outlive the batch.
        layers_ = board.layers;
        std::size_t count = 0;
        if (grids_) {
            count = layers_.size();
            for (std::size_t i = 0; i < count; ++i) {
                // Each slot lives behind a unique_ptr, so the raw pointers in slots_ stay valid
                // when `grids` is moved into the design.
                grids.push_back(std::make_unique<design::SpatialGridSlot>());
                slots_.push_back(grids.back().get());
            }
        }
        // The grids run as extra tasks in the same pool batch, after the drawing tasks; count is 0
        // without grids.
        batch_.emplace(pool_, layers_, origin, DrawingOptions{},
                       ExtraTasks{count, [this](std::size_t i) {
                                      design::SpatialGrid::get_or_build(*slots_[i], layers_[i]);
                                  }});
    }
    void abandon() noexcept override {
        if (batch_) batch_->stop();
    }
    bool started() const { return batch_.has_value(); }
    std::vector<LayerDrawing> finish(const std::function<void(std::size_t)>& ready) {
        return batch_->finish(ready);
    }
    // Valid only within finish's ready(i) callback, or a later one.
    const LayerDrawing& drawing(std::size_t i) const { return batch_->drawing(i); }

    board::Point origin;                                         // of the drawings
    std::vector<std::unique_ptr<design::SpatialGridSlot>> grids; // one per layer with grids, for the Design

private:
    odb::WorkerPool& pool_;
    bool grids_;
    std::span<const board::BoardLayer> layers_;
    std::vector<design::SpatialGridSlot*> slots_; // the grids' slots, wherever their owners go
    std::optional<DrawingBatch> batch_;
};

} // namespace

Result<OpenDesign, std::string> load_design(odb::OdbDesign odb, std::string name, Progress& progress,
                                            std::optional<std::string_view> step, bool labels,
                                            const LocalClock& clock, DrawingWatcher* watcher) {
    // 1. Estimate.
    const double d = double(design_size(odb.container));
    // 29 units per byte with labels (16 reading + 3 drawing + 10 labels), or 19 without. An
    // estimate set beforehand is kept.
    if (!progress.remaining) progress.set_estimate(d * (labels ? 29.0 : 19.0));
    // 2. Time.
    board::LoadTime time;
    if (clock)
        if (auto ms = clock()) time = board::load_time_from_local_ms(*ms);
    // 3. The design model. Once the board is built, the drawings and the hit-test grids (forced below
    //    with labels anyway) are prepared over the cores beside the rest of the model: the layers cut into
    //    pieces of similar work. The design is held above the drawings, which are stopped first on an
    //    early way out.
    odb::WorkerPool pool;
    std::optional<OpenDesign> out;
    // Declared after `out`, so it is destroyed first and its batch stops before the design goes.
    DrawingsBeside beside(pool, labels);
    {
        ProgressStage reading = progress.begin_stage("Reading the layers", 16.0 * d);
        auto loaded = design::Design::load(time, std::move(odb), std::move(name), reading.fraction_sink(),
                                           step, {}, nullptr, &beside);
        // On a load failure, beside's destructor stops any batch that has already begun.
        if (!loaded) return err(std::move(loaded).error());
        out.emplace(std::move(loaded).value());
    }
    design::Design& des = out->design;
    // Given up: the drawings made so far stop with `beside`, and the design goes with `out`.
    const auto cancelled = [&] { return err(fmt::format("{}: the open was cancelled", des.name)); };
    if (progress.stopped()) return cancelled();
    // If loading never reported a built board, the drawings start here from the loaded board.
    if (!beside.started()) beside.board_built(des.board);
    // The slots move into the design; the pointers the grid tasks use stay valid.
    if (labels) des.spatial_grids = std::move(beside.grids);
    // 4. Origin.
    out->origin = beside.origin;
    // 5. Drawings: each layer is reported in order once it is done, as in a serial run. The labels only
    //    read the design: they are placed beside the drawings and waited for in their own stage.
    ProgressStage drawing = progress.begin_stage("Preparing the drawing", 3.0 * d);
    const auto& layers = des.board.layers;
    std::uint64_t total = 0;
    for (const auto& l : layers)
        total = total > UINT64_MAX - l.shapes.size() ? UINT64_MAX : total + l.shapes.size();
    // At least 1, so the fraction stays defined when there are no shapes.
    const float t = float(std::max<std::uint64_t>(total, 1));
    const std::size_t n = layers.size();
    std::uint64_t done = 0;
    std::future<void> placed;
    if (watcher) watcher->started(des, out->origin);
    // Label placement only reads the design, so it runs beside the drawing batch.
    if (labels) placed = std::async(kBesideLaunch, [&des] { design::place_net_labels(des); });
    std::vector<LayerDrawing> drawings = beside.finish([&](std::size_t i) {
        // Progress is the share of shapes in the layers finished so far. Layers of 100 and 300
        // shapes report 0.25, then 1.0. The count saturates instead of wrapping.
        done = done > UINT64_MAX - layers[i].shapes.size() ? UINT64_MAX : done + layers[i].shapes.size();
        drawing(float(done) / t);
        // beside.drawing(i) is valid here, inside ready(i).
        if (watcher) watcher->drawn(i, beside.drawing(i));
    });
    out->feature_drawings.reserve(n);
    out->fill_drawings.reserve(n);
    // Whatever the drawing had to leave out is told in the reader's messages, never hidden.
    for (std::size_t i = 0; i < n; ++i)
        append_drawing_findings(des.diagnostics, drawings[i].left_out, layers[i].name, des.board.step_name);
    for (auto& dr : drawings) {
        out->feature_drawings.push_back(std::move(dr.features));
        out->fill_drawings.push_back(std::move(dr.fills));
    }
    // 6. Labels and the remaining grids.
    if (progress.stopped()) return cancelled();
    if (labels) {
        ProgressStage placing = progress.begin_stage("Placing the labels", 10.0 * d);
        // Waits for label placement and rethrows any exception it raised.
        placed.get();
        placing(0.8f);
        const std::size_t grids = std::min(n, des.spatial_grids.size());
        // Each layer's grid is requested in parallel on the pool, limited to layers that have a
        // slot.
        pool.run(grids, [&](std::size_t i) { des.spatial_grid(i); });
        placing(1.0f);
    }
    // 7-9. Profile, name, the rest of the record.
    out->profile_drawing = build_profile_drawing(des.board, out->origin);
    out->name = project_name_of(des.name);
    return std::move(*out);
}

} // namespace tarvek::engine
