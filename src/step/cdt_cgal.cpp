// The only file of the STEP import that includes CGAL. Built with CGAL_DISABLE_GMP: exact predicates
// with CGAL's own number types; no constructions are needed since crossing constraints are refused.
#include "step/cdt.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>

namespace tarvek::step {

namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
struct VertexInfo {
    std::uint32_t index = kNone;
};
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
// A face's info: its parity while inside_by_constraints runs (-1: not reached yet).
using FaceBase =
    CGAL::Triangulation_face_base_with_info_2<int, Kernel,
                                              CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Tag = CGAL::No_constraint_intersection_requiring_constructions_tag;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, Tag>;
constexpr double kMaxCoordinate = 1e15;

std::uint64_t edge_key(Cdt::Vertex_handle a, Cdt::Vertex_handle b) {
    std::uint64_t i = a->info().index, j = b->info().index;
    if (i > j) std::swap(i, j);
    return (i << 32) | j;
}
} // namespace

struct PlaneCdt::Impl {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> vertices;
    // Where the next point location starts: the last vertex inserted. A face would not do, since
    // inserting a constraint re-triangulates the region it crosses and frees faces; vertices stay.
    Cdt::Vertex_handle last;
    std::vector<std::pair<Cdt::Vertex_handle, Cdt::Vertex_handle>> constraints; // as added
    bool refused = false; // a constraint crossed another one

    // The edges of the constraint a-b from a to b, each given to `step(from, to)`: a constraint through
    // vertices that lie on it is made of several edges. False when the walk does not reach b.
    template <class Step> bool walk_constraint(Cdt::Vertex_handle a, Cdt::Vertex_handle b, Step step) const {
        const auto orientation = Kernel().orientation_2_object();
        const auto ordered = Kernel().collinear_are_ordered_along_line_2_object();
        Cdt::Vertex_handle at = a;
        for (std::size_t steps = 0; at != b; ++steps) {
            if (steps > vertices.size()) return false;
            Cdt::Vertex_handle next;
            Cdt::Edge_circulator e = cdt.incident_edges(at), done = e;
            do {
                if (cdt.is_infinite(e) || !e->first->is_constrained(e->second)) continue;
                Cdt::Vertex_handle c = e->first->vertex(Cdt::cw(e->second));
                if (c == at) c = e->first->vertex(Cdt::ccw(e->second));
                if (c == b || (orientation(a->point(), b->point(), c->point()) == CGAL::COLLINEAR &&
                               ordered(at->point(), c->point(), b->point()))) {
                    next = c;
                    break;
                }
            } while (++e != done);
            if (next == Cdt::Vertex_handle()) return false;
            step(at, next);
            at = next;
        }
        return true;
    }
};

PlaneCdt::PlaneCdt() : impl_(std::make_unique<Impl>()) {}
PlaneCdt::~PlaneCdt() = default;

std::optional<std::uint32_t> PlaneCdt::insert(double x, double y) {
    return insert_point(x, y, false);
}

std::optional<std::uint32_t> PlaneCdt::insert_off_constraints(double x, double y) {
    return insert_point(x, y, true);
}

std::optional<std::uint32_t> PlaneCdt::insert_point(double x, double y, bool off_constraints) {
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kMaxCoordinate ||
        std::abs(y) > kMaxCoordinate)
        return std::nullopt;
    Cdt& cdt = impl_->cdt;
    const Kernel::Point_2 p(x, y);
    const Cdt::Face_handle start =
        impl_->last != Cdt::Vertex_handle() ? impl_->last->face() : Cdt::Face_handle();
    Cdt::Locate_type lt;
    int li = 0;
    const Cdt::Face_handle at = cdt.locate(p, lt, li, start);
    if (off_constraints && lt == Cdt::EDGE && at->is_constrained(li)) return std::nullopt;
    Cdt::Vertex_handle v = cdt.insert(p, lt, at, li);
    impl_->last = v;
    if (v->info().index == kNone) {
        v->info().index = std::uint32_t(impl_->vertices.size());
        impl_->vertices.push_back(v);
    }
    return v->info().index;
}

