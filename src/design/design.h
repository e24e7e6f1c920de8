#pragma once
// The analysed design of one step: the opened design, its built board, the diagnostics of the whole
// opening and the tables the views, panels and analyses read.
//
// Call flow of Design::load (job thread):
//   step name (given or default_step_name) -> Board::load (progress 0 .. 0.8, one report per layer;
//   keeps the step and the components files it read) -> the caller's BoardWork told (its work on the
//   board's layers runs beside the rest) -> default_layer_styles -> current variant and EDA data of
//   the kept step -> outer copper indexes started (top and bottom each on a thread of its own)
//   -> build_components started on a thread of its own -> build_net_features
//   -> report 0.88 -> drill_spans -> build_planes (adds planes to the net tables) -> report 0.92
//   -> the components joined -> count_net_pins -> report 0.97 -> the copper indexes joined
//   -> resolve_pin_pads -> report 1.0
//   -> assemble (unbuilt grid slots, no labels, empty property cache)
// Only the step name and the board build can fail. Every file of the step is read once, by the board
// build.
//
// Once handed to the user-interface thread the Design is read only, except for parts built on first
// use (per-layer spatial grids, net labels, the property cache). Those are one-time cells that the job
// thread may force before the hand-over; they live behind pointers so the Design stays movable.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "board/board.h"
#include "board/dynamic/load_time.h"
#include "board/geometry.h"
#include "board/progress.h"
#include "design/components.h"
#include "design/copper_cells.h"
#include "design/highlight.h"
#include "design/layer_style.h"
#include "design/net_labels.h"
#include "design/nets.h"
#include "design/planes.h"
#include "design/property_rows.h"
#include "design/snapping.h"
#include "design/spatial/grid.h"
#include "odb/diagnostic.h"
#include "odb/read/design.h"

namespace tarvek::design {

// A value computed at most once, on first request, from any thread; later requests see the same
// value without locking. Not movable: hold it behind a pointer.
template <typename T> class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value, built by `make()` on the first call; concurrent callers wait for that one build.
    template <typename F> const T& get_or_init(F&& make) const {
        std::call_once(flag_, [&] {
            value_.emplace(std::forward<F>(make)());
            ready_.store(true, std::memory_order_release);
        });
        return *value_;
    }
    // The value when it has been built, else null; never waits and never builds.
    const T* peek() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

private:
    mutable std::once_flag flag_;
    mutable std::optional<T> value_;
    mutable std::atomic<bool> ready_{false};
};

// Work of the caller on the built board run beside the rest of Design::load (the layer drawings).
// `board_built` is called once the board is final, before the nets and the rest of the model: from
// then on the work may read the board's layers (kept in place: the Design takes them over without
// moving them) until the Design is dropped. When the load stops after that without handing the Design
// over (an exception), `abandon` is called before the board goes: it must stop the work and wait for it.
class BoardWork {
public:
    virtual ~BoardWork() = default;
    virtual void board_built(const board::Board& board) = 0;
    virtual void abandon() noexcept = 0;
};

struct Design {
    odb::OdbDesign design;                        // taken over by the load
    std::string name;                             // shown by the caller; begins the load's error texts
    board::Board board;                           // the flat geometry of the step
    odb::Diagnostics diagnostics;                 // the design's findings, then those of the board build
    std::vector<LayerStyle> layer_styles;         // one per board layer, same order
    NetTables net_tables;                         // nets of the step's EDA data; empty without it
    std::vector<PlacedComponent> components;      // every component layer's, natural designator order
    std::vector<ComponentPoint> component_points; // placement points by x, for snapping
    std::optional<CopperCellIndex> top_copper;    // first Board-context copper layer; none without copper
    std::optional<CopperCellIndex> bottom_copper; // last one (the same layer when there is one)

    // One slot per board layer, same order; each layer's grid is built on first use.
    std::vector<std::unique_ptr<SpatialGridSlot>> spatial_grids;
    // Net-name, pin-name and designator labels, placed on first use by place_net_labels.
    std::unique_ptr<OnceCell<AnnotationLabels>> net_labels = std::make_unique<OnceCell<AnnotationLabels>>();
    PropertyCache property_cache; // layer index -> features file read again for the property rows
    PlaneMap planes;              // plane copper per negative layer reached by a net, by layer index

    bool negative_as_written = false; // show negative layers as written rather than as planes

    // Builds the design of `step` (the default step when absent). Progress: the board build's layers
    // from 0 to 0.8, then 0.88, 0.92, 0.97 and 1.0. Fails with "NAME: the design has no steps" or
    // "NAME: READ ERROR"; the diagnostics gathered so far are dropped with it. `limits` bound the board
    // build (nested step copies above all). With `read`, what the board build read of the step (EDA data,
    // components files, counts of records and findings) is left there for the caller. With `work`, it is
    // told when the board is built (see BoardWork).
    static Result<Design, std::string> load(const board::LoadTime& time, odb::OdbDesign design,
                                            std::string name, const board::ProgressCallback& progress,
                                            std::optional<std::string_view> step = std::nullopt,
                                            const board::BoardBuildLimits& limits = {},
                                            board::StepRead* read = nullptr, BoardWork* work = nullptr);

