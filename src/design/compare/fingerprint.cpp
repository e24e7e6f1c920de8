#include "design/compare/fingerprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "board/numeric.h"
#include "design/compare/texts.h"
#include "design/planes.h"

namespace tarvek::design {

using board::BoundingBox;
using board::FeatureGeometry;
using board::FeatureKind;

void hash_feature_geometry(const FeatureGeometry& shape, std::int64_t ox, std::int64_t oy, SipHasher& h) {
    // Wrapping differences: the fingerprint only needs to be a function of the shape and the origin.
    const auto rel = [](std::int64_t v, std::int64_t o) {
        return static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(o);
    };
    h.write_u64(static_cast<std::uint64_t>(shape.kind));
    h.write_u8(shape.negative ? 1 : 0);
    for (const board::PrimitiveView& p : shape.primitives) {
        if (const auto* s = std::get_if<board::Stroke>(&p)) {
            h.write_u8(0);
            h.write_u64(rel(s->x1, ox));
            h.write_u64(rel(s->y1, oy));
            h.write_u64(rel(s->x2, ox));
            h.write_u64(rel(s->y2, oy));
            h.write_i64(s->half_width);
        } else {
            h.write_u8(1);
            for (board::ContourView c : std::get<board::PolygonView>(p).contours) {
                h.write_u64(c.size());
                for (const board::Point& pt : c) {
                    h.write_u64(rel(pt.x, ox));
                    h.write_u64(rel(pt.y, oy));
                }
            }
        }
    }
}

GeometryKey geometry_key(const FeatureGeometry& shape) {
    GeometryKey key;
    key.bounds = shape.bounds();
    SipHasher exact;
    hash_feature_geometry(shape, 0, 0, exact);
    key.exact_hash = exact.finish();
    SipHasher relative;
    hash_feature_geometry(shape, key.bounds.min_x, key.bounds.min_y, relative);
    key.shape_hash = relative.finish();
    return key;
}

double shape_area_mm2(const board::PrimitiveSpan& primitives) {
    double sum = -0.0;
    for (const board::PrimitiveView& p : primitives) {
        if (const auto* s = std::get_if<board::Stroke>(&p)) {
            const double w = double(s->half_width);
            const double len = std::hypot(board::diff_f(s->x2, s->x1), board::diff_f(s->y2, s->y1));
            sum += 2.0 * w * len + std::numbers::pi * w * w;
        } else {
            const board::ContourList& contours = std::get<board::PolygonView>(p).contours;
            BoundingBox box;
            for (board::ContourView c : contours)
                for (const board::Point& pt : c)
                    box.add_point(pt.x, pt.y);
            if (auto area = contours_area(contours, box)) sum += area->area;
        }
    }
    return sum / 1e12;
}

namespace {

std::uint64_t exact_hash_of(const FeatureGeometry& shape) {
    SipHasher h;
    hash_feature_geometry(shape, 0, 0, h);
    return h.finish();
}

// A shape left over after the exact pass.
struct Entry {
    std::uint64_t index = 0; // shape index in its layer
    std::uint64_t shape_hash = 0;
    BoundingBox bounds;
};

// Millions of these may exist for one layer pair: kept at 32 bytes.
struct Candidate {
    std::int64_t dx = 0, dy = 0;
    std::uint32_t removed = 0; // position in the unmatched before list
    std::uint32_t added = 0;   // position in the unmatched after list
    std::uint32_t count = 0;   // how many candidates share (dx, dy); filled by the statistics
    bool unique = false;
};
static_assert(sizeof(Candidate) == 32);

std::size_t mix_offset(std::int64_t dx, std::int64_t dy) {
    std::uint64_t h = static_cast<std::uint64_t>(dx) * 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(dy);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

std::int64_t larger_side(const BoundingBox& b) {
    return std::max(board::sat_sub(b.max_x, b.min_x), board::sat_sub(b.max_y, b.min_y));
}

// Intersection area over the area of the box covering both, in doubles.
double overlap_ratio(const BoundingBox& before, const BoundingBox& after) {
    const std::int64_t ix0 = std::max(before.min_x, after.min_x), ix1 = std::min(before.max_x, after.max_x);
    const std::int64_t iy0 = std::max(before.min_y, after.min_y), iy1 = std::min(before.max_y, after.max_y);
    const double iw = board::diff_f(ix1, ix0), ih = board::diff_f(iy1, iy0);
    const double inter = (iw > 0.0 && ih > 0.0) ? iw * ih : 0.0;
    BoundingBox both = before;
    board::union_box(both, after);
    const double area = board::diff_f(both.max_x, both.min_x) * board::diff_f(both.max_y, both.min_y);
    return inter / std::max(area, 1.0);
}

// The layout of a shape without its coordinates: kind, polarity, primitive types, contour sizes.
std::uint64_t structure_hash(const FeatureGeometry& shape) {
    SipHasher h;
    h.write_u64(static_cast<std::uint64_t>(shape.kind));
    h.write_u8(shape.negative ? 1 : 0);
    for (const board::PrimitiveView& p : shape.primitives) {
        if (std::holds_alternative<board::Stroke>(p)) {
            h.write_u8(0);
            continue;
        }
        const board::ContourList& contours = std::get<board::PolygonView>(p).contours;
        h.write_u8(1);
        h.write_u64(contours.size());
        for (board::ContourView c : contours)
            h.write_u64(c.size());
    }
    return h.finish();
}

// The largest difference between the coordinates and widths of two shapes of one structure; none when
// one reaches kSameTolerance.
std::optional<std::uint64_t> near_deviation(const FeatureGeometry& x, const FeatureGeometry& y) {
    if (x.kind != y.kind || x.negative != y.negative || x.primitives.size() != y.primitives.size())
        return std::nullopt;
    std::uint64_t worst = 0;
    bool near = true;
    const auto take = [&](std::int64_t a, std::int64_t b) {
        const std::uint64_t d = board::abs_diff(a, b);
        worst = std::max(worst, d);
        near = near && d < static_cast<std::uint64_t>(kSameTolerance);
    };
    for (auto ix = x.primitives.begin(), iy = y.primitives.begin(); ix != x.primitives.end() && near;
         ++ix, ++iy) {
        const board::PrimitiveView px = *ix, py = *iy;
        const auto* sx = std::get_if<board::Stroke>(&px);
        const auto* sy = std::get_if<board::Stroke>(&py);
        if ((sx == nullptr) != (sy == nullptr)) return std::nullopt;
        if (sx) {
            take(sx->x1, sy->x1), take(sx->y1, sy->y1), take(sx->x2, sy->x2), take(sx->y2, sy->y2);
            take(sx->half_width, sy->half_width);
            continue;
        }
        const board::ContourList& cx = std::get<board::PolygonView>(px).contours;
        const board::ContourList& cy = std::get<board::PolygonView>(py).contours;
        if (cx.size() != cy.size()) return std::nullopt;
        for (std::size_t c = 0; c < cx.size() && near; ++c) {
            const board::ContourView a = cx[c], b = cy[c];
            if (a.size() != b.size()) return std::nullopt;
            for (std::size_t i = 0; i < a.size() && near; ++i)
                take(a[i].x, b[i].x), take(a[i].y, b[i].y);
        }
    }
    if (!near) return std::nullopt;
    return worst;
}

// Takes out of both lists the shapes that differ from one of the other revision only by rounding: the
// same structure with every coordinate and width closer than kSameTolerance. Of several such partners
// the closest is taken (then the latest before shape, as the exact pass does). Candidates are found in
// cells of twice the tolerance around the corner of their bounds (a corner moves by less than a point
// plus a half-width), so the pass stays linear.
void drop_near_twins(const board::ShapeList& before, const board::ShapeList& after,
                     std::vector<Entry>& removed, std::vector<Entry>& added) {
    if (removed.empty() || added.empty()) return;
    constexpr std::int64_t kCell = 2 * kSameTolerance;
    struct CellKey {
        std::uint64_t structure;
        std::int64_t cx, cy;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        std::size_t operator()(const CellKey& k) const {
            return std::size_t(k.structure ^ (mix_offset(k.cx, k.cy) * 0x9e3779b97f4a7c15ull));
        }
    };
    std::unordered_map<CellKey, std::vector<std::uint64_t>, CellHash> cells; // removed positions
    cells.reserve(removed.size());
    for (std::uint64_t r = 0; r < removed.size(); ++r) {
        const BoundingBox& b = removed[r].bounds;
        cells[{structure_hash(before[removed[r].index]), board::floor_div(b.min_x, kCell),
               board::floor_div(b.min_y, kCell)}]
            .push_back(r);
    }
    std::vector<bool> removed_gone(removed.size(), false), added_gone(added.size(), false);
    bool any = false;
    for (std::uint64_t k = 0; k < added.size(); ++k) {
        const FeatureGeometry& shape = after[added[k].index];
        const std::uint64_t structure = structure_hash(shape);
        const BoundingBox& b = added[k].bounds;
        const std::int64_t cx = board::floor_div(b.min_x, kCell), cy = board::floor_div(b.min_y, kCell);
        std::optional<std::pair<std::uint64_t, std::uint64_t>> best; // (deviation, removed position)
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                auto it = cells.find({structure, board::sat_add(cx, dx), board::sat_add(cy, dy)});
                if (it == cells.end()) continue;
                for (std::uint64_t r : it->second) {
                    if (removed_gone[r]) continue;
                    const auto d = near_deviation(before[removed[r].index], shape);
                    if (d && (!best || *d < best->first || (*d == best->first && r > best->second)))
                        best = std::pair{*d, r};
                }
            }
        if (!best) continue;
        removed_gone[best->second] = added_gone[k] = true;
        any = true;
    }
    if (!any) return;
    const auto keep = [](std::vector<Entry>& list, const std::vector<bool>& gone) {
        std::size_t w = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!gone[i]) list[w++] = list[i];
        list.resize(w);
    };
    keep(removed, removed_gone);
    keep(added, added_gone);
}

// Appends changes of one layer pair, at most kFeatureChangeCap of each kind.
class ChangeSink {
public:
    explicit ChangeSink(CompareResult& result) : result_(result) {}
    // False (and the drop counted) when the kind is full; the caller then builds nothing.
    bool admit(ChangeKind kind) {
        const auto k = static_cast<std::size_t>(kind);
        if (counts_[k] >= kFeatureChangeCap) {
            ++result_.changes_dropped[k];
            return false;
        }
        ++counts_[k];
        return true;
    }
    void push(Change c) { result_.changes.push_back(std::move(c)); }

private:
    CompareResult& result_;
    std::array<std::uint64_t, kChangeKindCount> counts_{};
};

Change feature_change(ChangeKind kind, const std::string& layer_name) {
    Change c;
    c.kind = kind;
    c.subject = ChangeSubject::Feature;
    c.layer_name = layer_name;
    return c;
}

// [SECTION] The steps of match_features

// The shapes of a layer pair left without a twin at the same place (PlaneFills left out), by index.
struct Unmatched {
    std::vector<Entry> removed; // of the before layer
    std::vector<Entry> added;   // of the after layer
};

// Steps 1 to 3b: the exact pass, then the near twins.
Unmatched unmatched_shapes(const board::ShapeList& bs, const board::ShapeList& as) {
    // 1. Before keys; the exact hashes sorted so that each distinct hash owns one run of indexes in
    // shape order. A run's `left` entries from its start are still unmatched.
    // Shape hashes and bounds are only needed for what the exact pass leaves over, so they are
    // computed then.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_hash; // (exact_hash, before index)
    by_hash.reserve(bs.size());
    for (std::uint64_t i = 0; i < bs.size(); ++i)
        if (bs[i].kind != FeatureKind::PlaneFill) by_hash.emplace_back(exact_hash_of(bs[i]), i);
    std::sort(by_hash.begin(), by_hash.end());
    struct Run {
        std::uint64_t begin = 0;
        std::uint64_t left = 0;
    };
    std::vector<Run> runs;
    std::unordered_map<std::uint64_t, std::uint64_t> run_of; // exact_hash -> run
    run_of.reserve(by_hash.size());
    for (std::uint64_t i = 0; i < by_hash.size(); ++i) {
        if (i == 0 || by_hash[i].first != by_hash[i - 1].first) {
            run_of.emplace(by_hash[i].first, runs.size());
            runs.push_back({i, 0});
        }
        ++runs.back().left;
    }

    // 2. Exact pass: the last still-unmatched before shape of the same exact hash is the twin.
    std::vector<Entry> added_list;
    for (std::uint64_t i = 0; i < as.size(); ++i) {
        if (as[i].kind == FeatureKind::PlaneFill) continue;
        auto it = run_of.find(exact_hash_of(as[i]));
        if (it != run_of.end() && runs[it->second].left > 0) {
            --runs[it->second].left;
            continue;
        }
        const GeometryKey key = geometry_key(as[i]);
        added_list.push_back({i, key.shape_hash, key.bounds});
    }

    // 3. Unmatched before shapes, by index.
    std::vector<Entry> removed_list;
    for (const Run& r : runs)
        for (std::uint64_t k = r.begin; k < r.begin + r.left; ++k) {
            const std::uint64_t i = by_hash[k].second;
            const GeometryKey key = geometry_key(bs[i]);
            removed_list.push_back({i, key.shape_hash, key.bounds});
        }
    std::sort(removed_list.begin(), removed_list.end(),
              [](const Entry& x, const Entry& y) { return x.index < y.index; });

    // 3b. Shapes that differ only by the exporters' rounding are unchanged too.
    drop_near_twins(bs, as, removed_list, added_list);
    return {std::move(removed_list), std::move(added_list)};
}

// Steps 4 and 5: the move candidates, pairs of a removed and an added shape of one shape hash (all
// pairs of a unique one, else those within kMoveWindow), at most kMoveCandidateCap.
std::vector<Candidate> move_candidates(const std::vector<Entry>& removed_list,
                                       const std::vector<Entry>& added_list) {
    // 4. Groups by shape hash, visited in ascending hash.
    const auto by_shape = [](const std::vector<Entry>& list) {
        std::vector<std::uint64_t> pos(list.size());
        for (std::uint64_t i = 0; i < pos.size(); ++i)
            pos[i] = i;
        std::sort(pos.begin(), pos.end(), [&](std::uint64_t x, std::uint64_t y) {
            if (list[x].shape_hash != list[y].shape_hash) return list[x].shape_hash < list[y].shape_hash;
            return x < y;
        });
        return pos;
    };
    const std::vector<std::uint64_t> rpos = by_shape(removed_list), apos = by_shape(added_list);

    // 5. Move candidates.
    std::vector<Candidate> candidates;
    const auto offset_of = [&](std::uint64_t r, std::uint64_t ad) {
        Candidate c;
        c.dx = board::sat_sub(added_list[ad].bounds.min_x, removed_list[r].bounds.min_x);
        c.dy = board::sat_sub(added_list[ad].bounds.min_y, removed_list[r].bounds.min_y);
        c.removed = static_cast<std::uint32_t>(r);
        c.added = static_cast<std::uint32_t>(ad);
        return c;
    };
    // Candidates hold 32-bit positions; lists beyond that (never seen in practice) get no moves.
    bool full = removed_list.size() > 0xFFFFFFFFu || added_list.size() > 0xFFFFFFFFu;
    std::vector<std::uint64_t> group_removed;
    for (std::size_t ri = 0, ai = 0; ri < rpos.size() && ai < apos.size() && !full;) {
        const std::uint64_t hr = removed_list[rpos[ri]].shape_hash, ha = added_list[apos[ai]].shape_hash;
        if (hr < ha) {
            ++ri;
            continue;
        }
        if (ha < hr) {
            ++ai;
            continue;
        }
        std::size_t re = ri, ae = ai;
        while (re < rpos.size() && removed_list[rpos[re]].shape_hash == hr)
            ++re;
        while (ae < apos.size() && added_list[apos[ae]].shape_hash == ha)
            ++ae;
        if (re - ri == 1 && ae - ai == 1) {
            if (candidates.size() >= kMoveCandidateCap) {
                full = true;
                break;
            }
            Candidate c = offset_of(rpos[ri], apos[ai]);
            c.unique = true;
            candidates.push_back(c);
        } else {
            group_removed.assign(rpos.begin() + std::ptrdiff_t(ri), rpos.begin() + std::ptrdiff_t(re));
            std::sort(group_removed.begin(), group_removed.end(), [&](std::uint64_t x, std::uint64_t y) {
                const BoundingBox &bx = removed_list[x].bounds, &by = removed_list[y].bounds;
                if (bx.min_x != by.min_x) return bx.min_x < by.min_x;
                if (bx.min_y != by.min_y) return bx.min_y < by.min_y;
                return x < y;
            });
            for (std::size_t k = ai; k < ae && !full; ++k) {
                const BoundingBox& ab = added_list[apos[k]].bounds;
                const std::int64_t lo = board::sat_sub(ab.min_x, kMoveWindow);
                const std::int64_t hi = board::sat_add(ab.min_x, kMoveWindow);
                auto it = std::lower_bound(
                    group_removed.begin(), group_removed.end(), lo,
                    [&](std::uint64_t r, std::int64_t v) { return removed_list[r].bounds.min_x < v; });
                for (; it != group_removed.end() && removed_list[*it].bounds.min_x <= hi; ++it) {
                    if (board::abs_diff(ab.min_y, removed_list[*it].bounds.min_y) >
                        static_cast<std::uint64_t>(kMoveWindow))
                        continue;
                    if (candidates.size() >= kMoveCandidateCap) {
                        full = true;
                        break;
                    }
                    candidates.push_back(offset_of(*it, apos[k]));
                }
            }
        }
        ri = re;
        ai = ae;
    }
    return candidates;
}

// Steps 6 to 8: the candidates whose offset is accepted, popular offsets first, then the shortest
// moves.
std::vector<Candidate> accepted_moves(std::vector<Candidate> candidates, const std::vector<Entry>& added_list,
                                      const MovedOffsets& moved_offsets) {
    // 6 and 7. Offset statistics, then acceptance. Offsets are gathered in an open-addressing table
    // (millions of candidates are common on via fields); each candidate keeps its offset's slot.
    struct Stat {
        std::int64_t dx, dy;
        std::uint32_t count;
        BoundingBox added_box; // union of the candidates' after bounds
    };
    std::vector<Stat> stats;
    std::vector<std::uint32_t> stat_of(candidates.size());
    {
        struct Slot {
            std::int64_t dx, dy;
            std::uint32_t stat; // stat index + 1; 0 is free
        };
        // Grown with the distinct offsets rather than sized by the candidates: a table with few offsets
        // stays small and in cache.
        std::size_t cap = 1024;
        std::vector<Slot> table(cap, Slot{0, 0, 0});
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const Candidate& c = candidates[k];
            std::size_t slot = mix_offset(c.dx, c.dy) & (cap - 1);
            while (table[slot].stat != 0 && (table[slot].dx != c.dx || table[slot].dy != c.dy))
                slot = (slot + 1) & (cap - 1);
            if (table[slot].stat == 0) {
                stats.push_back({c.dx, c.dy, 0, BoundingBox{}});
                table[slot] = {c.dx, c.dy, static_cast<std::uint32_t>(stats.size())};
                if (stats.size() * 2 > cap) {
                    cap <<= 1;
                    table.assign(cap, Slot{0, 0, 0});
                    for (std::uint32_t i = 0; i < stats.size(); ++i) {
                        std::size_t s2 = mix_offset(stats[i].dx, stats[i].dy) & (cap - 1);
                        while (table[s2].stat != 0)
                            s2 = (s2 + 1) & (cap - 1);
                        table[s2] = {stats[i].dx, stats[i].dy, i + 1};
                        if (stats[i].dx == c.dx && stats[i].dy == c.dy) slot = s2;
                    }
                }
            }
            Stat& st = stats[table[slot].stat - 1];
            ++st.count;
            const BoundingBox& ab = added_list[c.added].bounds;
            if (!ab.is_empty()) board::union_box(st.added_box, ab);
            stat_of[k] = table[slot].stat - 1;
        }
    }
    std::vector<Candidate> accepted;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        Candidate c = candidates[k];
        const Stat& st = stats[stat_of[k]];
        c.count = st.count;
        const std::int64_t reach = std::max(board::sat_abs(c.dx), board::sat_abs(c.dy));
        if (moved_offsets.count({c.dx, c.dy}) != 0 || (st.count > 1 && larger_side(st.added_box) >= reach) ||
            (c.unique && board::sat_mul(10, larger_side(added_list[c.added].bounds)) >= reach))
            accepted.push_back(c);
    }
    std::vector<Candidate>().swap(candidates);
    std::vector<std::uint32_t>().swap(stat_of);

    // 8. Popular offsets first, then the shortest moves.
    std::stable_sort(accepted.begin(), accepted.end(), [](const Candidate& x, const Candidate& y) {
        if (x.count != y.count) return x.count > y.count;
        const board::Int128 dx2 = board::mul_wide(x.dx, x.dx) + board::mul_wide(x.dy, x.dy);
        const board::Int128 dy2 = board::mul_wide(y.dx, y.dx) + board::mul_wide(y.dy, y.dy);
        if (dx2 != dy2) return dx2 < dy2;
        if (x.removed != y.removed) return x.removed < y.removed;
        return x.added < y.added;
    });
    return accepted;
}

