#include "design/design.h"

#include <fmt/format.h>

#include <future>

#include "base/worker_pool.h"
#include "odb/read/early_features.h"
#include "odb/read/step.h"

namespace tarvek::design {
namespace {

void report(const board::ProgressCallback& progress, float fraction) {
    if (progress) progress(fraction);
}

} // namespace

Result<Design, std::string> Design::load(const board::LoadTime& time, odb::OdbDesign design, std::string name,
                                         const board::ProgressCallback& progress,
                                         std::optional<std::string_view> step,
                                         const board::BoardBuildLimits& limits, board::StepRead* read,
                                         BoardWork* work) {
    odb::Diagnostics diagnostics = design.findings;

    std::string step_name;
    if (step) {
        step_name = std::string(*step);
    } else if (auto found = default_step_name(design)) {
        step_name = std::move(*found);
    } else {
        return err(fmt::format("{}: the design has no steps", name));
    }

    // The board build keeps what it read of the step (EDA data, attributes, the components files), so
    // no file is read twice.
    board::StepRead own_read;
    board::StepRead& step_read = read ? *read : own_read;
    auto built = board::Board::load(design, step_name, time, diagnostics, sub_progress(progress, 0.0f, 0.8f),
                                    limits, &step_read);
    if (!built.ok()) return err(fmt::format("{}: {}", name, built.error().text()));
    board::Board board = std::move(built).value();
    // An open given up while its last layers were read ends before the model is built, or after the nets.
    const StopToken stop = design.container.limits().stop;
    const auto cancelled = [&] {
        return err(fmt::format("{}: {}", name, odb::OdbError::cancelled(step_name).text()));
    };
    if (stop.stop_requested()) return cancelled();
    // Features parsed while the archive was unpacked and not taken by the build (layers of steps it
    // does not show) would only hold memory.
    if (design.early_features) design.early_features->release();
    // The caller's work on the board runs beside the rest; it is stopped before the board goes unless the
    // Design is handed over.
    struct AbandonWork {
        BoardWork* work;
        ~AbandonWork() {
            if (work) work->abandon();
        }
    } abandon{work};
    if (work) work->board_built(board);

    std::vector<LayerStyle> styles = default_layer_styles(board.layers);

    const VariantSelection variant = read_current_variant(step_read.step);
    const std::optional<odb::EdaData>& eda = step_read.step.eda;

    // The outer copper indexes need the board alone and take longer than the nets, planes and
    // components together: each is built on a thread of its own meanwhile.
    const std::vector<std::uint64_t> copper_layers = board_copper_layers(board);
    const auto index_layer = [&](std::uint64_t layer) {
        return std::async(kBesideLaunch | std::launch::deferred, [&board, layer] {
            return CopperCellIndex::build(board.layers[layer].shapes, layer);
        });
    };
    std::future<CopperCellIndex> top_copper, bottom_copper;
    if (!copper_layers.empty()) {
        top_copper = index_layer(copper_layers.front());
        if (copper_layers.back() != copper_layers.front()) bottom_copper = index_layer(copper_layers.back());
    }

    // The components need neither the nets nor the planes: they are placed meanwhile.
    std::future<std::vector<PlacedComponent>> placed = std::async(kBesideLaunch | std::launch::deferred, [&] {
        return build_components(design, board, step_read.layers, eda ? &*eda : nullptr, variant);
    });

    NetTables nets = eda ? build_net_features(*eda, board) : NetTables{};

    // Nets come before this report, plane copper (which needs the drill spans) before the next,
    // components and net pin counts before 0.97, the outer copper indexes before 1.0.
    report(progress, 0.88f);
    if (stop.stop_requested()) return cancelled();

    // Plane copper ties the regions of negative layers to the nets reaching them (holes through the
    // plane count by their drill spans) and adds each plane to the tables of those nets.
    PlaneMap planes;
    {
        const std::vector<DrillSpan> spans = drill_spans(design, board.layers);
        planes = build_planes(nets, board, spans);
    }
    report(progress, 0.92f);
    std::vector<PlacedComponent> components = placed.get();
    count_net_pins(nets, components);
    std::vector<ComponentPoint> component_points = component_points_by_x(components);
    report(progress, 0.97f);
    OuterCopperIndexes copper;
    if (top_copper.valid()) {
        copper.top = top_copper.get();
        copper.bottom = bottom_copper.valid() ? bottom_copper.get() : copper.top;
    }
    resolve_pin_pads(components, board, copper);
    report(progress, 1.0f);

    std::vector<std::unique_ptr<SpatialGridSlot>> grids;
    grids.reserve(board.layers.size());
    for (std::size_t i = 0; i < board.layers.size(); ++i)
        grids.push_back(std::make_unique<SpatialGridSlot>());

    abandon.work = nullptr; // the layers go on in the Design
    return Design{
        .design = std::move(design),
        .name = std::move(name),
        .board = std::move(board),
        .diagnostics = std::move(diagnostics),
        .layer_styles = std::move(styles),
        .net_tables = std::move(nets),
        .components = std::move(components),
        .component_points = std::move(component_points),
        .top_copper = std::move(copper.top),
        .bottom_copper = std::move(copper.bottom),
        .spatial_grids = std::move(grids),
        .property_cache = {},
        .planes = std::move(planes),
        .negative_as_written = false,
    };
}

board::BoundingBox Design::extent() const {
    return board_extent(board);
}

board::BoundingBox board_extent(const board::Board& board) {
    board::BoundingBox box;
    for (const auto& contour : board.profile)
        for (const auto& p : contour)
            box.add_point(p.x, p.y);
    if (!box.is_empty()) return box;
    for (const auto& layer : board.layers)
        if (layer.context.type == odb::LayerContext::Board && !layer.bounds.is_empty())
            board::union_box(box, layer.bounds);
    if (!box.is_empty()) return box;
    return board.bounds;
}

const SpatialGrid* Design::spatial_grid(std::uint64_t layer) const {
    if (layer >= board.layers.size() || layer >= spatial_grids.size() || !spatial_grids[layer])
        return nullptr;
    return &SpatialGrid::get_or_build(*spatial_grids[layer], board.layers[layer]);
}

std::optional<std::uint64_t> Design::feature_at(std::uint64_t layer, std::int64_t x, std::int64_t y,
                                                std::int64_t tolerance) const {
    const SpatialGrid* grid = spatial_grid(layer);
    if (!grid) return std::nullopt;
    return design::feature_at(board.layers[layer], *grid, x, y, tolerance, negative_as_written);
}

bool Design::is_positive_at(std::uint64_t layer, std::int64_t x, std::int64_t y, bool all_kinds) const {
    const SpatialGrid* grid = spatial_grid(layer);
    if (!grid) return false;
    return design::is_positive_at(board.layers[layer], *grid, x, y, all_kinds);
}

std::optional<std::uint64_t> Design::pad_at(std::uint64_t layer, std::int64_t x, std::int64_t y,
                                            std::int64_t tolerance) const {
    const SpatialGrid* grid = spatial_grid(layer);
    if (!grid) return std::nullopt;
    return design::pad_at(board.layers[layer], *grid, x, y, tolerance);
}

std::vector<ShapeAt> Design::component_pads(std::size_t component) const {
    if (component >= components.size()) return {};
    return design::component_pads(components[component]);
}

std::optional<PinOnePad> Design::pin_one_pad(std::size_t component) const {
    if (component >= components.size()) return std::nullopt;
    return design::pin_one_pad(components[component]);
}

SnapResult Design::find_snap(std::span<const std::uint64_t> layers, std::int64_t x, std::int64_t y,
                             std::int64_t radius, const SnapKinds& kinds) const {
    const SnapGridSource grids = [this](std::uint64_t layer) { return spatial_grid(layer); };
    return design::find_snap(board, components, component_points, grids, layers, x, y, radius, kinds);
}

std::optional<NetIndex> Design::net_at_feature(std::int64_t x, std::int64_t y, std::uint64_t layer,
                                               std::uint64_t shape) const {
    return design::net_at_feature(board, planes, net_tables, x, y, layer, shape);
}

std::vector<ShapeAt> Design::net_features(NetIndex net) const {
    return design::net_features(net_tables, layer_styles, net);
}

std::map<std::string, std::map<std::string, board::Point>> Design::pins_by_net() const {
    return design::pins_by_net(components);
}

BuiltGridSource Design::built_grids() const {
    return [this](std::uint64_t layer) -> const SpatialGrid* {
        const bool ready =
            layer < spatial_grids.size() && spatial_grids[layer] && spatial_grids[layer]->is_built();
        return ready ? spatial_grid(layer) : nullptr;
    };
}

HighlightGeometry Design::features_outline(std::span<const ShapeAt> items, const RegionFilter& filter) const {
    return features_outline(items, filter, negative_as_written);
}

HighlightGeometry Design::features_outline(std::span<const ShapeAt> items, const RegionFilter& filter,
                                           bool as_written) const {
    return design::features_outline(board, planes, as_written, built_grids(), items, filter);
}

board::BoundingBox Design::features_outline_box(std::span<const ShapeAt> items,
                                                const RegionFilter& filter) const {
    return design::features_outline_box(board, planes, negative_as_written, built_grids(), items, filter);
}

std::optional<std::string> default_step_name(const odb::OdbDesign& design) {
    const odb::MatrixStep* step = odb::default_matrix_step(design.matrix);
    if (!step) return std::nullopt;
    return step->name;
}

std::vector<std::string> list_step_names(const odb::OdbDesign& design) {
    std::vector<std::string> names;
    names.reserve(design.matrix.steps.size());
    for (const auto& s : design.matrix.steps)
        names.push_back(s.name);
    return names;
}

} // namespace tarvek::design
