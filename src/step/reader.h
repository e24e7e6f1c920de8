#pragma once
// The reader state every STEP entity reader and meshing step receives, and the entity readers:
// numbers, points, frames, transformations, units, colours, curves, surfaces, faces, shells and the
// assembly walk. All readers return an absent value when they cannot read their instance; what
// cannot be drawn is counted in the summary.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "step/curve.h"
#include "step/geom.h"
#include "step/mesh.h"
#include "step/part21.h"
#include "step/surface.h"
#include "step/tessellate.h"

namespace tarvek::step {

struct TessellationOptions {
    double chord_tolerance = 0.01; // mm
    double max_angle_deg = 15.0;
    std::uint64_t max_triangles = 12'000'000;
};

using Rgba = std::array<std::uint8_t, 4>;
inline constexpr Rgba kDefaultFaceColour{190, 192, 196, 255};

class WorkerPool;

struct ReaderState {
    const ExchangeFile* file = nullptr;
    const TessellationOptions* options = nullptr;
    ImportSummary summary;
    double distance_tol = 0.01;                      // mm, at least 0.0001
    double angle_tol = 0.26;                         // rad, 1 to 45 degrees
    double length_factor = 1.0;                      // mm per file length unit
    double angle_factor = 1.0;                       // rad per file plane-angle unit
    std::unordered_map<std::uint64_t, Rgba> colours; // styled item -> colour

    // Per-import caches; absent results are kept too.
    std::unordered_map<std::uint64_t, std::shared_ptr<const Curve>> curves;
    std::unordered_map<std::uint64_t, std::optional<Surface>> surfaces;
    std::unordered_map<std::uint64_t, std::shared_ptr<const std::vector<Vec3>>> edge_samples;
    // Edges sampled finer than their tolerance asks (where a face needed it): the curve parameter of
    // each sample, and the curve (null: straight between the edge's ends).
    struct EdgeParams {
        std::shared_ptr<const Curve> curve;
        std::vector<double> t;
    };
    std::unordered_map<std::uint64_t, EdgeParams> edge_params;

    std::unordered_set<std::uint64_t> skipped_items; // shape items counted as unsupported
    WorkerPool* pool = nullptr;                      // faces of large shells are tessellated on it (optional)
    std::uint64_t triangle_budget = UINT64_MAX;      // meshing an item stops adding faces beyond it

    const EntityInstance* find(std::uint64_t id) const { return file->find(id); }
    void count_reason(std::string_view text) { ++summary.reasons[std::string(text)]; }
    void count_unsupported(std::string_view type) { ++summary.unsupported[std::string(type)]; }
};

// Samples at most this many points per edge; a longer edge makes its faces unreadable.
inline constexpr std::size_t kMaxEdgeSamples = 200'000;

// ---- parameter helpers
// Parameter i when it is a reference.
inline std::optional<std::uint64_t> ref_at(Params p, std::size_t i) {
    if (i < p.size() && p[i].kind == ParamKind::Ref) return p[i].ref;
    return std::nullopt;
}
// A logical parameter: .F. is false; anything else, or nothing, is true.
inline bool flag_at(const ExchangeFile& f, Params p, std::size_t i) {
    return !(i < p.size() && p[i].kind == ParamKind::Enum && f.text(p[i]) == "F");
}

// ---- numbers, points, frames, transformations
std::optional<double> number_value(const ExchangeFile& f, const Param& p);
std::optional<std::int64_t> integer_value(const ExchangeFile& f, const Param& p);
std::optional<double> scaled_number(const ExchangeFile& f, const Param* p, double factor);
std::optional<Vec3> read_cartesian_point(const ExchangeFile& f, std::uint64_t id, double factor);
std::optional<Vec3> read_direction(const ExchangeFile& f, std::uint64_t id);
std::optional<Vec3> read_vertex_point(const ExchangeFile& f, std::uint64_t id, double factor);
std::optional<std::vector<Vec3>> read_point_list(const ExchangeFile& f, const Param& list, double factor);
std::optional<std::vector<std::vector<Vec3>>> read_point_grid(const ExchangeFile& f, const Param& list,
                                                              double factor);
std::optional<Placement> read_placement(const ReaderState& s, std::uint64_t id);
std::optional<Transform> read_transformation(const ReaderState& s, std::uint64_t id);

// ---- units, styles, colours
ReaderState read_units_and_styles(const ExchangeFile& file, const TessellationOptions& options);
std::optional<double> read_unit(const ReaderState& s, const EntityInstance& unit, double factor,
                                int depth = 0);
std::optional<Rgba> predefined_colour(std::string_view name);
std::optional<Rgba> read_colour(const ReaderState& s, const Param& p, int depth,
                                std::unordered_set<std::uint64_t>& visited);

// ---- curves and surfaces
std::shared_ptr<const Curve> curve_cached(ReaderState& s, std::uint64_t id);
std::optional<Curve> read_curve(ReaderState& s, std::uint64_t id, int depth);
std::optional<Surface> surface_cached(ReaderState& s, std::uint64_t id);
std::optional<Surface> read_surface(ReaderState& s, std::uint64_t id);

// ---- faces and shells
using EdgeNormals = std::unordered_map<std::uint64_t, std::vector<Vec3>>;
using EdgePolylines = std::map<std::uint64_t, std::shared_ptr<const std::vector<Vec3>>>;

struct ItemMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Rgba> colours;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<Vec3> edge_points;    // segments, two points each
    std::vector<std::uint8_t> closed; // per triangle: 1 when it belongs to a closed shell
};

void read_face(ReaderState& s, std::uint64_t face, std::optional<Rgba> inherited, ItemMesh& mesh,
               EdgeNormals& edge_normals, EdgePolylines& edge_polylines);
void mesh_shell(ReaderState& s, std::uint64_t shell, std::optional<Rgba> inherited, ItemMesh& mesh);
void add_feature_edges(const EdgeNormals& normals, const EdgePolylines& polylines, ItemMesh& mesh);
std::optional<Surface> fit_plane(const std::vector<std::vector<Vec3>>& loops);
PlacementKey placement_key(std::uint64_t item, const Transform& t);
void mesh_shape_item(ReaderState& s, std::uint64_t item, const Transform& t,
                     std::unordered_map<std::uint64_t, ItemMesh>& cache, MeshAccumulator& acc);

// ---- assembly
bool is_representation_type(std::string_view name);

struct ShapeOccurrence {
    bool part_start = false;
    std::size_t end = 0;    // part start: one past its last record
    std::uint64_t item = 0; // shape
    Transform transform;    // shape: item -> model coordinates
};

inline constexpr std::size_t kMaxOccurrences = 500'000;
inline constexpr int kMaxAssemblyDepth = 32;
// Steps of the assembly walk (items and children looked at) before it gives up.
inline constexpr std::uint64_t kAssemblyBudget = 20'000'000;

// The whole walk: representations, relationships, mapped items, groups, roots, occurrences. Sets the
// summary's stopped flag when a bound cut the list.
std::vector<ShapeOccurrence> collect_all_occurrences(ReaderState& s);

// ---- the entry
// threads: faces of large shells are tessellated on this many threads (0: one per core); the result does
// not depend on it. Once `stop` is asked the reading gives up (Cancelled), between shape items.
Result<std::pair<Mesh3d, ImportSummary>, StepError>
read_step_model(std::string_view bytes, const TessellationOptions& options, const FractionSink& progress,
                unsigned threads = 0, const StopToken& stop = {});

} // namespace tarvek::step
