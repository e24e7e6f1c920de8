// The STEP model reader: parse, units and styles, assembly walk, meshing of every occurrence within
// the triangle limit, fallback to loose solids, and the finished mesh with its summary.
//
//   read_step_model
//     -> parse_exchange_file (progress 0 .. 0.35)
//     -> read_units_and_styles -> collect_all_occurrences
//     -> per shape record: mesh_shape_item (item meshed once: shells -> faces in chunks, the
//        tessellation of a chunk on the worker pool, results appended in face order; a shell whose
//        faces cut their edges' segments meshed again with those edges split there)
//        part-start records skip to their end once the triangle limit stopped the meshing
//     -> loose MANIFOLD_SOLID_BREP / BREP_WITH_VOIDS / SHELL_BASED_SURFACE_MODEL when nothing was met
//     -> finish_import
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "step/face.h"
#include "step/pool.h"
#include "step/reader.h"

namespace tarvek::step {

namespace {

// Faces read, tessellated and appended this many at a time; the triangle budget is checked between.
constexpr std::size_t kFaceChunk = 256;
// Shells with fewer faces are tessellated on the calling thread.
constexpr std::size_t kParallelFaces = 8;

// One pass over the faces; with `cuts`, where the faces could not keep their edges' segments whole.
void mesh_faces_once(ReaderState& s, const std::vector<std::uint64_t>& faces, std::optional<Rgba> colour,
                     ItemMesh& mesh, EdgeNormals& normals, EdgePolylines& polylines, EdgeCuts* cuts) {
    std::vector<FacePrep> preps;
    std::vector<FaceJobResult> results;
    for (std::size_t start = 0; start < faces.size(); start += kFaceChunk) {
        // An item already beyond the triangle limit is not drawn: stop spending work on it.
        if (mesh.triangles.size() > s.triangle_budget) return;
        const std::size_t end = std::min(faces.size(), start + kFaceChunk);
        preps.clear();
        for (std::size_t i = start; i < end; ++i)
            if (auto p = prepare_face(s, faces[i], colour)) preps.push_back(std::move(*p));
        results.assign(preps.size(), FaceJobResult{});
        auto job = [&](std::size_t i) {
            tessellate_face_job(preps[i], s.distance_tol, s.angle_tol, results[i]);
        };
        if (s.pool && preps.size() >= kParallelFaces)
            s.pool->run(preps.size(), job);
        else
            for (std::size_t i = 0; i < preps.size(); ++i)
                job(i);
        for (std::size_t i = 0; i < preps.size(); ++i) {
            if (cuts) collect_edge_cuts(s, preps[i], results[i], *cuts);
            finish_face(s, preps[i], results[i], mesh, normals, polylines);
        }
    }
}

// The faces of one shell (or one face alone). Two faces meet without a crack only where they sample
// their common edge alike; where a face's triangulation cuts a segment of an edge (a point of
// another loop lies on it, or another segment crosses it: a chord past a nearby corner, loops that
// cross by a hair), the edge gets a point there and the shell is meshed again, so that every face of
// the edge has it.
void mesh_faces(ReaderState& s, const std::vector<std::uint64_t>& faces, std::optional<Rgba> colour,
                ItemMesh& mesh, EdgeNormals& normals, EdgePolylines& polylines) {
    const ImportSummary counted = s.summary;
    const std::size_t vertices = mesh.positions.size(), triangles = mesh.triangles.size();
    for (int round = 0;; ++round) {
        EdgeCuts cuts;
        mesh_faces_once(s, faces, colour, mesh, normals, polylines,
                        round < kEdgeRefinements ? &cuts : nullptr);
        // First at the curves' own points, which takes a chord closer to its arc and past a corner
        // beside it; then, for edges still cut (curves that cross or touch), at the faces' points, the
        // same point for both edges where two cross.
        if (cuts.empty() || !split_edges(s, cuts, round > 0)) return;
        s.summary = counted;
        mesh.positions.resize(vertices);
        mesh.normals.resize(vertices);
        mesh.colours.resize(vertices);
        mesh.triangles.resize(triangles);
        normals.clear();
        polylines.clear();
    }
}

} // namespace

void add_feature_edges(const EdgeNormals& normals, const EdgePolylines& polylines, ItemMesh& mesh) {
    for (const auto& [edge, pts] : polylines) {
        auto it = normals.find(edge);
        if (it == normals.end() || !pts) continue;
        const auto& ns = it->second;
        const bool feature = ns.size() == 1 || (ns.size() == 2 && dot(ns[0], ns[1]) < 0.9063077870366499);
        if (!feature || pts->size() < 2) continue;
        for (std::size_t i = 0; i + 1 < pts->size(); ++i) {
            mesh.edge_points.push_back((*pts)[i]);
            mesh.edge_points.push_back((*pts)[i + 1]);
        }
    }
}

void mesh_shell(ReaderState& s, std::uint64_t shell, std::optional<Rgba> colour, ItemMesh& mesh) {
    const ExchangeFile& f = *s.file;
    const EntityInstance* e = nullptr;
    for (int i = 0;; ++i) {
        if (i >= 9) return;
        e = f.find(shell);
        if (!e) return;
        auto c = s.colours.find(shell);
        if (c != s.colours.end()) colour = c->second;
        if (auto p = f.find_by_type(*e, "ORIENTED_CLOSED_SHELL")) {
            if (p->size() <= 2) return;
            auto r = ref_at(*p, 2);
            if (!r) return;
            shell = *r;
            continue;
        }
        if (e->complex) return;
        break;
    }
    Params p = f.params(f.parts(*e)[0]);
    if (p.size() < 2 || p[1].kind != ParamKind::List) return;
    std::vector<std::uint64_t> faces;
    for (const Param& q : f.list(p[1]))
        if (q.kind == ParamKind::Ref) faces.push_back(q.ref);
    EdgeNormals normals;
    EdgePolylines polylines;
    mesh_faces(s, faces, colour, mesh, normals, polylines);
    mesh.closed.resize(mesh.triangles.size(), f.simple_name(*e) == "CLOSED_SHELL" ? 1 : 0);
    add_feature_edges(normals, polylines, mesh);
}

PlacementKey placement_key(std::uint64_t item, const Transform& t) {
    PlacementKey k;
    k.item = item;
    k.translation_bits = {std::bit_cast<std::uint64_t>(t.translation.x),
                          std::bit_cast<std::uint64_t>(t.translation.y),
                          std::bit_cast<std::uint64_t>(t.translation.z)};
    for (int i = 0; i < 9; ++i)
        k.linear[std::size_t(i)] = round_saturating(t.linear[std::size_t(i)] * 1e9);
    return k;
}

namespace {

ItemMesh build_item_mesh(ReaderState& s, std::uint64_t item) {
    ItemMesh mesh;
    const ExchangeFile& f = *s.file;
    const EntityInstance* e = f.find(item);
    if (!e || e->complex) return mesh;
    std::optional<Rgba> colour;
    if (auto c = s.colours.find(item); c != s.colours.end()) colour = c->second;
    const std::string_view n = f.simple_name(*e);
    Params p = f.params(f.parts(*e)[0]);
    if (n == "MANIFOLD_SOLID_BREP" || n == "FACETED_BREP") {
        if (auto r = ref_at(p, 1)) mesh_shell(s, *r, colour, mesh);
    } else if (n == "BREP_WITH_VOIDS") {
        if (auto r = ref_at(p, 1)) mesh_shell(s, *r, colour, mesh);
        if (p.size() > 2 && p[2].kind == ParamKind::List)
            for (const Param& v : f.list(p[2]))
                if (v.kind == ParamKind::Ref) mesh_shell(s, v.ref, colour, mesh);
    } else if (n == "CLOSED_SHELL" || n == "OPEN_SHELL" || n == "ORIENTED_CLOSED_SHELL" ||
               n == "CONNECTED_FACE_SET") {
        mesh_shell(s, item, colour, mesh);
    } else if (n == "SHELL_BASED_SURFACE_MODEL" || n == "FACE_BASED_SURFACE_MODEL") {
        if (p.size() > 1 && p[1].kind == ParamKind::List)
            for (const Param& v : f.list(p[1]))
                if (v.kind == ParamKind::Ref) mesh_shell(s, v.ref, colour, mesh);
    } else if (n == "ADVANCED_FACE" || n == "FACE_SURFACE") {
        EdgeNormals normals;
        EdgePolylines polylines;
        mesh_faces(s, {item}, colour, mesh, normals, polylines);
        add_feature_edges(normals, polylines, mesh);
    }
    mesh.closed.resize(mesh.triangles.size(), 0);
    return mesh;
}

void append_item(const ItemMesh& m, const Transform& t, MeshAccumulator& acc) {
    Mesh3d& out = acc.mesh;
    const auto base = std::uint32_t(out.positions.size());
    const std::size_t nv = std::min(m.positions.size(), m.normals.size());
    for (std::size_t i = 0; i < nv; ++i) {
        const Vec3 p = t.apply(m.positions[i]);
        out.positions.push_back({float(p.x), float(p.y), float(p.z)});
        Vec3 n = t.apply_linear(m.normals[i]);
        if (!normalized(n, n)) n = m.normals[i];
        out.normals.push_back({float(n.x), float(n.y), float(n.z)});
        out.colours.push_back(i < m.colours.size() ? m.colours[i] : kDefaultFaceColour);
    }
    const bool mirror = t.determinant() < 0;
    for (const auto& tri : m.triangles) {
        out.indices.push_back(tri[0] + base);
        out.indices.push_back((mirror ? tri[2] : tri[1]) + base);
        out.indices.push_back((mirror ? tri[1] : tri[2]) + base);
    }
    for (std::size_t i = 0; i < m.triangles.size(); ++i)
        out.closed_shell.push_back(i < m.closed.size() ? m.closed[i] : 0);
    acc.triangles += m.triangles.size();
    for (const Vec3& q : m.edge_points) {
        const Vec3 p = t.apply(q);
        out.edge_points.push_back({float(p.x), float(p.y), float(p.z)});
    }
}

} // namespace

void mesh_shape_item(ReaderState& s, std::uint64_t item, const Transform& t,
                     std::unordered_map<std::uint64_t, ItemMesh>& cache, MeshAccumulator& acc) {
    if (!acc.placements.insert(placement_key(item, t)).second) return;
    auto it = cache.find(item);
    if (it == cache.end()) {
        // Once the limit has stopped the meshing nothing more is drawn: an empty entry keeps the
        // counts and the progress without tessellating.
        ItemMesh mesh;
        if (!acc.stopped) {
            const std::uint64_t max = s.options ? s.options->max_triangles : UINT64_MAX;
            s.triangle_budget = max >= acc.triangles ? max - acc.triangles : 0;
            mesh = build_item_mesh(s, item);
            s.triangle_budget = UINT64_MAX;
        }
        it = cache.emplace(item, std::move(mesh)).first;
    }
    ++s.summary.parts;
    if (acc.stopped) return;
    const std::uint64_t max = s.options ? s.options->max_triangles : UINT64_MAX;
    if (acc.triangles + it->second.triangles.size() > max) {
        acc.stopped = true;
        return;
    }
    append_item(it->second, t, acc);
}

Result<std::pair<Mesh3d, ImportSummary>, StepError> read_step_model(std::string_view bytes,
                                                                    const TessellationOptions& options,
                                                                    const FractionSink& progress,
                                                                    unsigned threads, const StopToken& stop) {
    auto report = [&](float x) {
        if (progress) progress(x);
    };
    auto parsed = parse_exchange_file(
        bytes, [&](float x) { report(0.35f * x); }, stop);
    if (!parsed) return err(parsed.error());
    const ExchangeFile& file = **parsed;
    report(0.35f);
    auto meshing = [&](float x) { report(0.35f + 0.65f * x); };

    ReaderState s = read_units_and_styles(file, options);
    WorkerPool pool(threads);
    s.pool = &pool;
    const std::vector<ShapeOccurrence> occ = collect_all_occurrences(s);

    std::unordered_set<std::uint64_t> distinct;
    for (const ShapeOccurrence& o : occ)
        if (!o.part_start) distinct.insert(o.item);
    const double total = double(std::max<std::size_t>(distinct.size(), 1));

    std::unordered_map<std::uint64_t, ItemMesh> cache;
    MeshAccumulator acc;
    for (std::size_t i = 0; i < occ.size();) {
        const ShapeOccurrence& o = occ[i];
        if (o.part_start) {
            i = acc.stopped ? std::max(o.end, i + 1) : i + 1;
            continue;
        }
        if (stop.stop_requested()) return err(StepError::Cancelled);
        const std::size_t before = cache.size();
        mesh_shape_item(s, o.item, o.transform, cache, acc);
        if (cache.size() > before) meshing(float(double(cache.size()) / total));
        ++i;
    }

    if (acc.triangles == 0 && cache.empty()) {
        std::vector<std::uint64_t> loose;
        for (std::uint64_t id : file.ascending_numbers()) {
            const EntityInstance* e = file.find(id);
            if (e->complex) continue;
            const std::string_view n = file.simple_name(*e);
            if (n == "MANIFOLD_SOLID_BREP" || n == "BREP_WITH_VOIDS" || n == "SHELL_BASED_SURFACE_MODEL")
                loose.push_back(id);
        }
        for (std::size_t k = 0; k < loose.size(); ++k) {
            if (stop.stop_requested()) return err(StepError::Cancelled);
            mesh_shape_item(s, loose[k], Transform::identity(), cache, acc);
            meshing(float(double(k + 1) / double(loose.size())));
        }
    }
    if (acc.triangles == 0) {
        // Nothing drawable: say which kinds of shape the file holds that are not read.
        for (std::uint64_t id : file.ascending_numbers()) {
            const EntityInstance* e = file.find(id);
            if (e->complex || s.skipped_items.count(id)) continue;
            const std::string_view n = file.simple_name(*e);
            if ((n.starts_with("TESSELLATED_") || n.starts_with("TRIANGULATED_") ||
                 n.starts_with("COMPLEX_TRIANGULATED_")) &&
                !is_representation_type(n) && n != "TESSELLATED_ITEM") {
                s.skipped_items.insert(id);
                s.count_unsupported(n);
            }
        }
    }

    s.summary.solids = cache.size();
    Mesh3d mesh = finish_import(acc, s.summary);
    report(1.0f);
    return std::pair{std::move(mesh), std::move(s.summary)};
}

} // namespace tarvek::step
