/*
 * Compares a before and an after design into one sorted CompareResult. compare_designs matches
 * layers by name, or by role through pair_renamed_layers, and reports before layers left unmatched
 * as removed. It runs match_features for each layer pair on a worker pool, biggest pair first, and
 * joins the results in after-layer order. It then appends component, net and plane-copper changes,
 * and stable-sorts everything by subject, kind and layer name. The pure translations found by
 * component_moved_offsets are passed to every match_features call, and Design::board_area supplies
 * the area base for percentages.
 */
#include "design/compare/compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "board/numeric.h"
#include "design/compare/texts.h"
#include "design/highlight.h"
#include "design/planes.h"
#include "odb/read/parallel.h"

namespace tarvek::design {

using board::BoundingBox;
using board::FeatureKind;

// Coordinates are divided by 1e6 to get mm elsewhere in this file, so an area in square coordinate
// units is divided by 1e12 to get mm².
double Design::board_area() const {
    BoundingBox box;
    for (const board::Contour& c : board.profile)
        for (const board::Point& p : c)
            box.add_point(p.x, p.y);
    // The area enclosed by the profile contours is used when it is positive. A missing or
    // zero-area profile falls back to the rectangle of the design's extent.
    if (auto area = contours_area(board.profile, box); area && area->area / 1e12 > 0.0)
        return area->area / 1e12;
    const BoundingBox e = extent();
    // An extent with no points has max below min and gives 0, so board_area_mm2 is 0 when both
    // designs are empty.
    if (e.max_x < e.min_x || e.max_y < e.min_y) return 0.0;
    // sat_sub keeps the width and height from overflowing on extreme coordinates.
    return double(board::sat_sub(e.max_y, e.min_y)) * double(board::sat_sub(e.max_x, e.min_x)) / 1e12;
}

namespace {

using ComponentMap = std::map<std::string_view, const PlacedComponent*>;

// Designator -> the last component of that designator in the design's order.
ComponentMap designator_map(const Design& d) {
    // Keys are views into d's designators, so the map is only usable while d lives unchanged. A
    // later duplicate designator overwrites the earlier one.
    ComponentMap m;
    for (const PlacedComponent& c : d.components)
        m[c.designator] = &c;
    return m;
}

bool rotation_differs(const PlacedComponent& a, const PlacedComponent& b) {
    // Rotations within 1e-6 degrees of each other count as equal, so a value rounded differently
    // on rewrite is not reported as rotated.
    return std::fabs(a.rotation - b.rotation) > 1e-6;
}

// A placement that differs by less than kSameTolerance in x and in y is the same: revisions written
// again round their coordinates differently.
bool position_differs(const PlacedComponent& a, const PlacedComponent& b) {
    const auto apart = [](std::int64_t p, std::int64_t q) {
        // abs_diff returns an unsigned distance, so coordinates at opposite extremes cannot
        // overflow the subtraction.
        return board::abs_diff(p, q) >= static_cast<std::uint64_t>(kSameTolerance);
    };
    return apart(a.x, b.x) || apart(a.y, b.y);
}

double bounds_area_mm2(const BoundingBox& b) {
    const double w = board::diff_f(b.max_x, b.min_x), h = board::diff_f(b.max_y, b.min_y);
    // An inverted box would give a negative width or height, and two negatives would make a false
    // positive product; such a box gives 0 instead.
    return (w >= 0.0 && h >= 0.0) ? w * h / 1e12 : 0.0;
}

std::optional<BoundingBox> present(const BoundingBox& b) {
    // An empty box becomes nullopt, so a change carries no bounds rather than degenerate ones.
    if (b.is_empty()) return std::nullopt;
    return b;
}

// ---- layers --------------------------------------------------------------------------------------

Change layer_change(ChangeKind kind, const board::BoardLayer& l, std::uint64_t index) {
    // The detail counts every shape, but at most kLayerItemCap items are listed, so the highlight
    // of a very large layer shows only its first shapes.
    Change c;
    c.kind = kind;
    c.subject = ChangeSubject::Layer;
    c.layer_name = l.name;
    c.title = l.name;
    c.detail = fmt::format("{} {}", l.shapes.size(), count_noun(l.shapes.size(), "feature", "features"));
    std::vector<ShapeAt> items;
    const std::uint64_t n = std::min<std::uint64_t>(l.shapes.size(), kLayerItemCap);
    items.reserve(n);
    for (std::uint64_t s = 0; s < n; ++s)
        items.push_back({index, s});
    // The index refers to the before board's layers for a removed layer and to the after board's
    // layers otherwise; items and bounds go to the side that index belongs to.
    if (kind == ChangeKind::Removed) {
        c.before_bounds = present(l.bounds);
        c.before_items = std::move(items);
    } else {
        c.after_bounds = present(l.bounds);
        c.after_items = std::move(items);
    }
    return c;
}

// A layer compared under another name; copper was paired by its place in the stack as well.
Change layer_renamed(const board::BoardLayer& before, const board::BoardLayer& after, bool copper) {
    // The change carries bounds but no items, so its highlight draws nothing; any feature changes
    // of the pair follow it as separate entries.
    Change c;
    c.kind = ChangeKind::Changed;
    c.subject = ChangeSubject::Layer;
    c.layer_name = after.name;
    c.title = fmt::format("{} renamed {}", before.name, after.name);
    c.detail = copper ? "same type, side and place in the copper stack" : "same type and side";
    c.before_bounds = present(before.bounds);
    c.after_bounds = present(after.bounds);
    return c;
}

std::optional<std::uint64_t> first_layer_named(const std::vector<board::BoardLayer>& layers,
                                               std::string_view name) {
    // The match ignores case and the first matching index wins, so with duplicate names the later
    // layers are never found by name.
    for (std::uint64_t i = 0; i < layers.size(); ++i)
        if (eq_ignore_case(layers[i].name, name)) return i;
    return std::nullopt;
}

// ---- renamed layers ------------------------------------------------------------------------------

// What a layer is for, apart from its name: context, type, polarity and side; for a drill layer also
// the copper it reaches, as copper layers left out above and below it.
struct LayerRole {
    odb::LayerContext context;
    odb::LayerKind kind;
    bool negative = false;
    LayerSide side = LayerSide::None;
    std::uint64_t above = 0, below = 0;
    bool operator==(const LayerRole&) const = default;
};

// Whether a layer whose name matches nothing may be paired by its role: copper, and the kinds that
// belong to one side of the board. Documentation and unknown kinds are known by their name alone.
bool pairs_by_role(const board::BoardLayer& l) {
    using K = odb::LayerKind;
    switch (l.kind.type) {
    case K::Document:
    case K::Dielectric:
    case K::Other:
        return false;
    default:
        return true;
    }
}

// For each drill span, counts the board-copper rows strictly above its first row and strictly
// below its last row. Drills reaching the same copper therefore compare equal even if row numbers
// shift. For example, copper rows 1, 3, 5, 7 and a span from row 3 to row 5 give above 1 and below
// 1.
std::vector<LayerRole> layer_roles(const Design& d) {
    const auto& layers = d.board.layers;
    const std::vector<LayerStyle> styles = default_layer_styles(layers);
    std::vector<LayerRole> roles(layers.size());
    std::vector<std::uint32_t> copper_rows;
    for (const board::BoardLayer& l : layers)
        if (is_board_copper(l)) copper_rows.push_back(l.row);
    for (const DrillSpan& span : drill_spans(d.design, layers)) {
        // Spans naming a layer index beyond this board are ignored rather than written out of
        // range.
        if (span.layer >= roles.size()) continue;
        for (std::uint32_t row : copper_rows) {
            roles[span.layer].above += row < span.first_row ? 1 : 0;
            roles[span.layer].below += row > span.last_row ? 1 : 0;
        }
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        roles[i].context = layers[i].context;
        roles[i].kind = layers[i].kind;
        // The matrix's polarity; a layer the matrix does not name keeps what the board made of it.
        roles[i].negative = layers[i].negative;
        for (const odb::MatrixLayer& m : d.design.matrix.layers)
            if (eq_ignore_case(m.name, layers[i].name)) {
                roles[i].negative = m.negative;
                break;
            }
        // The side comes from the default layer styles, which are computed in the same order as
        // layers, so styles[i] belongs to layers[i].
        roles[i].side = styles[i].side;
    }
    return roles;
}

} // namespace

std::vector<LayerPair> pair_renamed_layers(const Design& before, const Design& after) {
    const auto& bl = before.board.layers;
    const auto& al = after.board.layers;
    // A layer takes part only when no layer of the other side has its name.
    std::vector<bool> free_b(bl.size()), free_a(al.size());
    // A layer is free when the other design has no layer of the same name, ignoring case. Only
    // free layers can be paired by role.
    for (std::size_t i = 0; i < bl.size(); ++i)
        free_b[i] = !first_layer_named(al, bl[i].name);
    for (std::size_t j = 0; j < al.size(); ++j)
        free_a[j] = !first_layer_named(bl, al[j].name);
    const auto any = [](const std::vector<bool>& v) {
        return std::find(v.begin(), v.end(), true) != v.end();
    };
    // Pairing needs at least one free layer on each side; otherwise the role computation is
    // skipped entirely.
    if (!any(free_b) || !any(free_a)) return {};
    const std::vector<LayerRole> rb = layer_roles(before), ra = layer_roles(after);
    std::vector<std::optional<std::uint64_t>> partner(al.size()); // after index -> before index
    const auto pair = [&](std::uint64_t i, std::uint64_t j) {
        partner[j] = i;
        free_b[i] = free_a[j] = false;
    };

    // Board copper: walked from the top and from the bottom of both stacks at once, one depth at a
    // time. A step over two layers that kept their names goes on; a step over two free layers of the
    // same role pairs them; anything else ends that walk. When the two walks reach for the same layer
    // at one depth, which one is its partner is ambiguous, and both walks end there.
    std::vector<std::uint64_t> cb, ca;
    for (std::uint64_t i = 0; i < bl.size(); ++i)
        if (is_board_copper(bl[i])) cb.push_back(i);
    for (std::uint64_t j = 0; j < al.size(); ++j)
        if (is_board_copper(al[j])) ca.push_back(j);
    enum class Step { End, Over, Pair };
    // Over means both layers kept a common name. Pair means both are free with equal roles. End
    // covers a named layer facing a free one, names that differ, or roles that differ.
    const auto step = [&](std::size_t p, std::size_t q) {
        const std::uint64_t i = cb[p], j = ca[q];
        if (!free_b[i] && !free_a[j]) return eq_ignore_case(bl[i].name, al[j].name) ? Step::Over : Step::End;
        return free_b[i] && free_a[j] && rb[i] == ra[j] ? Step::Pair : Step::End;
    };
    // The top walk stands on positions (tb, ta), the bottom walk on (eb - 1, ea - 1).
    std::size_t tb = 0, ta = 0, eb = cb.size(), ea = ca.size();
    bool top = true, bottom = true;
    // The walks stop when both have ended or when either stack's remaining copper range is used
    // up.
    while ((top || bottom) && tb < eb && ta < ea) {
        const Step t = top ? step(tb, ta) : Step::End;
        const Step b = bottom ? step(eb - 1, ea - 1) : Step::End;
        const bool meet = tb == eb - 1 && ta == ea - 1; // both walks stand on the same two layers
        // When both walks would pair while one stack has a single position left between them, both
        // would claim the same layer with different partners. That is ambiguous, so pairing stops.
        // For example, with one before position left and two after positions, top and bottom would
        // give that before layer two partners.
        if (t == Step::Pair && b == Step::Pair && !meet && (tb == eb - 1 || ta == ea - 1)) break;
        top = t != Step::End;
        // At the meeting point the top walk already handles the shared pair, so the bottom walk
        // stops rather than pairing it twice.
        bottom = b != Step::End && !meet;
        if (t == Step::Pair) pair(cb[tb], ca[ta]);
        if (b == Step::Pair && !meet) pair(cb[eb - 1], ca[ea - 1]);
        // Comma operators advance both stacks together, keeping the two walks aligned by depth.
        if (top) ++tb, ++ta;
        if (bottom) --eb, --ea;
    }

    // Masks, paste, silkscreen, drills and the like: paired when the role is that of exactly one free
    // layer on each side.
    const auto by_role = [&](const board::BoardLayer& l) { return !is_board_copper(l) && pairs_by_role(l); };
    // For each free after layer that pairs by role, count the free role-pairing layers of that
    // role on both sides. Only a one-to-one count pairs them; for example, two free after layers
    // of the same silkscreen role give n_a 2, and neither is paired.
    for (std::uint64_t j = 0; j < al.size(); ++j) {
        if (!free_a[j] || !by_role(al[j])) continue;
        std::optional<std::uint64_t> only;
        std::size_t n_b = 0, n_a = 0;
        for (std::uint64_t i = 0; i < bl.size(); ++i)
            if (free_b[i] && by_role(bl[i]) && rb[i] == ra[j]) ++n_b, only = i;
        for (std::uint64_t k = 0; k < al.size(); ++k)
            if (free_a[k] && by_role(al[k]) && ra[k] == ra[j]) ++n_a;
        if (n_b == 1 && n_a == 1) partner[j] = *only;
    }

    // The pairs come out in after-layer order, as the partner vector is indexed by after layer.
    std::vector<LayerPair> out;
    for (std::uint64_t j = 0; j < al.size(); ++j)
        if (partner[j]) out.push_back({*partner[j], j});
    return out;
}

namespace {

// ---- components ----------------------------------------------------------------------------------

std::string_view value_of(const PlacedComponent& c) {
    // The property name is matched ignoring case. A component without a value property gives an
    // empty view, so two components both lacking one compare equal.
    for (const auto& [name, value] : c.properties)
        if (eq_ignore_case(name, "value")) return value;
    return {};
}

Change component_added_or_removed(ChangeKind kind, const PlacedComponent& c) {
    Change ch;
    ch.kind = kind;
    ch.subject = ChangeSubject::Component;
    ch.title = c.designator;
    // The detail names part, package and placement of the one side that has the component.
    ch.detail = fmt::format("{} {} at {}", c.part, c.package, format_point(c.x, c.y));
    (kind == ChangeKind::Removed ? ch.before_bounds : ch.after_bounds) = c.bounds;
    ch.area_mm2 = bounds_area_mm2(c.bounds);
    return ch;
}

// Every before component is checked, including duplicates of a designator; each is compared with
// the last after component of its designator. Added components are found afterwards, from the
// before map's designators.
void compare_components(const Design& before, const Design& after, CompareResult& result) {
    const ComponentMap after_map = designator_map(after);
    const ComponentMap before_map = designator_map(before);
    const auto side = [](const PlacedComponent& c) { return c.bottom ? "bottom" : "top"; };
    for (const PlacedComponent& b : before.components) {
        auto it = after_map.find(b.designator);
        if (it == after_map.end()) {
            result.changes.push_back(component_added_or_removed(ChangeKind::Removed, b));
            continue;
        }
        const PlacedComponent& a = *it->second;
        std::vector<std::string> lines;
        // Several differences are joined into one detail line separated by "; ", for example
        // "moved … → …; rotated 0° → 90°".
        if (position_differs(b, a))
            lines.push_back(
                fmt::format("moved {} \u2192 {}", format_point(b.x, b.y), format_point(a.x, a.y)));
        if (rotation_differs(b, a))
            lines.push_back(fmt::format("rotated {}\u00b0 \u2192 {}\u00b0", number_text(b.rotation),
                                        number_text(a.rotation)));
        if (b.bottom != a.bottom) lines.push_back(fmt::format("side {} \u2192 {}", side(b), side(a)));
        const bool part = b.part != a.part, package = b.package != a.package;
        const std::string_view vb = value_of(b), va = value_of(a);
        if (part) lines.push_back(fmt::format("part {} \u2192 {}", b.part, a.part));
        if (package) lines.push_back(fmt::format("package {} \u2192 {}", b.package, a.package));
        if (vb != va) lines.push_back(fmt::format("value {} \u2192 {}", vb, va));
        if (lines.empty()) continue;
        Change ch;
        // Part, package or value differences make it Changed. Position, rotation or side alone
        // make it Moved; for example, a resistor only rotated 90° is Moved.
        ch.kind = (part || package || vb != va) ? ChangeKind::Changed : ChangeKind::Moved;
        ch.subject = ChangeSubject::Component;
        ch.title = b.designator;
        ch.detail = fmt::format("{}", fmt::join(lines, "; "));
        ch.before_bounds = b.bounds;
        ch.after_bounds = a.bounds;
        // The area is the larger of the two footprints, so a move between sizes reports the bigger
        // one.
        ch.area_mm2 = std::max(bounds_area_mm2(b.bounds), bounds_area_mm2(a.bounds));
        result.changes.push_back(std::move(ch));
    }
    for (const PlacedComponent& a : after.components)
        if (!before_map.count(a.designator))
            result.changes.push_back(component_added_or_removed(ChangeKind::Added, a));
}

// ---- nets ----------------------------------------------------------------------------------------

BoundingBox pin_box(const board::Point& p) {
    // A half-size of 500000 units gives a 1 mm square around each pin for bounds.
    constexpr std::int64_t kHalf = 500'000;
    return {board::sat_sub(p.x, kHalf), board::sat_sub(p.y, kHalf), board::sat_add(p.x, kHalf),
            board::sat_add(p.y, kHalf)};
}

template <typename Pins>
Change net_added_or_removed(ChangeKind kind, const std::string& name, const Pins& pins) {
    Change ch;
    ch.kind = kind;
    ch.subject = ChangeSubject::Net;
    ch.title = name;
    std::vector<std::string> texts;
    BoundingBox box;
    for (const auto& [text, pos] : pins) {
        texts.push_back(text);
        board::union_box(box, pin_box(pos));
    }
    ch.detail = "pins " + join_names(texts);
    (kind == ChangeKind::Removed ? ch.before_bounds : ch.after_bounds) = present(box);
    return ch;
}

void compare_nets(const Design& before, const Design& after, CompareResult& result) {
    // Each side's pin map is built once and reused for every net.
    const auto bp = before.pins_by_net();
    const auto ap = after.pins_by_net();
    for (const auto& [name, pins] : bp) {
        auto it = ap.find(name);
        if (it == ap.end()) {
            result.changes.push_back(net_added_or_removed(ChangeKind::Removed, name, pins));
            continue;
        }
        std::vector<std::string> removed, added;
        BoundingBox removed_box, added_box;
        // Pins are compared by text alone, so a pin that keeps its text but moves position is not
        // reported here.
        for (const auto& [text, pos] : pins)
            if (!it->second.count(text)) {
                removed.push_back(text);
                board::union_box(removed_box, pin_box(pos));
            }
        for (const auto& [text, pos] : it->second)
            if (!pins.count(text)) {
                added.push_back(text);
                board::union_box(added_box, pin_box(pos));
            }
        if (removed.empty() && added.empty()) continue;
        Change ch;
        ch.kind = ChangeKind::Changed;
        ch.subject = ChangeSubject::Net;
        ch.title = name;
        std::vector<std::string> parts;
        // Gained pins are listed before lost ones, with "+" and "−" prefixes.
        if (!added.empty()) parts.push_back("+ " + join_names(added));
        if (!removed.empty()) parts.push_back("\u2212 " + join_names(removed));
        ch.detail = fmt::format("{}", fmt::join(parts, "; "));
        // Before bounds cover only the lost pins and after bounds only the gained ones; either is
        // absent when that list is empty.
        ch.before_bounds = present(removed_box);
        ch.after_bounds = present(added_box);
        result.changes.push_back(std::move(ch));
    }
    for (const auto& [name, pins] : ap)
        if (!bp.count(name)) result.changes.push_back(net_added_or_removed(ChangeKind::Added, name, pins));
}

// ---- plane copper --------------------------------------------------------------------------------

// The cells of one net key that changed, as column runs per grid row.
struct CellRuns {
    // rows is sized on the first add, so an empty rows means no cells. Columns within a row must
    // arrive in increasing order to merge; for example, columns 4, 5, 6 in row 2 become the single
    // run {4, 7}.
    std::vector<std::vector<CellRun>> rows;
    std::uint64_t count = 0;