constexpr std::uint64_t kNone = ~std::uint64_t(0);

// Which removed shape each added one moved from (kNone: none), and which removed shapes moved.
struct Moves {
    std::vector<std::uint64_t> move_of_added;
    std::vector<bool> removed_taken;
};

Moves assign_moves(const std::vector<Candidate>& accepted, std::size_t removed, std::size_t added) {
    // 9. Greedy assignment.
    Moves m{std::vector<std::uint64_t>(added, kNone), std::vector<bool>(removed, false)};
    std::vector<std::uint64_t>& move_of_added = m.move_of_added;
    std::vector<bool>& removed_taken = m.removed_taken;
    for (const Candidate& c : accepted) {
        if (removed_taken[c.removed] || move_of_added[c.added] != kNone) continue;
        removed_taken[c.removed] = true;
        move_of_added[c.added] = c.removed;
    }
    return m;
}

// The layer pair whose changes are written.
struct ComparedLayers {
    const board::BoardLayer& lb;
    std::uint64_t b;
    const board::BoardLayer& la;
    std::uint64_t a;
};

// Step 10.
void push_moved(const ComparedLayers& pair, const Unmatched& u, const Moves& m, ChangeSink& sink) {
    const auto& [lb, b, la, a] = pair;
    const auto& as = la.shapes;
    const std::vector<Entry>& added_list = u.added;
    const std::vector<Entry>& removed_list = u.removed;
    const std::vector<std::uint64_t>& move_of_added = m.move_of_added;
    // 10. Moved.
    for (std::uint64_t k = 0; k < added_list.size(); ++k) {
        if (move_of_added[k] == kNone) continue;
        if (!sink.admit(ChangeKind::Moved)) continue;
        const Entry& ae = added_list[k];
        const Entry& re = removed_list[move_of_added[k]];
        const std::int64_t dx = board::sat_sub(ae.bounds.min_x, re.bounds.min_x);
        const std::int64_t dy = board::sat_sub(ae.bounds.min_y, re.bounds.min_y);
        Change c = feature_change(ChangeKind::Moved, la.name);
        c.before_bounds = re.bounds;
        c.after_bounds = ae.bounds;
        c.title = format_mm(static_cast<std::uint8_t>(as[ae.index].kind), ae.bounds);
        c.detail = fmt::format("moved by ({:.3f}, {:.3f}) mm", double(dx) / 1e6, double(dy) / 1e6);
        c.before_items = {{b, re.index}};
        c.after_items = {{a, ae.index}};
        c.area_mm2 = shape_area_mm2(as[ae.index].primitives);
        sink.push(std::move(c));
    }
}

