// Faces: boundary loops from edges (each edge sampled once per import), the surface (or a plane
// fitted to the boundary), the tessellation, and what the feature-edge pass needs.
//
//   read_face = prepare_face (serial: reads and counts) -> tessellate_face_job (pure, parallel-safe)
//             -> finish_face (serial: counts, appends to the item mesh and the edge tables)
#include "step/face.h"

#include <algorithm>
#include <cmath>

namespace tarvek::step {

namespace {

// The samples of an edge within the tolerances; with `params`, the curve parameter of each sample and
// the curve go there too (no curve: the samples are the edge's two ends, at parameters 0 and 1).
std::shared_ptr<const std::vector<Vec3>> compute_edge_samples(ReaderState& s, std::uint64_t edge,
                                                              ReaderState::EdgeParams* params = nullptr) {
    const ExchangeFile& f = *s.file;
    const EntityInstance* e = f.find(edge);
    if (!e) return nullptr;
    auto p = f.find_by_type(*e, "EDGE_CURVE");
    if (!p) return nullptr;
    // Positions 1 and 2 of EDGE_CURVE are read as the start and end vertices, 3 as the curve and 4
    // as the same-sense flag; a missing reference or an unreadable vertex makes the whole edge
    // unreadable, and the caller gets nullptr.
    auto v0 = ref_at(*p, 1), v1 = ref_at(*p, 2), g = ref_at(*p, 3);
    if (!v0 || !v1 || !g) return nullptr;
    auto P0 = read_vertex_point(f, *v0, s.length_factor), P1 = read_vertex_point(f, *v1, s.length_factor);
    if (!P0 || !P1) return nullptr;
    const bool same = flag_at(f, *p, 4);
    auto curve = curve_cached(s, *g);
    // The parameters are filled before the no-curve return, so a caller asking for them still gets
    // one parameter per sample: 0 and 1 for the two ends.
    if (params) *params = {curve, curve ? std::vector<double>{} : std::vector<double>{0, 1}};
    if (!curve) return std::make_shared<const std::vector<Vec3>>(std::vector<Vec3>{*P0, *P1});
    // Ends closer than a hundredth of the distance tolerance count as one point, which marks a
    // closed edge such as a full circle.
    const double tol = 0.01 * s.distance_tol;
    double t0 = curve->parameter_of(*P0), t1 = curve->parameter_of(*P1);
    const double gap = distance(*P0, *P1);
    // Circle and ellipse parameters repeat every 2π, so the end parameter is moved by whole turns
    // until it lies past the start in the edge's direction: t0 = 5, t1 = 1 with same sense gives
    // t1 = 1 + 2π ≈ 7.28, and coinciding ends give exactly one turn.
    if (std::holds_alternative<CircleCurve>(curve->kind) ||
        std::holds_alternative<EllipseCurve>(curve->kind)) {
        // A NaN parameter would keep the whole-turn loops below from ever ending, since every
        // comparison with it is false.
        if (!std::isfinite(t0) || !std::isfinite(t1)) return nullptr;
        if (same) {
            if (gap <= tol)
                t1 = t0 + kTwoPi;
            else
                while (!(t1 > t0 + 1e-12))
                    t1 += kTwoPi;
        } else {
            if (gap <= tol)
                t1 = t0 - kTwoPi;
            else
                while (!(t1 < t0 - 1e-12))
                    t1 -= kTwoPi;
        }
    } else if (const auto* b = std::get_if<BSplineCurve>(&curve->kind); b && gap <= tol) {
        // A closed B-spline runs over its whole parameter range, backwards when the edge is
        // against the curve's sense; open B-splines and other curves keep the projected
        // parameters.
        t0 = b->lo();
        t1 = b->hi();
        if (!same) std::swap(t0, t1);
    }
    std::vector<Vec3> samples =
        curve->sample(t0, t1, s.distance_tol, s.angle_tol, kMaxEdgeSamples, params ? &params->t : nullptr);
    // A crafted curve could need millions of points: such an edge cannot be read.
    if (samples.size() > kMaxEdgeSamples || samples.empty()) return nullptr;
    // The end samples become the exact vertex points, so consecutive edges of a loop meet at
    // identical points and read_loop's 1e-9 joint test can drop the shared one.
    samples.front() = *P0;
    samples.back() = *P1;
    return std::make_shared<const std::vector<Vec3>>(std::move(samples));
}

// Failures are cached too, as nullptr, so each edge is sampled at most once until split_edges
// replaces its entry, and all faces sharing an edge get the very same points.
std::shared_ptr<const std::vector<Vec3>> read_edge_samples(ReaderState& s, std::uint64_t edge) {
    auto it = s.edge_samples.find(edge);
    if (it != s.edge_samples.end()) return it->second;
    auto samples = compute_edge_samples(s, edge);
    s.edge_samples.emplace(edge, samples);
    return samples;
}

// One bound as a loop of points; false when anything of it cannot be read.
bool read_loop(ReaderState& s, std::uint64_t bound, std::vector<Vec3>& loop,
               std::vector<std::pair<std::uint64_t, Vec3>>& middles) {
    const ExchangeFile& f = *s.file;
    const EntityInstance* be = f.find(bound);
    if (!be) return false;
    // Either kind of bound gives the loop at position 1 and the orientation flag at position 2.
    auto bp = f.find_by_type(*be, "FACE_OUTER_BOUND");
    if (!bp) bp = f.find_by_type(*be, "FACE_BOUND");
    if (!bp || bp->size() < 2) return false;
    auto lr = ref_at(*bp, 1);
    if (!lr) return false;
    const bool orientation = flag_at(f, *bp, 2);
    const EntityInstance* le = f.find(*lr);
    if (!le) return false;
    // Each ORIENTED_EDGE gives its edge at position 3 and a forward flag at position 4; a reversed
    // use reads the shared samples from the far end.
    if (auto lp = f.find_by_type(*le, "EDGE_LOOP"); lp && lp->size() >= 2) {
        if ((*lp)[1].kind != ParamKind::List) return false;
        for (const Param& oe : f.list((*lp)[1])) {
            if (oe.kind != ParamKind::Ref) return false;
            const EntityInstance* oi = f.find(oe.ref);
            if (!oi) return false;
            auto op = f.find_by_type(*oi, "ORIENTED_EDGE");
            if (!op || op->size() < 4) return false;
            auto er = ref_at(*op, 3);
            if (!er) return false;
            const bool forward = flag_at(f, *op, 4);
            auto samples = read_edge_samples(s, *er);
            if (!samples) return false;
            const std::vector<Vec3>& sv = *samples;
            const std::size_t n = sv.size();
            if (n == 0) continue;
            auto sample = [&](std::size_t i) { return forward ? sv[i] : sv[n - 1 - i]; };
            // A two-sample edge has no inner sample, so its middle is the mid-point; otherwise the
            // sample at n / 2 in the direction of use, e.g. n = 4 gives sv[2] forward and sv[1]
            // reversed. One entry is added per edge use, and later steps index their results by
            // this order.
            const Vec3 middle = n == 2 ? (sv[0] + sv[1]) * 0.5 : sample(n / 2);
            middles.emplace_back(*er, middle);
            std::size_t start = 0;
            // The first sample is dropped when it repeats the previous edge's last one.
            if (!loop.empty() && distance(loop.back(), sample(0)) < 1e-9) start = 1;
            for (std::size_t i = start; i < n; ++i)
                loop.push_back(sample(i));
        }
        // A loop that comes back to its first point loses the closing duplicate; the loop is
        // closed implicitly.
        if (loop.size() > 1 && distance(loop.back(), loop.front()) < 1e-9) loop.pop_back();
    } else if (auto vp = f.find_by_type(*le, "VERTEX_LOOP"); vp && vp->size() >= 2) {
        auto vr = ref_at(*vp, 1);
        if (!vr) return false;
        auto pt = read_vertex_point(f, *vr, s.length_factor);
        if (!pt) return false;
        loop.push_back(*pt);
    } else if (auto pp = f.find_by_type(*le, "POLY_LOOP"); pp && pp->size() >= 2) {
        auto pts = read_point_list(f, (*pp)[1], s.length_factor);
        if (!pts) return false;
        loop = std::move(*pts);
    } else {
        return false;
    }
    // The bound's orientation flips the whole loop after each edge was already put in its own
    // direction of use.
    if (!orientation) std::reverse(loop.begin(), loop.end());
    return true;
}

bool near(Vec3 a, Vec3 b) {
    return distance(a, b) <= 1e-9;
}

} // namespace

void collect_edge_cuts(const ReaderState& s, const FacePrep& prep, const FaceJobResult& job, EdgeCuts& cuts) {
    const auto* fm = std::get_if<FaceMesh>(&job.result);
    if (!fm) return;
    for (const BoundaryCut& cut : fm->cuts) {
        // A cut at a fraction of 0 or 1, or NaN, falls on an existing sample and adds nothing.
        if (!(cut.at > 0 && cut.at < 1)) continue;
        // The edge whose consecutive samples the segment joins (loops run along edges either way).
        bool found = false;
        // Only the edges this face uses are searched; a match the other way round stores 1 - at,
        // so the fraction is always measured from sample i: 0.3 of the way from sample 4 to sample
        // 3 is stored as 0.7 of segment 3. The first edge that matches takes the cut.
        for (const auto& [edge, middle] : prep.middles) {
            auto it = s.edge_samples.find(edge);
            if (it == s.edge_samples.end() || !it->second) continue;
            const std::vector<Vec3>& sv = *it->second;
            for (std::size_t i = 0; i + 1 < sv.size() && !found; ++i) {
                if (near(sv[i], cut.from) && near(sv[i + 1], cut.to))
                    found = true, cuts[edge].push_back({i, cut.at, cut.point});
                else if (near(sv[i], cut.to) && near(sv[i + 1], cut.from))
                    found = true, cuts[edge].push_back({i, 1 - cut.at, cut.point});
            }
            if (found) break;
        }
    }
}

bool split_edges(ReaderState& s, const EdgeCuts& cuts, bool at_face_points) {
    // Closer than this to a sample, a cut adds nothing.
    constexpr double kLeast = 1e-6;
    bool changed = false;
    // Two edges cut where they cross get one point: their own points there can lie a rounding error
    // apart, and still cross by that much.
    std::vector<Vec3> added;
    const double same = 1e-5 * s.distance_tol;
    for (const auto& [edge, at] : cuts) {
        auto it = s.edge_samples.find(edge);
        if (it == s.edge_samples.end() || !it->second) continue;
        const std::vector<Vec3>& old = *it->second;
        auto pit = s.edge_params.find(edge);
        if (pit == s.edge_params.end()) {
            // First split: the parameters of the samples as they were made.
            ReaderState::EdgeParams params;
            // The recomputed parameters are only kept when they come with exactly the cached
            // samples, so each parameter belongs to the sample at the same index; otherwise the
            // edge is not split.
            auto again = compute_edge_samples(s, edge, &params);
            if (!again || *again != old || params.t.size() != old.size()) continue;
            pit = s.edge_params.emplace(edge, std::move(params)).first;
        }
        const ReaderState::EdgeParams& params = pit->second;
        std::vector<EdgeCut> sorted = at;
        std::sort(sorted.begin(), sorted.end(), [](const EdgeCut& a, const EdgeCut& b) {
            return a.segment != b.segment ? a.segment < b.segment : a.at < b.at;
        });
        std::vector<Vec3> points;
        std::vector<double> t;
        std::size_t k = 0;
        for (std::size_t i = 0; i < old.size(); ++i) {
            points.push_back(old[i]);
            t.push_back(params.t[i]);
            // Within a segment a cut closer than kLeast to the previous one taken is skipped:
            // fractions 0.3, 0.3000005 and 0.7 insert two points. Cuts on the last sample add
            // nothing.
            double last = 0;
            for (; k < sorted.size() && sorted[k].segment <= i; ++k) {
                const double f = sorted[k].at;
                if (sorted[k].segment != i || i + 1 >= old.size() || !(f > last + kLeast && f < 1 - kLeast))
                    continue;
                last = f;
                // The parameter is interpolated linearly within the segment, e.g. t from 1 to 2 at
                // f = 0.25 gives 1.25, and kept so a later pass splits the new, shorter segments
                // correctly.
                const double ti = params.t[i] + f * (params.t[i + 1] - params.t[i]);
                Vec3 p = at_face_points ? sorted[k].point
                         : params.curve ? params.curve->point_at(ti)
                                        : old[i] + (old[i + 1] - old[i]) * f;
                if (!finite(p)) continue;
                // added spans every edge of this call, so a point within `same` of an earlier
                // added one takes that point exactly.
                for (const Vec3& q : added)
                    if (distance(p, q) <= same) p = q;
                added.push_back(p);
                points.push_back(p);
                t.push_back(ti);
            }
        }
        // With nothing inserted, or more samples than the cap, the edge and its parameters stay as
        // they were.
        if (points.size() == old.size() || points.size() > kMaxEdgeSamples) continue;
        // Faces read after this see the new samples; shared pointers handed out earlier keep the
        // old vector.
        it->second = std::make_shared<const std::vector<Vec3>>(std::move(points));
        pit->second.t = std::move(t);
        changed = true;
    }
    return changed;
}

std::optional<Surface> fit_plane(const std::vector<std::vector<Vec3>>& loops) {
    // Only the first loop is used: its mean point is the origin and Newell's sums give the normal,
    // twice the loop's area vector, on the side from which the loop runs counter-clockwise. For
    // the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third edge adds to z, giving (0,0,2);
    // a collinear loop gives no plane.
    if (loops.empty() || loops[0].empty()) return std::nullopt;
    const auto& l = loops[0];
    Vec3 centre;
    for (const Vec3& p : l)
        centre += p;
    centre = centre * (1.0 / double(l.size()));
    Vec3 n;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const Vec3& a = l[i];
        const Vec3& b = l[(i + 1) % l.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    Vec3 unit;
    if (!normalized(n, unit)) return std::nullopt;
    return Surface{PlaneSurface{axis_frame(centre, &unit, nullptr)}};
}

std::optional<FacePrep> prepare_face(ReaderState& s, std::uint64_t face, std::optional<Rgba> inherited) {
    const ExchangeFile& f = *s.file;
    // Every face met is counted before any check, so faces_total minus faces_drawn is the number
    // not drawn.
    ++s.summary.faces_total;
    const EntityInstance* e = f.find(face);
    if (!e) {
        s.count_reason("missing face");
        return std::nullopt;
    }
    std::optional<Params> p = f.find_by_type(*e, "ADVANCED_FACE");
    if (!p) p = f.find_by_type(*e, "FACE_SURFACE");
    if (!p) p = f.find_by_type(*e, "FACE");
    if (!p) {
        s.count_reason("not a face");
        return std::nullopt;
    }
    FacePrep prep;
    prep.face = face;
    auto own = s.colours.find(face);
    // The face's own colour comes first, then the inherited one, then the default.
    prep.colour = own != s.colours.end() ? own->second : inherited ? *inherited : kDefaultFaceColour;
    if (p->size() > 1 && (*p)[1].kind == ParamKind::List) {
        for (const Param& b : f.list((*p)[1])) {
            std::vector<Vec3> loop;
            // One unreadable bound drops the whole face.
            if (b.kind != ParamKind::Ref || !read_loop(s, b.ref, loop, prep.middles)) {
                s.count_reason("unreadable face boundary");
                return std::nullopt;
            }
            prep.loops.push_back(std::move(loop));
        }
    }
    // Entities with fewer than four parameters count as same sense.
    prep.same_sense = p->size() < 4 || flag_at(f, *p, 3);
    std::optional<Surface> surface;
    if (auto r = ref_at(*p, 2)) surface = surface_cached(s, *r);
    // Without a readable surface at position 2, the face is taken as the plane of its first loop.
    if (!surface) surface = fit_plane(prep.loops);
    if (!surface) {
        s.count_reason("unsupported surface");
        return std::nullopt;
    }
    prep.surface = std::move(*surface);
    return prep;
}

// Takes no ReaderState, so faces can be tessellated on several threads between the two serial
// steps.
void tessellate_face_job(const FacePrep& prep, double d, double a, FaceJobResult& out) {
    out.result = tessellate_face(prep.surface, prep.same_sense, prep.loops, d, a);
    if (!std::holds_alternative<FaceMesh>(out.result)) return;
    out.middle_normals.clear();
    for (const auto& [edge, middle] : prep.middles) {
        auto [u, v] = prep.surface.parameters_of(middle);
        auto n = prep.surface.normal(u, v);
        // The normal is flipped for an opposite-sense face so it points out of the face as drawn;
        // an unknown normal stays as an empty entry, keeping the list aligned with prep.middles.
        if (n && !prep.same_sense) *n = -*n;
        out.middle_normals.push_back(n);
    }
}

void finish_face(ReaderState& s, const FacePrep& prep, FaceJobResult& job, ItemMesh& mesh,
                 EdgeNormals& edge_normals, EdgePolylines& edge_polylines) {
    if (const auto* reason = std::get_if<std::string_view>(&job.result)) {
        s.count_reason(*reason);
        return;
    }
    FaceMesh& fm = std::get<FaceMesh>(job.result);
    ++s.summary.faces_drawn;
    // The face's indices are local, so they are shifted by the number of positions already in the
    // item mesh.
    const auto base = std::uint32_t(mesh.positions.size());
    std::vector<Vec3> sums;
    // Vertices left without a normal get the sum of their triangles' cross products, weighted by
    // area since each cross product is twice the triangle's area; triangles with out-of-range
    // indices add nothing, and a zero sum falls back to +z.
    bool need_sums = false;
    for (std::size_t i = 0; i < fm.positions.size(); ++i)
        if (i >= fm.normals.size() || !fm.normals[i]) need_sums = true;
    if (need_sums) {
        sums.assign(fm.positions.size(), Vec3{});
        for (const auto& t : fm.triangles) {
            if (t[0] >= fm.positions.size() || t[1] >= fm.positions.size() || t[2] >= fm.positions.size())
                continue;
            const Vec3 g =
                cross(fm.positions[t[1]] - fm.positions[t[0]], fm.positions[t[2]] - fm.positions[t[0]]);
            for (std::uint32_t i : t)
                sums[i] += g;
        }
    }
    // Every position gets a colour and a normal, keeping the item mesh's per-vertex arrays the
    // same length.
    for (std::size_t i = 0; i < fm.positions.size(); ++i) {
        mesh.positions.push_back(fm.positions[i]);
        mesh.colours.push_back(prep.colour);
        if (i < fm.normals.size() && fm.normals[i]) {
            mesh.normals.push_back(*fm.normals[i]);
        } else {
            Vec3 n;
            if (!normalized(sums[i], n)) n = {0, 0, 1};
            mesh.normals.push_back(n);
        }
    }
    for (const auto& t : fm.triangles)
        mesh.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    // Each use of an edge adds one face normal to edge_normals; the first face to reach an edge
    // gives its polyline, shared with the sample cache.
    for (std::size_t k = 0; k < prep.middles.size(); ++k) {
        const std::uint64_t edge = prep.middles[k].first;
        if (k < job.middle_normals.size() && job.middle_normals[k])
            edge_normals[edge].push_back(*job.middle_normals[k]);
        if (!edge_polylines.count(edge)) {
            auto it = s.edge_samples.find(edge);
            if (it != s.edge_samples.end() && it->second) edge_polylines.emplace(edge, it->second);
        }
    }
}

// The three steps one after another for a single face, on the calling thread.
void read_face(ReaderState& s, std::uint64_t face, std::optional<Rgba> inherited, ItemMesh& mesh,
               EdgeNormals& edge_normals, EdgePolylines& edge_polylines) {
    auto prep = prepare_face(s, face, inherited);
    if (!prep) return;
    FaceJobResult job;
    tessellate_face_job(*prep, s.distance_tol, s.angle_tol, job);
    finish_face(s, *prep, job, mesh, edge_normals, edge_polylines);
}

} // namespace tarvek::step
