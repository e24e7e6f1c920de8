// The only file that includes CGAL: its constrained Delaunay triangulation is heavy to compile, so
// it stays behind triangulate_rings. Built with CGAL_DISABLE_GMP (no GMP at run time); the kernel
// has exact predicates and inexact constructions, enough for rings that do not cross.
//
//   triangulate_rings -> insert every ring edge as a constraint (points spatially sorted)
//                     -> mark faces by the parity of constrained edges crossed from outside
//                     -> emit odd faces, numbering their vertices on first use
#include "engine/triangulate.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tarvek::engine {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// Number of constrained edges crossed from the infinite face; -1 until reached.
struct FaceInfo {
    int nesting = -1;
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, Kernel>;
using FaceBaseInfo = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceBaseInfo>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using FaceHandle = Cdt::Face_handle;

constexpr std::uint32_t kUnnumbered = std::numeric_limits<std::uint32_t>::max();

// Flood from each face over unconstrained edges; a constrained edge leads to the next level.
void mark_nesting(Cdt& cdt) {
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info().nesting = -1;
    std::vector<FaceHandle> stack;
    std::vector<Cdt::Edge> border;
    std::vector<Cdt::Edge> next_border;
    auto flood = [&](FaceHandle start, int level) {
        if (start->info().nesting != -1) return;
        start->info().nesting = level;
        stack.push_back(start);
        while (!stack.empty()) {
            FaceHandle f = stack.back();
            stack.pop_back();
            for (int i = 0; i < 3; ++i) {
                FaceHandle n = f->neighbor(i);
                if (n->info().nesting != -1) continue;
                if (cdt.is_constrained(Cdt::Edge(f, i))) {
                    border.emplace_back(f, i);
                } else {
                    n->info().nesting = level;
                    stack.push_back(n);
                }
            }
        }
    };
    flood(cdt.infinite_face(), 0);
    while (!border.empty()) {
        next_border.swap(border);
        border.clear();
        for (const Cdt::Edge& e : next_border) {
            FaceHandle n = e.first->neighbor(e.second);
            if (n->info().nesting == -1) flood(n, e.first->info().nesting + 1);
        }
        next_border.clear();
    }
}

bool run(std::span<const board::PointF> points, std::span<const std::uint32_t> ring_ends,
         RingTriangles& out) {
    std::vector<Kernel::Point_2> pts;
    pts.reserve(points.size());
    for (const board::PointF& p : points)
        pts.emplace_back(p.x, p.y);
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    edges.reserve(points.size());
    std::size_t begin = 0;
    for (std::uint32_t end : ring_ends) {
        if (end > points.size() || end < begin) return false;
        if (end - begin >= 3) {
            for (std::size_t i = begin; i < end; ++i)
                edges.emplace_back(i, i + 1 == end ? begin : i + 1);
        }
        begin = end;
    }
    if (edges.empty()) return true;

    Cdt cdt;
    cdt.insert_constraints(pts.begin(), pts.end(), edges.begin(), edges.end());
    mark_nesting(cdt);

    for (auto v = cdt.all_vertices_begin(); v != cdt.all_vertices_end(); ++v)
        v->info() = kUnnumbered;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info().nesting % 2 != 1) continue;
        for (int i = 0; i < 3; ++i) {
            auto v = f->vertex(i);
            if (v->info() == kUnnumbered) {
                if (out.vertices.size() >= kUnnumbered) return false;
                v->info() = static_cast<std::uint32_t>(out.vertices.size());
                const Kernel::Point_2& p = v->point();
                out.vertices.push_back(board::PointF{CGAL::to_double(p.x()), CGAL::to_double(p.y())});
            }
            out.indices.push_back(v->info());
        }
    }
    return true;
}

} // namespace

bool triangulate_rings(std::span<const board::PointF> points, std::span<const std::uint32_t> ring_ends,
                       RingTriangles& out) {
    out.vertices.clear();
    out.indices.clear();
    bool ok = false;
    try {
        ok = run(points, ring_ends, out);
    } catch (...) {
        // A failed precondition or an allocation failure inside CGAL: this polygon is not drawn.
        ok = false;
    }
    if (!ok) {
        out.vertices.clear();
        out.indices.clear();
    }
    return ok;
}

} // namespace tarvek::engine
