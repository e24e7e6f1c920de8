#pragma once
// The design as the application holds it: the analysed Design of one step with one prepared drawing
// per layer part (relative to an origin at the centre of the design), the review, the project's name,
// times and 3D model, and the flags the title and status bar show.
//
// Call flow:
//   load_design (job thread) / load_project (open_project.h)  -> OpenDesign
//   UI thread: apply_review_edit (every change of review, name, model; sets unsaved)
//              set_origin / set_negative_as_written (re-prepare drawings)
//              net_outline / feature_outline / selection_outlines (highlights), side_layers_3d (3D bake)
//              save_project (snapshot -> archive bytes), save_project_file (atomic write)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "design/design.h"
#include "engine/layer_drawing.h"
#include "engine/model3d.h"
#include "engine/progress.h"
#include "engine/side_bake.h"
#include "odb/read/design.h"
#include "review/project.h"
#include "review/review.h"

namespace tarvek::engine {

// A highlight drawing and its box in nm.
struct OutlineDrawing {
    LayerGeometry geometry;
    board::BoundingBox bounds;
};

// How a highlighted plane fill is cut down: all regions, a net's, or the one at a point.
using OutlineFilter = design::RegionFilter;

struct SelectionItem {
    board::Point at;
    std::uint64_t layer = 0;
    std::uint64_t shape = 0;
};

// What a selection's outline draws on one layer: Design::features_outline of its items there.
struct SelectionShapes {
    std::uint64_t layer = 0;
    design::HighlightGeometry shapes;
};

// What the outlines of `items` draw, per layer that has items, ascending layer index (copies: they
// outlive the design), negative layers shown as written when `as_written`. Reads only the design's
// parts that stay as they are once it is open, so another thread may gather while the user-interface
// thread works with the design; `stopped` is asked between layers, and an empty list is returned once
// it says yes.
std::vector<SelectionShapes> gather_selection_shapes(const design::Design& design, bool as_written,
                                                     const std::vector<design::ShapeAt>& items,
                                                     const design::RegionFilter& filter,
                                                     const std::function<bool()>& stopped = {});

// The outlines of the shapes, one entry per layer that yields geometry, in their order; the layers'
// pieces are tessellated side by side on `pool` (one thread: on the caller's).
std::vector<std::pair<std::uint64_t, LayerGeometry>>
selection_geometry(WorkerPool& pool, std::vector<SelectionShapes> shapes, board::Point origin);

// One change of the review or the project, applied with the current time.
namespace edit {
struct AddComment {
    std::string author, body;
    review::Severity severity = review::Severity::Minor;
    review::Anchor anchor;
    std::optional<review::ViewSnapshot> view;
    std::vector<std::string> tags; // raw texts
};
struct EditBody {
    std::string id, body;
};
struct SetStatus {
    std::string id;
    review::CommentStatus status = review::CommentStatus::Open;
    std::string author;
};
struct SetSeverity {
    std::string id;
    review::Severity severity = review::Severity::Minor;
};
struct ToggleTag {
    std::string id, tag;
};
struct RemoveComment {
    std::string id;
};
struct AddMeasurement {
    review::ReviewPoint a, b;
    std::vector<review::ReviewPoint> path;
    std::string author;
    std::optional<double> length; // a traced route's measured length (nm)
};
struct RemoveMeasurement {
    std::string id;
};
struct RenameProject {
    std::string name;
};
struct SetModel {
    Model3d model;
};
struct RemoveModel {};
} // namespace edit

using ReviewEdit =
    std::variant<edit::AddComment, edit::EditBody, edit::SetStatus, edit::SetSeverity, edit::ToggleTag,
                 edit::RemoveComment, edit::AddMeasurement, edit::RemoveMeasurement, edit::RenameProject,
                 edit::SetModel, edit::RemoveModel>;

struct OpenDesign {
    explicit OpenDesign(design::Design d) : design(std::move(d)) {}

    design::Design design;                       // the analysed step; owns the read design and its files
    std::vector<LayerGeometry> feature_drawings; // features part per board layer, board order
    std::vector<LayerGeometry> fill_drawings;    // fills part per board layer (mostly empty)
    LayerGeometry profile_drawing;               // the board outline filled
    review::Review review;                       // comments and measurements
    std::string name;                            // the project name
    std::optional<Model3d> model;                // the project's 3D model
    // A model stored in the project that could not be read: written back unchanged at the next save
    // until the user sets or removes a model.
    std::optional<review::ModelFile> stored_model;
    nlohmann::json ui;           // the stored view set-up; null for a new design
    board::Point origin;         // every drawing coordinate is relative to it (nm)
    std::int64_t created_ms = 0; // project creation; 0 until first saved
    bool saved = false;          // came from a project file or has been saved
    bool unsaved = false;        // unsaved changes: set by every successful edit, cleared by saving
    // The entries the last save packed: the next save takes over those whose bytes it shares.
    std::shared_ptr<review::PackCache> packs = std::make_shared<review::PackCache>();

