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
    // Adds the edge as a constraint unless it would cross another constraint (then nothing is added).
    void add_constraint(std::uint32_t a, std::uint32_t b);
    std::uint32_t vertex_count() const;
    // Finite triangles, each counter-clockwise.
    std::vector<std::array<std::uint32_t, 3>> triangles() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvek::step