bool PlaneCdt::add_constraint(std::uint32_t a, std::uint32_t b) {
    if (a == b || a >= impl_->vertices.size() || b >= impl_->vertices.size()) return false;
    try {
        impl_->cdt.insert_constraint(impl_->vertices[a], impl_->vertices[b]);
        impl_->constraints.emplace_back(impl_->vertices[a], impl_->vertices[b]);
        return true;
    } catch (const Cdt::Intersection_of_constraints_exception&) {
        // Crossing boundary segments: the parity test decides inside and outside without it.
        impl_->refused = true;
        return false;
    }
}

std::vector<std::uint32_t> PlaneCdt::vertices_along(std::uint32_t a, std::uint32_t b) const {
    std::vector<std::uint32_t> out;
    if (a == b || a >= impl_->vertices.size() || b >= impl_->vertices.size()) return out;
    const Cdt::Vertex_handle va = impl_->vertices[a], vb = impl_->vertices[b];
    if (impl_->cdt.is_edge(va, vb)) return out;
    const bool reached = impl_->walk_constraint(va, vb, [&](Cdt::Vertex_handle, Cdt::Vertex_handle to) {
        if (to != vb) out.push_back(to->info().index);
    });
    if (!reached) out.clear();
    return out;
}

std::vector<std::array<std::uint32_t, 2>> PlaneCdt::constraints_crossing(std::uint32_t a,
                                                                         std::uint32_t b) const {
    std::vector<std::array<std::uint32_t, 2>> out;
    if (a == b || a >= impl_->vertices.size() || b >= impl_->vertices.size()) return out;
    const Kernel::Segment_2 ab(impl_->vertices[a]->point(), impl_->vertices[b]->point());
    const auto intersect = Kernel().do_intersect_2_object();
    const Cdt& cdt = impl_->cdt;
    for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) {
        if (!e->first->is_constrained(e->second)) continue;
        const Cdt::Vertex_handle c = e->first->vertex(Cdt::cw(e->second));
        const Cdt::Vertex_handle d = e->first->vertex(Cdt::ccw(e->second));
        // Edges that share an end with a-b touch it there; that is no crossing.
        if (c == impl_->vertices[a] || c == impl_->vertices[b] || d == impl_->vertices[a] ||
            d == impl_->vertices[b])
            continue;
        if (intersect(ab, Kernel::Segment_2(c->point(), d->point())))
            out.push_back({c->info().index, d->info().index});
    }
    return out;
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

std::optional<std::vector<bool>> PlaneCdt::inside_by_constraints() const {
    const Cdt& cdt = impl_->cdt;
    if (impl_->refused) return std::nullopt;
    if (cdt.dimension() < 2) return std::vector<bool>{};
    // How many added constraints run along each edge.
    std::unordered_map<std::uint64_t, std::uint32_t> count;
    for (const auto& [a, b] : impl_->constraints)
        if (!impl_->walk_constraint(
                a, b, [&](Cdt::Vertex_handle from, Cdt::Vertex_handle to) { ++count[edge_key(from, to)]; }))
            return std::nullopt;
    // Parity from the outside in: crossing an edge that an odd number of constraints run along turns
    // inside to outside and back. A face reached with both parities means the count cannot decide.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info() = -1;
    std::deque<Cdt::Face_handle> queue;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        if (cdt.is_infinite(f)) {
            f->info() = 0;
            queue.push_back(f);
        }
    while (!queue.empty()) {
        const Cdt::Face_handle f = queue.front();
        queue.pop_front();
        for (int i = 0; i < 3; ++i) {
            const Cdt::Face_handle n = f->neighbor(i);
            int parity = f->info();
            if (f->is_constrained(i)) {
                auto it = count.find(edge_key(f->vertex(Cdt::cw(i)), f->vertex(Cdt::ccw(i))));
                if (it != count.end() && it->second % 2 == 1) parity ^= 1;
            }
            if (n->info() < 0) {
                n->info() = parity;
                queue.push_back(n);
            } else if (n->info() != parity) {
                return std::nullopt;
            }
        }
    }
    std::vector<bool> out;
    out.reserve(cdt.number_of_faces());
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        out.push_back(f->info() == 1);
    return out;
}

} // namespace tarvek::step
