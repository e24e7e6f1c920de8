// The only file of the STEP import that includes CGAL. Built with CGAL_DISABLE_GMP: exact predicates
// with CGAL's own number types; no constructions are needed since crossing constraints are refused.
#include "step/cdt.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <limits>

namespace tarvek::step {

namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
struct VertexInfo {
    std::uint32_t index = kNone;
};
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Tag = CGAL::No_constraint_intersection_requiring_constructions_tag;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, Tag>;
constexpr double kMaxCoordinate = 1e15;
} // namespace

struct PlaneCdt::Impl {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> vertices;
    // Where the next point location starts: the last vertex inserted. A face would not do, since
    // inserting a constraint re-triangulates the region it crosses and frees faces; vertices stay.
    Cdt::Vertex_handle last;
};

PlaneCdt::PlaneCdt() : impl_(std::make_unique<Impl>()) {}
PlaneCdt::~PlaneCdt() = default;

std::optional<std::uint32_t> PlaneCdt::insert(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kMaxCoordinate ||
        std::abs(y) > kMaxCoordinate)
        return std::nullopt;
    const Cdt::Face_handle start =
        impl_->last != Cdt::Vertex_handle() ? impl_->last->face() : Cdt::Face_handle();
    Cdt::Vertex_handle v = impl_->cdt.insert(Kernel::Point_2(x, y), start);
    impl_->last = v;
    if (v->info().index == kNone) {
        v->info().index = std::uint32_t(impl_->vertices.size());
        impl_->vertices.push_back(v);
    }
    return v->info().index;
}

void PlaneCdt::add_constraint(std::uint32_t a, std::uint32_t b) {
    if (a == b || a >= impl_->vertices.size() || b >= impl_->vertices.size()) return;
    try {
        impl_->cdt.insert_constraint(impl_->vertices[a], impl_->vertices[b]);
    } catch (const Cdt::Intersection_of_constraints_exception&) {
        // Crossing boundary segments: the parity test decides inside and outside without it.
    }
}

std::uint32_t PlaneCdt::vertex_count() const {
    return std::uint32_t(impl_->vertices.size());
}

std::vector<std::array<std::uint32_t, 3>> PlaneCdt::triangles() const {
    std::vector<std::array<std::uint32_t, 3>> out;
    out.reserve(impl_->cdt.number_of_faces());
    for (auto f = impl_->cdt.finite_faces_begin(); f != impl_->cdt.finite_faces_end(); ++f)
        out.push_back({f->vertex(0)->info().index, f->vertex(1)->info().index, f->vertex(2)->info().index});
    return out;
}

} // namespace tarvek::step