    void add(std::uint64_t rows_total, std::uint32_t row, std::uint32_t column) {
        if (rows.empty()) rows.resize(rows_total);
        std::vector<CellRun>& r = rows[row];
        if (!r.empty() && r.back().end == column)
            ++r.back().end;
        else
            r.push_back({column, column + 1});
        ++count;
    }
};

struct NetCells {
    CellRuns lost, gained;
};

std::optional<BoundingBox> runs_box(const PlaneGrid& g, const CellRuns& runs) {
    BoundingBox box;
    for (std::size_t r = 0; r < runs.rows.size(); ++r)
        for (const CellRun& run : runs.rows[r]) {
            // A run covers columns first to end (exclusive) of row r. Its corners are origin plus
            // index times cell size, saturated against overflow.
            const std::int64_t x0 =
                board::sat_add(g.origin_x, board::sat_mul(std::int64_t(run.first), g.cell));
            const std::int64_t x1 = board::sat_add(g.origin_x, board::sat_mul(std::int64_t(run.end), g.cell));
            const std::int64_t y0 = board::sat_add(g.origin_y, board::sat_mul(std::int64_t(r), g.cell));
            const std::int64_t y1 = board::sat_add(g.origin_y, board::sat_mul(std::int64_t(r) + 1, g.cell));
            box.add_point(x0, y0);
            box.add_point(x1, y1);
        }
    return present(box);
}

// Only the first PlaneFill of the layer stands for the plane's copper.
std::optional<std::uint64_t> first_plane_fill(const board::BoardLayer& l) {
    for (std::uint64_t i = 0; i < l.shapes.size(); ++i)
        if (l.shapes[i].kind == FeatureKind::PlaneFill) return i;
    return std::nullopt;
}

// The plane changes of one pair of same-named negative layers; false when the pair could not be
// sampled (then nothing is appended).
bool compare_plane_pair(const Design& before, std::uint64_t bi, std::span<const DrillSpan> before_spans,
                        const Design& after, std::uint64_t ai, std::span<const DrillSpan> after_spans,
                        std::vector<Change>& out) {
    const board::BoardLayer& lb = before.board.layers[bi];
    const board::BoardLayer& la = after.board.layers[ai];
    const auto fb = first_plane_fill(lb), fa = first_plane_fill(la);
    if (!fb || !fa) return false;
    const BoundingBox bb = lb.shapes[*fb].bounds(), ab = la.shapes[*fa].bounds();
    if (bb.is_empty() || ab.is_empty()) return false;
    BoundingBox both = bb;
    board::union_box(both, ab);
    // Both layers are sampled on one grid covering both fills, so cell i lies at the same place in
    // both designs.
    const PlaneGrid grid = plane_grid_for_box(both);
    const auto cb = plane_cell_nets(before.board.layers, bi, grid, before.net_tables, before_spans);
    if (!cb) return false;
    const auto ca = plane_cell_nets(after.board.layers, ai, grid, after.net_tables, after_spans);
    if (!ca) return false;

    // A copper cell's net: its name, or none for copper of no single net.
    const auto net_name = [](const PlaneCellState& s, const Design& d) -> std::optional<std::string_view> {
        // Only a Net cell whose index lies within this design's name table is named; other copper
        // is grouped under the no-net key.
        if (s.tag == PlaneCellState::Tag::Net && s.net < d.net_tables.net_names.size())
            return std::string_view(d.net_tables.net_names[s.net]);
        return std::nullopt;
    };
    std::map<std::optional<std::string_view>, NetCells> per_net; // no-net key first, then names by bytes
    // columns is at least 1 so the division below cannot be by zero, and a negative rows count
    // becomes 0.
    const std::uint64_t columns = std::uint64_t(std::max<std::int64_t>(grid.columns, 1));
    const std::uint64_t rows = std::uint64_t(std::max<std::int64_t>(grid.rows, 0));
    // Cells beyond the shorter sample are not compared.
    const std::size_t n = std::min(cb->size(), ca->size());
    for (std::size_t i = 0; i < n; ++i) {
        const PlaneCellState &sb = (*cb)[i], &sa = (*ca)[i];
        const bool eb = sb.tag == PlaneCellState::Tag::Empty, ea = sa.tag == PlaneCellState::Tag::Empty;
        if (eb && ea) continue;
        std::optional<std::string_view> nb, na;
        if (!eb) nb = net_name(sb, before);
        if (!ea) na = net_name(sa, after);
        // Copper kept under the same net is unchanged. Copper whose net differs counts as lost for
        // the old net and gained for the new one.
        if (!eb && !ea && nb == na) continue;
        // Cells are numbered row by row; for example, with 50 columns, cell 120 is row 2, column
        // 20.
        const auto row = static_cast<std::uint32_t>(i / columns);
        const auto column = static_cast<std::uint32_t>(i % columns);
        if (!eb) per_net[nb].lost.add(rows, row, column);
        if (!ea) per_net[na].gained.add(rows, row, column);
    }

    const double cell_mm = double(grid.cell) / 1e6;
    // For example, a cell of 100000 units is 0.1 mm, giving 0.01 mm² per cell.
    const double cell_area = cell_mm * cell_mm;
    for (const auto& [key, cells] : per_net) {
        // A net whose lost plus gained cells stay under kPlaneChangeMinCells is not reported, so
        // sampling noise does not list every net.
        if (cells.lost.count + cells.gained.count < kPlaneChangeMinCells) continue;
        const double gained = double(cells.gained.count) * cell_area;
        const double lost = double(cells.lost.count) * cell_area;
        Change ch;
        ch.kind = ChangeKind::Changed;
        ch.subject = ChangeSubject::Plane;
        ch.layer_name = lb.name;
        ch.title = key ? std::string(*key) : std::string("(no net)");
        std::vector<std::string> parts;
        if (gained > 0.0) parts.push_back("+" + format_quantity(gained) + " mm\u00b2");
        if (lost > 0.0) parts.push_back("\u2212" + format_quantity(lost) + " mm\u00b2");
        ch.detail = fmt::format("plane copper {}", fmt::join(parts, ", "));
        ch.before_bounds = runs_box(grid, cells.lost);
        ch.after_bounds = runs_box(grid, cells.gained);
        // The items point at the two PlaneFills, and the highlight ignores them in favour of the
        // outlines.
        ch.before_items = {{bi, *fb}};
        ch.after_items = {{ai, *fa}};
        if (!cells.lost.rows.empty()) ch.before_outline = cell_runs_to_rectangles(grid, cells.lost.rows);
        if (!cells.gained.rows.empty()) ch.after_outline = cell_runs_to_rectangles(grid, cells.gained.rows);
        // The area is lost plus gained, so copper moved within the plane counts twice.
        ch.area_mm2 = lost + gained;
        out.push_back(std::move(ch));
    }
    return true;
}

} // namespace

// Collects the offset, after minus before, of each component that was only translated: same side,
// same rotation and a position that differs beyond tolerance.
MovedOffsets component_moved_offsets(const Design& before, const Design& after) {
    const ComponentMap after_map = designator_map(after);
    MovedOffsets out;
    for (const PlacedComponent& b : before.components) {
        auto it = after_map.find(b.designator);
        if (it == after_map.end()) continue;
        const PlacedComponent& a = *it->second;
        if (a.bottom != b.bottom || rotation_differs(a, b) || !position_differs(a, b)) continue;
        out.emplace(board::sat_sub(a.x, b.x), board::sat_sub(a.y, b.y));
    }
    return out;
}

CompareResult compare_designs(const Design& before, const Design& after) {
    CompareResult result;
    // The larger of the two board areas is the base, so percentages stay within the bigger board.
    result.board_area_mm2 = std::max(after.board_area(), before.board_area());
    const MovedOffsets offsets = component_moved_offsets(before, after);
    const auto& bl = before.board.layers;
    const auto& al = after.board.layers;

    // Layers are matched by name, else paired by role (renamed).
    result.renamed_layers = pair_renamed_layers(before, after);
    // A before layer that was paired by role is not reported as removed, even though its name is
    // gone.
    std::vector<bool> renamed_before(bl.size());
    for (const LayerPair& p : result.renamed_layers)
        renamed_before[p.before] = true;
    for (std::uint64_t i = 0; i < bl.size(); ++i)
        if (!renamed_before[i] && !first_layer_named(al, bl[i].name))
            result.changes.push_back(layer_change(ChangeKind::Removed, bl[i], i));

    // Layer pairs are independent: matched side by side, their changes joined in after-layer order.
    struct Slot {
        std::optional<std::uint64_t> before; // the matching before layer, if any
        bool renamed = false;                // paired by role, not by name
        CompareResult part;                  // the pair's feature changes and drops
    };
    std::vector<Slot> slots(al.size());
    for (std::uint64_t i = 0; i < al.size(); ++i)
        slots[i].before = first_layer_named(bl, al[i].name);
    for (const LayerPair& p : result.renamed_layers) {
        slots[p.after].before = p.before;
        slots[p.after].renamed = true;
    }
    {
        // Each task writes only its own slot's part and reads the two layer lists, so tasks share
        // no output.
        odb::WorkerPool pool;
        // Biggest pairs first, so that one large layer does not finish last on its own.
        std::vector<std::uint64_t> order;
        for (std::uint64_t i = 0; i < al.size(); ++i)
            if (slots[i].before) order.push_back(i);
        const auto work = [&](std::uint64_t i) {
            return bl[*slots[i].before].shapes.size() + al[i].shapes.size();
        };
        // Sorting by descending shape count with a stable sort keeps after-layer order among equal
        // workloads.
        std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return work(x) > work(y); });
        pool.run(order.size(), [&](std::size_t k) {
            const std::uint64_t i = order[k];
            match_features(bl, *slots[i].before, al, i, offsets, slots[i].part);
        });
    }
    // An after layer with no partner is reported as added. A renamed pair's layer change comes
    // just before that pair's feature changes.
    for (std::uint64_t i = 0; i < al.size(); ++i) {
        if (!slots[i].before) {
            result.changes.push_back(layer_change(ChangeKind::Added, al[i], i));
            continue;
        }
        if (slots[i].renamed)
            result.changes.push_back(layer_renamed(bl[*slots[i].before], al[i], is_board_copper(al[i])));
        CompareResult& part = slots[i].part;
        for (Change& c : part.changes)
            result.changes.push_back(std::move(c));
        for (std::size_t k = 0; k < kChangeKindCount; ++k)
            result.changes_dropped[k] += part.changes_dropped[k];
    }

    compare_components(before, after, result);
    compare_nets(before, after, result);

    // Drill spans are computed once per design and shared by every plane pair.
    const std::vector<DrillSpan> before_spans = drill_spans(before.design, bl);
    const std::vector<DrillSpan> after_spans = drill_spans(after.design, al);
    // Only negative before layers are compared as planes. The same name on a negative after layer
    // wins; otherwise a renamed partner is used if it is negative.
    for (std::uint64_t i = 0; i < bl.size(); ++i) {
        if (!bl[i].negative) continue;
        std::optional<std::uint64_t> match;
        for (std::uint64_t j = 0; j < al.size() && !match; ++j)
            if (al[j].negative && eq_ignore_case(al[j].name, bl[i].name)) match = j;
        for (const LayerPair& p : result.renamed_layers)
            if (!match && p.before == i && al[p.after].negative) match = p.after;
        // A layer with no partner is not counted as skipped; only pairs that fail sampling
        // increase planes_skipped.
        if (!match) continue;
        if (!compare_plane_pair(before, i, before_spans, after, *match, after_spans, result.changes))
            ++result.planes_skipped;
    }

    // The sort is stable, so entries with equal subject, kind and layer name keep the order they
    // were appended in. Subjects sort as Layer, Component, Net, Feature, Plane; layer names
    // compare byte by byte.
    if (result.changes.size() >= 2)
        std::stable_sort(result.changes.begin(), result.changes.end(), [](const Change& x, const Change& y) {
            if (x.subject != y.subject) return x.subject < y.subject;
            if (x.kind != y.kind) return x.kind < y.kind;
            return x.layer_name < y.layer_name;
        });
    return result;
}

} // namespace tarvek::design
