#pragma once
// Constrained Delaunay triangulation of points and constraint edges in the plane, without
// refinement. The implementation lives in one file (cdt_cgal.cpp).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvek::step {

class PlaneCdt {
public:
    PlaneCdt();
    ~PlaneCdt();
    PlaneCdt(const PlaneCdt&) = delete;
    PlaneCdt& operator=(const PlaneCdt&) = delete;

    // Dense vertex handle (0, 1, 2, ... in creation order); a point equal to an existing vertex gives
    // that vertex; a coordinate that is not finite or too large is refused.
    std::optional<std::uint32_t> insert(double x, double y);
    // The same for a point inside the outlines, which must not become a vertex of a constraint edge:
    // a point on one is refused (it would split a boundary segment that the neighbouring face shares
    // whole, and leave a crack beside it).
    std::optional<std::uint32_t> insert_off_constraints(double x, double y);
    // Adds the edge as a constraint unless it would cross another constraint (then nothing is added and
    // the answer is false).
    bool add_constraint(std::uint32_t a, std::uint32_t b);
    // The vertices strictly between a and b that the added constraint a-b runs through, in order from a:
    // points that lie on the segment split it. None when a-b is one edge (or not a constraint).
    std::vector<std::uint32_t> vertices_along(std::uint32_t a, std::uint32_t b) const;
    // The constrained edges that the segment a-b crosses (a constraint refused for crossing them).
    std::vector<std::array<std::uint32_t, 2>> constraints_crossing(std::uint32_t a, std::uint32_t b) const;
    std::uint32_t vertex_count() const;
    // Finite triangles, each counter-clockwise.
    std::vector<std::array<std::uint32_t, 3>> triangles() const;
    // For each triangle of triangles(), in the same order: whether a path from outside reaches it across
    // an odd number of constraint edges (an edge added twice counting twice), the even-odd rule over
    // the constraints decided on the triangulation itself, so that a sliver between nearly collinear
    // boundary points is decided as its neighbours are. None when the constraints cannot decide: one
    // was refused for crossing another.
    std::optional<std::vector<bool>> inside_by_constraints() const;

private:
    std::optional<std::uint32_t> insert_point(double x, double y, bool off_constraints);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvek::step