// What neither moved: positions in the unmatched lists, and which of them a step has taken.
struct Rest {
    std::vector<std::uint64_t> removed, added;
    std::vector<bool> removed_taken, added_taken;
};

Rest leftovers(const Moves& m) {
    Rest rest;
    for (std::uint64_t k = 0; k < m.removed_taken.size(); ++k)
        if (!m.removed_taken[k]) rest.removed.push_back(k);
    for (std::uint64_t k = 0; k < m.move_of_added.size(); ++k)
        if (m.move_of_added[k] == kNone) rest.added.push_back(k);
    rest.removed_taken.assign(rest.removed.size(), false);
    rest.added_taken.assign(rest.added.size(), false);
    return rest;
}

// Step 11: reshaped surfaces among what is left.
void push_reshaped(const ComparedLayers& pair, const Unmatched& u, Rest& rest, ChangeSink& sink) {
    const auto& [lb, b, la, a] = pair;
    const auto& bs = lb.shapes;
    const auto& as = la.shapes;
    const std::vector<Entry>& added_list = u.added;
    const std::vector<Entry>& removed_list = u.removed;
    const std::vector<std::uint64_t>& rest_removed = rest.removed;
    const std::vector<std::uint64_t>& rest_added = rest.added;
    std::vector<bool>& rest_removed_taken = rest.removed_taken;
    std::vector<bool>& rest_added_taken = rest.added_taken;
    std::vector<std::uint64_t> surfaces_by_polarity[2]; // positions in rest_added, by negative flag
    for (std::uint64_t j = 0; j < rest_added.size(); ++j) {
        const FeatureGeometry& g = as[added_list[rest_added[j]].index];
        if (g.kind == FeatureKind::Surface) surfaces_by_polarity[g.negative ? 1 : 0].push_back(j);
    }
    struct Pair {
        double ratio;
        std::uint64_t r, s; // positions in rest_removed and rest_added
    };
    std::vector<Pair> pairs;
    std::uint64_t budget = kSurfacePairTestCap;
    for (std::uint64_t i = 0; i < rest_removed.size() && budget > 0; ++i) {
        const Entry& re = removed_list[rest_removed[i]];
        const FeatureGeometry& g = bs[re.index];
        if (g.kind != FeatureKind::Surface) continue;
        for (std::uint64_t j : surfaces_by_polarity[g.negative ? 1 : 0]) {
            if (budget == 0) break;
            --budget;
            const double ratio = overlap_ratio(re.bounds, added_list[rest_added[j]].bounds);
            if (ratio >= kReshapeOverlapMin) pairs.push_back({ratio, i, j});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        if (board::total_compare(x.ratio, y.ratio) != 0) return board::total_less(y.ratio, x.ratio);
        if (x.r != y.r) return x.r < y.r;
        return x.s < y.s;
    });
    for (const Pair& p : pairs) {
        if (rest_removed_taken[p.r] || rest_added_taken[p.s]) continue;
        const Entry& re = removed_list[rest_removed[p.r]];
        const Entry& ae = added_list[rest_added[p.s]];
        auto before_contours = surface_contours(bs[re.index]);
        auto after_contours = surface_contours(as[ae.index]);
        if (!before_contours || !after_contours) continue;
        rest_removed_taken[p.r] = true;
        rest_added_taken[p.s] = true;
        const std::vector<board::Contour> diff = contour_difference(*before_contours, *after_contours);
        BoundingBox box;
        for (const board::Contour& c : diff)
            for (const board::Point& pt : c)
                box.add_point(pt.x, pt.y);
        const std::optional<ContourArea> area = contours_area(diff, box);
        if (area && !(area->area > 0.0)) continue; // same outlines, listed differently
        if (!sink.admit(ChangeKind::Changed)) continue;
        Change c = feature_change(ChangeKind::Changed, la.name);
        const BoundingBox where = area ? area->covered : box;
        c.before_bounds = where;
        c.after_bounds = where;
        c.title = format_mm(static_cast<std::uint8_t>(as[ae.index].kind), ae.bounds);
        c.detail = "shape changed";
        c.before_items = {{b, re.index}};
        c.after_items = {{a, ae.index}};
        c.area_mm2 = area ? area->area / 1e12 : 0.0;
        sink.push(std::move(c));
    }
}