    // The box to frame: board_extent of the board.
    board::BoundingBox extent() const;

    // The board area in mm²: the profile's area when it is above zero, else the box of the extent (0
    // when empty). The denominator of the percentages of a comparison.
    double board_area() const;

    // The grid of board layer `layer`, built on first use (once, also under concurrent callers); null
    // when the index is out of range.
    const SpatialGrid* spatial_grid(std::uint64_t layer) const;

    // Hit tests on board layer `layer` (positions in the board's layer list; shape indices are positions
    // in that layer's shape list). An index out of range finds nothing.
    std::optional<std::uint64_t> feature_at(std::uint64_t layer, std::int64_t x, std::int64_t y,
                                            std::int64_t tolerance) const;
    bool is_positive_at(std::uint64_t layer, std::int64_t x, std::int64_t y, bool all_kinds) const;
    std::optional<std::uint64_t> pad_at(std::uint64_t layer, std::int64_t x, std::int64_t y,
                                        std::int64_t tolerance) const;

    // The pads under a component's pins on the outer copper layer of its side, ascending, each once.
    std::vector<ShapeAt> component_pads(std::size_t component) const;
    // The component's pin 1 ("1", else "a1"/"A1", else its first pin) and the pad under it; none for
    // an index out of range or a component without pins.
    std::optional<PinOnePad> pin_one_pad(std::size_t component) const;

    // The point of interest nearest to (x, y) within `radius` nm on `layers` (searched in the given
    // order), the board outline and the components' placement points; kind None when there is none.
    SnapResult find_snap(std::span<const std::uint64_t> layers, std::int64_t x, std::int64_t y,
                         std::int64_t radius, const SnapKinds& kinds) const;

    // The net of shape (layer, shape) clicked at (x, y): a plane's PlaneFill answers from its plane
    // raster at the point, every other shape from net_tables.shape_nets. None out of range.
    std::optional<NetIndex> net_at_feature(std::int64_t x, std::int64_t y, std::uint64_t layer,
                                           std::uint64_t shape) const;
    // The shapes of a net, without those on solder-mask layers; empty for an unknown net.
    std::vector<ShapeAt> net_features(NetIndex net) const;
    // Net name -> "DESIGNATOR.PIN" -> the pin's position, both maps ordered byte-wise; pins without a
    // net, with an empty one or on "$NONE$" are left out. A repeated pin text keeps the later pin.
    std::map<std::string, std::map<std::string, board::Point>> pins_by_net() const;

    // The largest circle found inside shape (layer, shape) (its polygons, even-odd) and inside `clip`
    // (the visible part of the board); none out of range, without polygons, or without room.
    std::optional<InscribedCircle> inscribed_circle(std::uint64_t layer, std::uint64_t shape,
                                                    const board::BoundingBox& clip) const;

    // The geometry that outlines `items` (pairs out of range ignored): plane groups first (a PlaneFill
    // with its layer's clearances, narrowed to the regions `filter` selects when plane copper is
    // known), then every other shape drawn filled. PlaneFills are dropped when negative layers are
    // shown as written.
    HighlightGeometry features_outline(std::span<const ShapeAt> items, const RegionFilter& filter) const;
    // The same with negative layers shown as written when `as_written`, whatever the design's flag says:
    // for a reader on another thread, since the user-interface thread may change the flag meanwhile.
    HighlightGeometry features_outline(std::span<const ShapeAt> items, const RegionFilter& filter,
                                       bool as_written) const;
    // The box of features_outline(items, filter), without copying a shape.
    board::BoundingBox features_outline_box(std::span<const ShapeAt> items, const RegionFilter& filter) const;
    // The hit-test grids of the layers as far as they are built (never builds one).
    BuiltGridSource built_grids() const;

    // The first pad on a net under (x, y) within tolerance, trying the given copper layers in order
    // (other layers are passed over); none when the design has no nets.
    std::optional<ShapeAt> copper_pad_at(const std::vector<std::uint64_t>& layers, std::int64_t x,
                                         std::int64_t y, std::int64_t tolerance) const;
};

// The box to frame: the profile's points when it has any; else the non-empty bounds of the
// Board-context layers; else the board's bounds (possibly empty).
board::BoundingBox board_extent(const board::Board& board);

// The step to open when none is named: the first step named "pcb" (whole name, ASCII case ignored),
// else the first step; none without steps.
std::optional<std::string> default_step_name(const odb::OdbDesign& design);

// The NAME of every matrix step, in matrix order.
std::vector<std::string> list_step_names(const odb::OdbDesign& design);

} // namespace tarvek::design
