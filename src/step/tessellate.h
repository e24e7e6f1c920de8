#pragma once
// One B-rep face into triangles, in the parameter plane of its surface.
//
//   tessellate_face
//     -> boundary points to (u, v); periodic unwrapping; poles become parameter-line pieces
//     -> loops around a periodic direction cut at a seam and joined into one outline (a pole line
//        closes a single one)
//     -> constrained Delaunay of the outlines and an interior grid, in a plane scaled by the
//        surface's stretch at the centre
//     -> triangles inside (even-odd over all outlines: counted over the triangulation's constraint
//        edges, or at the centroid when a crossing segment was left out), turned to face along the
//        surface normal times the face's sense

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "step/surface.h"

namespace tarvek::step {

// A boundary segment that the face's triangulation could not keep whole: another boundary segment of
// the face crosses it, or another boundary point lies on it. The neighbouring face has the segment
// whole, so the two meshes do not meet there until the edge is sampled with a point where it is cut.
struct BoundaryCut {
    Vec3 from, to;   // the segment's ends, as the loops give them
    double at = 0.5; // where it is cut, as a fraction of the segment in the parameter plane
    Vec3 point;      // the point there: the point on it, or where two segments cross (one for both)
};

struct FaceMesh {
    std::vector<Vec3> positions;
    std::vector<std::optional<Vec3>> normals;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<BoundaryCut> cuts;
};

// A FaceMesh, or the reason text why the face cannot be drawn.
using FaceResult = std::variant<FaceMesh, std::string_view>;

FaceResult tessellate_face(const Surface& surface, bool same_sense,
                           const std::vector<std::vector<Vec3>>& loops, double d, double a);

// Even-odd inside test over closed polygons in the (u, v) plane, indexed by a grid of cells so
// that a face with thousands of holes does not walk every edge for every point.
class InsideIndex {
public:
    explicit InsideIndex(const std::vector<std::vector<SurfacePoint>>& polygons);
    bool inside(double u, double v) const;

private:
    struct Edge {
        double pu, pv, qu, qv;
    };
    std::vector<Edge> edges_;
    // Bands of equal height over the edges' v range; band r lists the edges whose v range overlaps it.
    struct RowEdge {
        double max_u;       // the edge's right end
        std::uint32_t edge; // index into edges_
    };
    std::size_t rows_ = 0;
    double v0_ = 0, ch_ = 1;
    std::vector<std::uint32_t> row_start_; // rows_ + 1
    std::vector<RowEdge> row_edges_;
    std::size_t row_of(double v) const;
    bool crosses(const Edge& e, double u, double v) const {
        return ((v < e.pv) != (v < e.qv)) && (u < e.pu + (v - e.pv) * (e.qu - e.pu) / (e.qv - e.pv));
    }
};

} // namespace tarvek::step