// A change of one shape alone: Added (of the after layer) or Removed (of the before layer).
void push_alone(ChangeKind kind, const board::BoardLayer& layer, std::uint64_t index, const Entry& e,
                ChangeSink& sink) {
    Change c = feature_change(kind, layer.name);
    const bool added = kind == ChangeKind::Added;
    (added ? c.after_bounds : c.before_bounds) = e.bounds;
    c.title = format_mm(static_cast<std::uint8_t>(layer.shapes[e.index].kind), e.bounds);
    (added ? c.after_items : c.before_items) = {{index, e.index}};
    c.area_mm2 = shape_area_mm2(layer.shapes[e.index].primitives);
    sink.push(std::move(c));
}

// Step 12: added, then removed.
void push_added_removed(const ComparedLayers& pair, const Unmatched& u, const Rest& rest, ChangeSink& sink) {
    for (std::uint64_t j = 0; j < rest.added.size(); ++j)
        if (!rest.added_taken[j] && sink.admit(ChangeKind::Added))
            push_alone(ChangeKind::Added, pair.la, pair.a, u.added[rest.added[j]], sink);
    for (std::uint64_t i = 0; i < rest.removed.size(); ++i)
        if (!rest.removed_taken[i] && sink.admit(ChangeKind::Removed))
            push_alone(ChangeKind::Removed, pair.lb, pair.b, u.removed[rest.removed[i]], sink);
}

} // namespace

void match_features(std::span<const board::BoardLayer> before, std::uint64_t b,
                    std::span<const board::BoardLayer> after, std::uint64_t a,
                    const MovedOffsets& moved_offsets, CompareResult& result) {
    if (b >= before.size() || a >= after.size()) return;
    const ComparedLayers pair{before[b], b, after[a], a};
    const Unmatched u = unmatched_shapes(pair.lb.shapes, pair.la.shapes);
    if (u.removed.empty() && u.added.empty()) return;
    const Moves m = assign_moves(accepted_moves(move_candidates(u.removed, u.added), u.added, moved_offsets),
                                 u.removed.size(), u.added.size());
    ChangeSink sink(result);
    push_moved(pair, u, m, sink);
    Rest rest = leftovers(m);
    push_reshaped(pair, u, rest, sink);
    push_added_removed(pair, u, rest, sink);
}

} // namespace tarvek::design
