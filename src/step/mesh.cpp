/*
 * Finishes an import: the summary text, the mesh bounds and the dominant top and bottom levels, a
 * crack count over closed-shell triangles, and the hash of placement keys. finish_import copies
 * the accumulator's counts into the summary, runs finish_mesh and moves the mesh out, leaving the
 * accumulator's mesh moved-from and its placements cleared.
 */
#include "step/mesh.h"

#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <unordered_map>

#include "base/plural.h"
#include "step/geom.h"

namespace tarvek::step {

std::size_t PlacementKeyHash::operator()(const PlacementKey& k) const {
    // Each of the twelve key words is mixed in with the golden-ratio constant and shifts of the
    // running hash; the linear entries go in as their two's-complement bits.
    std::uint64_t h = k.item * 0x9E3779B97F4A7C15ull;
    auto mix = [&](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    for (auto v : k.translation_bits)
        mix(v);
    for (auto v : k.linear)
        mix(std::uint64_t(v));
    return std::size_t(h);
}

std::string ImportSummary::text() const {
    std::string s = fmt::format(
        "{} {} ({} {}), {} of {} {}, {} {}", parts, count_noun(parts, "part", "parts"), solids,
        count_noun(solids, "solid", "solids"), faces_drawn, faces_total,
        count_noun(faces_total, "face", "faces"), triangles, count_noun(triangles, "triangle", "triangles"));
    if (stopped) s += "; stopped at the triangle limit";
    auto items = [&](const std::map<std::string, std::uint64_t>& m) {
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) s += ", ";
            first = false;
            // Entries come out in the map's key order, as count, multiplication sign, text.
            s += fmt::format("{}\u00d7 {}", v, k);
        }
    };
    if (!reasons.empty()) {
        s += "; not drawn: ";
        items(reasons);
    }
    if (!unsupported.empty()) {
        s += "; unsupported: ";
        items(unsupported);
    }
    return s;
}

void finish_mesh(Mesh3d& mesh) {
    // NaN coordinates are skipped; if no x was a number, lo stays above hi and the bounds are
    // zero, and any bound left infinite becomes 0.
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : mesh.positions)
        for (int i = 0; i < 3; ++i) {
            const double v = p[i];
            if (std::isnan(v)) continue;
            lo[i] = std::min(lo[i], v);
            hi[i] = std::max(hi[i], v);
        }
    if (mesh.positions.empty() || lo[0] > hi[0]) {
        mesh.bounds_min = mesh.bounds_max = {0, 0, 0};
    } else {
        for (int i = 0; i < 3; ++i) {
            mesh.bounds_min[i] = std::isfinite(lo[i]) ? lo[i] : 0;
            mesh.bounds_max[i] = std::isfinite(hi[i]) ? hi[i] : 0;
        }
    }
    std::map<std::int64_t, double> up, down;
    const std::size_t nv = mesh.positions.size();
    auto pos = [&](std::uint32_t i) {
        if (i >= nv) return Vec3{};
        const auto& p = mesh.positions[i];
        return Vec3{p[0], p[1], p[2]};
    };
    // Nearly horizontal triangles, with |normal z| at least 0.999 of the normal's length, add half
    // their cross product's length, their area, to the level of their mean z in hundredths of a
    // millimetre, upward or downward by the normal's sign.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3 p0 = pos(mesh.indices[t]), p1 = pos(mesh.indices[t + 1]), p2 = pos(mesh.indices[t + 2]);
        const Vec3 n = cross(p1 - p0, p2 - p0);
        const double l2 = dot(n, n);
        if (l2 == 0) continue;
        const double l = std::sqrt(l2);
        // Written as a negation so a NaN ratio is skipped too.
        if (!(std::abs(n.z) / l >= 0.999)) continue;
        const std::int64_t level = round_saturating((p0.z + p1.z + p2.z) / 3 * 100);
        (n.z > 0 ? up : down)[level] += l / 2;
    }
    auto best = [](const std::map<std::int64_t, double>& m, double fallback) {
        if (m.empty()) return fallback;
        std::int64_t lvl = 0;
        double area = -1;
        for (const auto& [k, v] : m)
            if (v >= area) {
                area = v;
                lvl = k;
            }
        return double(lvl) / 100.0;
    };
    mesh.top_z = best(up, mesh.bounds_max[2]);
    mesh.bottom_z = best(down, mesh.bounds_min[2]);
}

std::uint64_t open_edge_count(const Mesh3d& mesh) {
    auto key = [](const std::array<float, 3>& p) {
        // Positions are welded on a 1e-4 mm grid, ids in first-seen order; each undirected edge
        // packs its two ids, smaller first, into one 64-bit key, and edges that collapse onto one
        // id are ignored.
        auto q = [](float v) { return round_saturating(double(v) * 1e4); };
        return std::array<std::int64_t, 3>{q(p[0]), q(p[1]), q(p[2])};
    };
    std::map<std::array<std::int64_t, 3>, std::uint32_t> ids;
    std::vector<std::uint32_t> weld(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        weld[i] = ids.emplace(key(mesh.positions[i]), std::uint32_t(ids.size())).first->second;
    std::unordered_map<std::uint64_t, std::uint32_t> uses;
    for (std::size_t t = 0; t * 3 + 2 < mesh.indices.size(); ++t) {
        if (t >= mesh.closed_shell.size() || !mesh.closed_shell[t]) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = mesh.indices[t * 3 + k], j = mesh.indices[t * 3 + (k + 1) % 3];
            if (i >= weld.size() || j >= weld.size()) continue;
            std::uint64_t a = weld[i], b = weld[j];
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            ++uses[(a << 32) | b];
        }
    }
    std::uint64_t open = 0;
    // Only edges used exactly once count; an edge shared by three triangles is not open.
    for (const auto& [edge, n] : uses)
        open += n == 1;
    return open;
}

Mesh3d finish_import(MeshAccumulator& acc, ImportSummary& summary) {
    summary.triangles = acc.triangles;
    if (acc.stopped) summary.stopped = true;
    finish_mesh(acc.mesh);
    acc.placements.clear();
    return std::move(acc.mesh);
}

} // namespace tarvek::step
