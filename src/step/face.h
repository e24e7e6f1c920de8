#pragma once
// The face pipeline in three steps, so that the pure middle step can run on several threads while
// the reading and the counting stay in face order.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "step/reader.h"

namespace tarvek::step {

struct FacePrep {
    std::uint64_t face = 0;
    Rgba colour = kDefaultFaceColour;
    bool same_sense = true;
    Surface surface;
    std::vector<std::vector<Vec3>> loops;
    std::vector<std::pair<std::uint64_t, Vec3>> middles; // (edge, middle point) per edge use
};

struct FaceJobResult {
    FaceResult result = std::string_view{};
    std::vector<std::optional<Vec3>> middle_normals; // per entry of FacePrep::middles
};

// Reads the face's boundary and surface; counts and returns nothing when the face cannot be drawn.
std::optional<FacePrep> prepare_face(ReaderState& s, std::uint64_t face, std::optional<Rgba> inherited);
// Pure: the tessellation and the face normals at the edge middles.
void tessellate_face_job(const FacePrep& prep, double d, double a, FaceJobResult& out);
// Counts the result and appends it to the item mesh and the edge tables.
void finish_face(ReaderState& s, const FacePrep& prep, FaceJobResult& job, ItemMesh& mesh,
                 EdgeNormals& edge_normals, EdgePolylines& edge_polylines);

// Times a shell is meshed again with edges sampled finer where its faces cut their boundary segments.
inline constexpr int kEdgeRefinements = 4;

// Where an edge is to be sampled finer: its segment from sample `segment`, at a fraction of it.
struct EdgeCut {
    std::size_t segment = 0;
    double at = 0.5;
    Vec3 point; // the face's point there (BoundaryCut::point)
};
using EdgeCuts = std::map<std::uint64_t, std::vector<EdgeCut>>;
// Adds the cuts of a tessellated face that fall on its edges' segments.
void collect_edge_cuts(const ReaderState& s, const FacePrep& prep, const FaceJobResult& job, EdgeCuts& cuts);
// Splits the edges' segments at the curve's points there (or at the faces' own points of the cuts),
// for every face that uses them; false when no edge changed.
bool split_edges(ReaderState& s, const EdgeCuts& cuts, bool at_face_points);

} // namespace tarvek::step