    // Features parts, then fills parts, then the profile: 2n + 1 entries.
    std::vector<LayerGeometry> layer_drawings() const;
    // The same parts without copying them: valid while the drawings are not replaced.
    std::vector<const LayerGeometry*> layer_drawing_parts() const;
    // Re-prepares every drawing around a new origin (nothing when it is the current one).
    void set_origin(board::Point origin);
    // Switches how negative layers are drawn; true when any drawing was replaced.
    bool set_negative_as_written(bool as_written);

    OutlineDrawing net_outline(design::NetIndex net) const;
    OutlineDrawing feature_outline(const std::vector<design::ShapeAt>& items,
                                   const OutlineFilter& filter) const;
    std::vector<std::pair<std::uint64_t, LayerGeometry>> selection_outline(const SelectionItem& item) const;
    // One entry per layer that yields geometry, ascending layer index.
    std::vector<std::pair<std::uint64_t, LayerGeometry>>
    selection_outlines(const std::vector<design::ShapeAt>& items, const OutlineFilter& filter) const;
    // What those outlines draw, per layer that has items, ascending layer index (a copy: it outlives
    // the design).
    std::vector<SelectionShapes> selection_shapes(const std::vector<design::ShapeAt>& items,
                                                  const OutlineFilter& filter) const;
    // The box those outlines cover, without gathering them (quick even for a net of tens of thousands
    // of shapes).
    board::BoundingBox selection_box(const std::vector<design::ShapeAt>& items,
                                     const OutlineFilter& filter) const;
    // The drawing work of selection_shapes(items, ...) (one unit per shape, four per polygon point),
    // to tell a quick outline from one worth making off the user-interface thread; counted without
    // gathering them, only up to `limit`: at most limit + 1.
    std::size_t selection_work(const std::vector<design::ShapeAt>& items, std::size_t limit) const;
    SideBake side_layers_3d(bool top) const;

    // Applies one edit: the new comment's or measurement's id, none for other edits, or the error text.
    Result<std::optional<std::string>, std::string> apply_review_edit(ReviewEdit edit, std::int64_t now_ms);

    // What a project file of this design will hold, independent of it.
    review::ProjectSnapshot project_manifest(nlohmann::json ui, std::int64_t now_ms) const;
    // The project archive bytes (synchronous), or the error text.
    Result<std::string, std::string> save_project(nlohmann::json ui, std::int64_t now_ms) const;
};

// The local time in ms since 1970 counted as if it were UTC, or none without a clock.
using LocalClock = std::function<std::optional<std::int64_t>()>;
// The system's local clock.
LocalClock system_local_clock();

// The project name of a design name: up to its first '.', unless that is the first character.
std::string project_name_of(std::string_view design_name);
// Design size: the sizes of all the container's files, saturating.
std::uint64_t design_size(const odb::Container& container);
// The centre of the extent (halves truncated toward zero), (0, 0) for an empty one.
board::Point drawing_origin(const board::BoundingBox& extent);

// Told of a loading design's layer drawings as each is completed, before load_design returns, on the
// loading thread (so that their drawing on the GPU can begin while the rest of the design loads).
class DrawingWatcher {
public:
    virtual ~DrawingWatcher() = default;
    // Once, before the first layer: the design model and the drawings' origin. The labels may be placed
    // beside the calls that follow; the layers, styles and extent stay as they are.
    virtual void started(const design::Design& design, board::Point origin) = 0;
    // Layer i's drawing, complete. Its lists are moved into the OpenDesign unchanged (their storage
    // stays where it is); the record itself does not outlive the call.
    virtual void drawn(std::size_t layer, const LayerDrawing& drawing) = 0;
};

// Opens one step of a read design: stages "Reading the layers" (16 D), "Preparing the drawing" (3 D)
// and with labels "Placing the labels" (10 D). Layer drawings and hit-test grids are prepared on all
// cores from the moment the board is built, beside the rest of the design model; results and reports
// are those of a serial run. Fails with Design::load's text.
Result<OpenDesign, std::string> load_design(odb::OdbDesign odb, std::string name, Progress& progress,
                                            std::optional<std::string_view> step, bool labels,
                                            const LocalClock& clock = system_local_clock(),
                                            DrawingWatcher* watcher = nullptr);

// save_project, then write_file_atomically; on success the design is marked saved and clean and its
// creation time is set. "Could not save: {}" / "Could not save {path}: {}".
Result<void, std::string> save_project_file(OpenDesign& design, const std::string& path, nlohmann::json ui,
                                            std::int64_t now_ms);

} // namespace tarvek::engine
