/*
 * Builds the placed components of a board from its ODB++ component layers and EDA data, and finds
 * the copper pad under each pin. build_components reads each component layer and turns every
 * record into a PlacedComponent through place_component: position in nanometres, package outline
 * rotated, flipped and rounded into a convex hull, and pins with net, through-hole flag and
 * populated state. Pins are then linked to the pads the EDA net connections name. resolve_pin_pads
 * gives each pin still without a pad the first pad met walking the copper layers from its side
 * inward. Components are sorted by designator, comparing digit runs by value.
 */
#include "design/components.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "base/text.h"
#include "base/worker_pool.h"
#include "board/numeric.h"
#include "design/nets.h"
#include "odb/read/layer.h"

namespace tarvek::design {
namespace {

// Board coordinates are integer nanometres; file values in millimetres or inches are scaled by
// these factors before rounding.
constexpr double kNmPerMm = 1'000'000.0;
constexpr double kNmPerInch = 25'400'000.0;
// Given to arc_polyline in the package's own units, because outlines are converted to nanometres
// only after they are built.
constexpr double kOutlineArcTolerance = 0.0001; // in package units

double nm_per_unit(odb::FileUnits units) {
    return units == odb::FileUnits::Mm ? kNmPerMm : kNmPerInch;
}

// The first text of a numbered table with that number.
const std::string* numbered_text(const odb::NumberedTexts& table, std::uint32_t number) {
    // A linear scan; when a number appears twice, the first entry wins.
    for (const auto& [n, text] : table)
        if (n == number) return &text;
    return nullptr;
}

// The first attribute setting of the component whose name (through the file's @ table) is `name`,
// ASCII case ignored.
const odb::AttrSetting* find_setting(const odb::OdbComponent& component, const odb::LayerComponents& file,
                                     std::string_view name) {
    for (const odb::AttrSetting& s : component.attributes) {
        const std::string* n = numbered_text(file.attr_names, s.number);
        if (n && eq_ignore_case(*n, name)) return &s;
    }
    return nullptr;
}

// An unsigned 32-bit decimal with an optional leading '+', nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    // The parse is bounded by UINT32_MAX, so the narrowing cast keeps the value.
    const auto value = parse_unsigned_decimal(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

void add_rect(std::vector<board::PointF>& out, double x, double y, double w, double h) {
    out.push_back({x, y});
    out.push_back({x + w, y});
    out.push_back({x + w, y + h});
    out.push_back({x, y + h});
}

// The outline points of one EDA outline record, in package units.
void outline_points(const odb::EdaOutline& o, std::vector<board::PointF>& out) {
    switch (o.kind) {
    case odb::EdaOutlineKind::Rect:
        // Rect takes (x, y) as a corner with size and height as its extents. Square takes (x, y)
        // as the centre and size as half the side. Circle gives 16 points, one every 22.5 degrees,
        // at radius size.
        add_rect(out, o.x, o.y, o.size, o.height);
        break;
    case odb::EdaOutlineKind::Square:
        add_rect(out, o.x - o.size, o.y - o.size, 2 * o.size, 2 * o.size);
        break;
    case odb::EdaOutlineKind::Circle:
        for (int i = 0; i < 16; ++i) {
            const double t = i * 2.0 * std::numbers::pi / 16.0;
            out.push_back({o.x + o.size * std::cos(t), o.y + o.size * std::sin(t)});
        }
        break;
    case odb::EdaOutlineKind::Contours:
        for (const odb::OdbContour& c : o.contours) {
            // Holes are skipped, since only the outer extent feeds the bounds and hull.
            if (c.hole) continue;
            board::PointF cur{c.start_x, c.start_y};
            out.push_back(cur);
            for (const odb::ContourSegment& seg : c.segments) {
                const board::PointF end{seg.end_x, seg.end_y};
                if (seg.kind == odb::kSegmentArc) {
                    // Arc segments contribute a polyline. The segment's end point is then added
                    // and becomes the start of the next segment.
                    const auto arc = board::arc_polyline(seg.clockwise, cur, end,
                                                         {seg.centre_x, seg.centre_y}, kOutlineArcTolerance);
                    out.insert(out.end(), arc.begin(), arc.end());
                }
                out.push_back(end);
                cur = end;
            }
        }
        break;
    }
}

// Outline of a package and of its pins, in package units; the package box when that gives fewer
// than three points.
std::vector<board::PointF> package_outline(const odb::EdaPackage& pkg) {
    std::vector<board::PointF> pts;
    for (const odb::EdaOutline& o : pkg.outlines)
        outline_points(o, pts);
    for (const odb::EdaPin& pin : pkg.pins)
        for (const odb::EdaOutline& o : pin.outlines)
            outline_points(o, pts);
    // Fewer than three points enclose no area, so the package's own box corners are used instead.
    if (pts.size() < 3) {
        pts = {{pkg.xmin, pkg.ymin}, {pkg.xmax, pkg.ymin}, {pkg.xmax, pkg.ymax}, {pkg.xmin, pkg.ymax}};
    }
    return pts;
}

PlacedComponent place_component(const odb::OdbComponent& rec, const odb::LayerComponents& file, bool bottom,
                                const odb::EdaData* eda, const VariantSelection& variant) {
    PlacedComponent c;
    // Component and pin positions are in the component file's units, which may differ from the EDA
    // package units used below.
    const double s = nm_per_unit(file.units);
    const double px = rec.x * s, py = rec.y * s;
    const board::Point at = board::round_point(px, py);
    c.x = at.x;
    c.y = at.y;
    c.rotation = rec.rotation;
    c.mirror = rec.mirrored;
    c.designator = rec.designator;
    c.part = rec.part_name;
    c.bottom = bottom;

    const odb::EdaPackage* pkg = nullptr;
    // Placeholder records and package numbers past the table get no package: no outline points, no
    // package name and no hull from an outline.
    if (eda && !rec.placeholder && rec.package < eda->packages.size()) pkg = &eda->packages[rec.package];
    if (pkg) {
        c.package = pkg->name;
        const double k = nm_per_unit(eda->units);
        // The rotation is in degrees and turns clockwise: at 90 degrees, (u, v) = (1, 0) gives X =
        // 0, Y = -1.
        const double a = rec.rotation * std::numbers::pi / 180.0;
        const double ca = std::cos(a), sa = std::sin(a);
        // X is negated after rotation when mirrored and bottom differ. A mirrored top part or an
        // unmirrored bottom part is flipped; a mirrored bottom part is not.
        const bool flip = rec.mirrored != bottom;
        std::vector<board::Point> placed;
        for (const board::PointF& p : package_outline(*pkg)) {
            const double u = p.x * k, v = p.y * k;
            double X = u * ca + v * sa;
            const double Y = v * ca - u * sa;
            if (flip) X = -X;
            // The unrounded placement is added before the single rounding, so outline points carry
            // no rounding error from the placement.
            const board::Point q = board::round_point(X + px, Y + py);
            c.bounds.add_point(q.x, q.y);
            placed.push_back(q);
        }
        c.hull = board::convex_hull(std::move(placed));
    }

    c.pins.reserve(rec.pins.size());
    for (const odb::OdbPin& p : rec.pins) {
        ComponentPin pin;
        pin.name = p.name;
        const board::Point q = board::round_point(p.x * s, p.y * s);
        pin.x = q.x;
        pin.y = q.y;
        // A pin's net index is checked against the EDA net table; outside it, or without EDA data,
        // the net name stays empty.
        if (eda && p.net && *p.net < eda->nets.size()) pin.net = eda->nets[*p.net].name;
        // The record's pin number indexes the package pins; a pin type of 'T' marks a through-hole
        // pin.
        if (pkg && p.number < pkg->pins.size()) pin.through_hole = pkg->pins[p.number].pin_type == 'T';
        // Pin positions widen the bounds too, so a component without a package still gets a box
        // from its pins.
        c.bounds.add_point(q.x, q.y);
        c.pins.push_back(std::move(pin));
    }
    // With neither outline nor pins, the box becomes the single placement point, so bounds is
    // never left empty.
    if (c.pins.empty() && c.bounds.is_empty()) c.bounds.add_point(c.x, c.y);
    // Without a hull from an outline, the bounds rectangle serves as one, for example for
    // components known only by their pins.
    if (c.hull.empty() && !c.bounds.is_empty()) {
        const board::BoundingBox& b = c.bounds;
        c.hull = {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
    }

    c.properties.reserve(rec.properties.size());
    for (const odb::EdaProperty& p : rec.properties)
        c.properties.emplace_back(p.name, p.value);

    c.unpopulated_reason = unpopulated_reason(rec, file, variant);
    // A component counts as populated exactly when no reason was found.
    c.populated = c.unpopulated_reason.empty();
    return c;
}

// One segment of a designator's sort key: the text before a digit run (ASCII letters upper-cased)
// and the run's value.
struct KeySegment {
    std::string text;
    std::uint64_t number = 0;
};

// Example: "R10a2" gives [("R", 10), ("A", 2)], "C" gives [("C", 0)] and "" gives one empty
// segment. "R2" then sorts before "R10".
std::vector<KeySegment> designator_key(std::string_view d) {
    std::vector<KeySegment> key;
    std::string text;
    std::uint64_t value = 0;
    bool digits = false;
    for (const char c : d) {
        if (c >= '0' && c <= '9') {
            const std::uint64_t digit = std::uint64_t(c - '0');
            // A run beyond 64 bits saturates, wherever it stands, so that longer runs never sort
            // before shorter ones.
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            // value exceeds (max - digit) / 10 exactly when value * 10 + digit would pass the
            // 64-bit maximum.
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
            digits = true;
            continue;
        }
        if (digits) {
            key.push_back({std::move(text), value});
            text.clear();
            value = 0;
            digits = false;
        }
        text.push_back(ascii_upper(c));
    }
    key.push_back({std::move(text), digits ? value : 0});
    return key;
}

// Segments compare text first, then number. When one key is a prefix of the other, the shorter
// sorts first. "R1" and "R01" give equal keys, so neither is less.
bool key_less(const std::vector<KeySegment>& a, const std::vector<KeySegment>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int t = a[i].text.compare(b[i].text);
        if (t != 0) return t < 0;
        if (a[i].number != b[i].number) return a[i].number < b[i].number;
    }
    return a.size() < b.size();
}

// [SECTION] Pads of pins

// The copper shapes the EDA data links to each pin: (side 0 top / 1 bottom, component number, pin
// number) -> shapes in link order.
using PinLinkKey = std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>;
using PinLinks = std::map<PinLinkKey, std::vector<ShapeAt>>;

PinLinks pin_links(const odb::EdaData& eda, const board::Board& board) {
    PinLinks links;
    const auto layers = resolve_eda_layers(eda, board);
    // Only Top connections and Copper feature refs are kept, and only when they resolve to a board
    // copper layer. Each key's shapes keep net, connection and reference order.
    for (const odb::EdaNet& net : eda.nets)
        for (const odb::EdaConnection& c : net.connections) {
            if (c.kind != odb::EdaConnectionKind::Top) continue;
            for (const odb::EdaFeatureRef& ref : c.feature_refs) {
                if (ref.kind != odb::EdaRefKind::Copper) continue;
                const auto found = resolve_feature_ref(ref, layers, board);
                if (!found || !is_board_copper(board.layers[found->first])) continue;
                links[PinLinkKey{c.side, c.component, c.pin}].push_back(*found);
            }
        }
    return links;
}

// A copper pad a pin can stand on: a positive pad or surface.
bool is_pad_copper(const board::FeatureGeometry& shape) {
    // Negative shapes clear copper, so they are never taken as a pin's pad.
    return !shape.negative &&
           (shape.kind == board::FeatureKind::Pad || shape.kind == board::FeatureKind::Surface);
}

// Of the pads linked to a pin that lie under it, those on the copper layer nearest the component's
// side (top: the first in layer order); there the one with the smallest box, the first linked on a
// tie. Links to pads away from the pin are not trusted: some exports number the pins differently in
// their links.
std::optional<ShapeAt> outermost_linked_pad(const std::vector<ShapeAt>& linked, const board::Board& board,
                                            bool bottom, std::int64_t x, std::int64_t y) {
    std::optional<ShapeAt> best;
    std::uint64_t best_area = 0;
    for (const ShapeAt& s : linked) {
        const board::FeatureGeometry& shape = board.layers[s.first].shapes[s.second];
        // Only pads whose shape contains the pin position exactly, with zero tolerance, are
        // considered.
        if (!is_pad_copper(shape) || !shape.hit_test(x, y, 0)) continue;
        const std::uint64_t area = pad_box_area(shape.bounds());
        // For bottom components a higher layer index is more outer, for top ones a lower. A
        // candidate on a less outer layer never replaces the best. On the same layer, a strictly
        // smaller box wins, so the earlier link is kept on a tie.
        const bool outer = best && (bottom ? s.first > best->first : s.first < best->first);
        if (!best || outer || (s.first == best->first && area < best_area)) {
            best = s;
            best_area = area;
        }
    }
    return best;
}

} // namespace

VariantSelection read_current_variant(const odb::OdbStep& step) {
    VariantSelection sel;
    // The first .current_variant attribute is taken, trimmed. The BOM named by the step header
    // decides which designators are marked not populated.
    if (step.attributes)
        for (const odb::AttrListEntry& e : step.attributes->entries)
            if (eq_ignore_case(e.name, ".current_variant")) {
                sel.current_variant = std::string(trim_unicode(e.value));
                break;
            }
    if (step.header) sel.bom_name = std::string(trim_unicode(step.header->affecting_bom));
    if (sel.bom_name.empty()) return sel;
    for (const odb::StepBom& b : step.boms) {
        if (!b.bom || !eq_ignore_case(b.name, sel.bom_name)) continue;
        // If the BOM's designator and not_populated lists differ in length, only the shorter
        // length is read. Every BOM with the matching name contributes.
        const std::size_t n = std::min(b.bom->designators.size(), b.bom->not_populated.size());
        for (std::size_t i = 0; i < n; ++i)
            if (b.bom->not_populated[i].value_or(false))
                sel.unpopulated_designators.insert(b.bom->designators[i].ref.value);
    }
    return sel;
}

std::optional<std::vector<std::string>> component_variant_list(const odb::OdbComponent& component,
                                                               const odb::LayerComponents& file) {
    // The setting's value is a number into the file's attribute texts. The text found there is
    // split on ':'.
    const odb::AttrSetting* s = find_setting(component, file, ".comp_variant_list");
    if (!s || !s->value) return std::nullopt;
    const auto number = parse_u32(trim_unicode(*s->value));
    if (!number) return std::nullopt;
    const std::string* text = numbered_text(file.attr_texts, *number);
    if (!text) return std::nullopt;
    std::vector<std::string> names;
    std::string_view rest = *text;
    while (true) {
        const std::size_t colon = rest.find(':');
        // Pieces are trimmed and empty ones dropped: "A: B::C" gives A, B and C.
        const std::string_view piece = trim_unicode(rest.substr(0, colon));
        if (!piece.empty()) names.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return names;
}

std::string unpopulated_reason(const odb::OdbComponent& component, const odb::LayerComponents& file,
                               const VariantSelection& variant) {
    // Reasons are tried in order .no_pop, variant, BOM, and the first one found is returned.
    // .no_pop without a value, or with any value other than "false", "no" or "0" (exact, after
    // trimming), means not populated.
    if (const odb::AttrSetting* s = find_setting(component, file, ".no_pop")) {
        if (!s->value) return "not populated (.no_pop)";
        const std::string_view v = trim_unicode(*s->value);
        if (v != "false" && v != "no" && v != "0") return "not populated (.no_pop)";
    }
    if (!variant.current_variant.empty()) {
        const auto list = component_variant_list(component, file);
        // A component without a variant list, or with an empty one, stays populated in every
        // variant.
        if (list && !list->empty() && std::none_of(list->begin(), list->end(), [&](const std::string& n) {
                return eq_ignore_case(n, variant.current_variant);
            }))
            return fmt::format("not in variant {}", variant.current_variant);
    }
    if (variant.unpopulated_designators.count(component.designator) != 0)
        return fmt::format("not populated in BOM {}", variant.bom_name);
    return {};
}

bool pin_names_designator(std::string_view designator, std::string_view pin) {
    // The length test ensures at least one character follows the separator. It also makes indexing
    // pin at designator.size() stay in range. The prefix match is case-sensitive.
    if (designator.empty() || pin.size() <= designator.size() + 1 || !pin.starts_with(designator))
        return false;
    const char sep = pin[designator.size()];
    return sep == '-' || sep == '.' || sep == '_' || sep == ':';
}

std::string pin_label(std::string_view designator, std::string_view pin) {
    // Example: designator "U1" with pin "U1-3" keeps "U1-3", while pin "3" becomes "U1-3".
    if (pin_names_designator(designator, pin)) return std::string(pin);
    std::string out;
    out.reserve(designator.size() + 1 + pin.size());
    out.append(designator).append("-").append(pin);
    return out;
}

bool designator_less(std::string_view a, std::string_view b) {
    return key_less(designator_key(a), designator_key(b));
}

void sort_by_designator(std::vector<PlacedComponent>& components) {
    // Keys are built once per component rather than per comparison. The stable sort of indexes
    // keeps components with equal keys in input order before they are moved into place.
    std::vector<std::vector<KeySegment>> keys;
    keys.reserve(components.size());
    for (const PlacedComponent& c : components)
        keys.push_back(designator_key(c.designator));
    std::vector<std::size_t> order(components.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key_less(keys[a], keys[b]); });
    std::vector<PlacedComponent> sorted;
    sorted.reserve(components.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(components[i]));
    components = std::move(sorted);
}

std::vector<PlacedComponent> build_components(const odb::OdbDesign& design, const board::Board& board,
                                              const odb::EdaData* eda, const VariantSelection& variant) {
    // One slot per matrix layer, filled only for component layers that read without error; the
    // others stay without components and are skipped.
    std::vector<board::LayerRead> layers(design.matrix.layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const odb::MatrixLayer& ml = design.matrix.layers[i];
        if (ml.kind.type != odb::LayerKind::Component) continue;
        auto read = design.read_layer(board.step_name, ml.name, eda);
        if (read.ok()) layers[i].components = std::move(read->components);
    }
    return build_components(design, board, layers, eda, variant);
}

std::vector<PlacedComponent> build_components(const odb::OdbDesign& design, const board::Board& board,
                                              std::span<const board::LayerRead> layers,
                                              const odb::EdaData* eda, const VariantSelection& variant) {
    std::vector<PlacedComponent> out;
    const PinLinks links = eda ? pin_links(*eda, board) : PinLinks{};
    // The EDA data numbers the components of the top and of the bottom component layer.
    bool side_linked[2] = {false, false};
    for (std::size_t i = 0; i < design.matrix.layers.size() && i < layers.size(); ++i) {
        const odb::MatrixLayer& ml = design.matrix.layers[i];
        if (ml.kind.type != odb::LayerKind::Component) continue;
        if (!layers[i].components) continue;
        const odb::LayerComponents& file = *layers[i].components;
        // The side comes from the layer name ending in "bot", ASCII case ignored.
        const bool bottom = ml.name.size() >= 3 && ends_with_ignore_case(ml.name, "bot");
        // Only the first Board-context component layer of each side gets pad links; other
        // component layers on that side are placed without them.
        const bool linked = ml.context.type == odb::LayerContext::Board && !side_linked[bottom];
        if (linked) side_linked[bottom] = true;
        out.reserve(out.size() + file.components.size());
        for (std::size_t r = 0; r < file.components.size(); ++r) {
            const odb::OdbComponent& rec = file.components[r];
            PlacedComponent& c = out.emplace_back(place_component(rec, file, bottom, eda, variant));
            // The record index r is the EDA component number and must fit the key's 32 bits.
            if (!linked || links.empty() || r > std::numeric_limits<std::uint32_t>::max()) continue;
            for (std::size_t k = 0; k < c.pins.size() && k < rec.pins.size(); ++k) {
                const auto it =
                    links.find(PinLinkKey{std::uint8_t(bottom), std::uint32_t(r), rec.pins[k].number});
                if (it == links.end()) continue;
                c.pins[k].pad = outermost_linked_pad(it->second, board, bottom, c.pins[k].x, c.pins[k].y);
            }
        }
    }
    // Sorting comes last because the link lookup above uses each record's index in its file.
    sort_by_designator(out);
    return out;
}

void resolve_pin_pads(std::vector<PlacedComponent>& components, const board::Board& board,
                      const OuterCopperIndexes& outer) {
    // copper[0] is treated as the top side's outermost layer and the last entry as the bottom's.
    const std::vector<std::uint64_t> copper = board_copper_layers(board);
    if (copper.empty()) return;
    const std::size_t layers = copper.size();
    // Inner layers are indexed when a pin first reaches them, only in the cells of the pins still
    // looking (those that reach the layer later are among them); the outer ones are the design's.
    std::vector<std::optional<CopperCellIndex>> inner(layers);
    struct OpenPin {
        std::uint32_t component = 0, pin = 0;
    };
    std::vector<OpenPin> open;
    std::vector<CopperCell> open_cells;
    bool cells_current = false; // open_cells are those of `open`
    auto index_at = [&](std::size_t k) -> const CopperCellIndex* {
        // The design's outer indexes are reused only when they belong to exactly this copper
        // layer; otherwise the layer is indexed like an inner one. With one copper layer, both
        // sides share step 0.
        if (k == 0 && outer.top && outer.top->layer == copper[k]) return &*outer.top;
        if (k + 1 == layers && outer.bottom && outer.bottom->layer == copper[k]) return &*outer.bottom;
        if (inner[k]) return &*inner[k];
        // open_cells is rebuilt only after pins have been resolved since the last build. It holds
        // the sorted, deduplicated cells of the pins still open.
        if (!cells_current) {
            open_cells.clear();
            for (const OpenPin& o : open) {
                const ComponentPin& pin = components[o.component].pins[o.pin];
                open_cells.push_back(CopperCellIndex::cell_of(pin.x, pin.y));
            }
            std::sort(open_cells.begin(), open_cells.end());
            open_cells.erase(std::unique(open_cells.begin(), open_cells.end()), open_cells.end());
            cells_current = true;
        }
        // Indexing only those cells keeps the cost of a layer proportional to the open pins. Pins
        // resolved earlier never need it.
        inner[k] = CopperCellIndex::build_within(board.layers[copper[k]].shapes, copper[k], open_cells);
        return &*inner[k];
    };

    // Every pin walks the copper from its side inwards and stops at the first pad. The walk goes one
    // step for all open pins at a time, so that the look-ups of a step run side by side; each pin
    // still sees the layers in its own order, and a layer is indexed only when a pin reaches it.
    for (std::size_t c = 0; c < components.size() && c <= std::numeric_limits<std::uint32_t>::max(); ++c)
        for (std::size_t p = 0;
             p < components[c].pins.size() && p <= std::numeric_limits<std::uint32_t>::max(); ++p)
            if (!components[c].pins[p].pad) open.push_back({std::uint32_t(c), std::uint32_t(p)});
    constexpr std::size_t kPinsPerTask = 1024;
    std::optional<WorkerPool> pool;
    std::vector<std::optional<std::uint64_t>> hits;
    for (std::size_t step = 0; step < layers && !open.empty(); ++step) {
        const CopperCellIndex* top_index = nullptr;
        const CopperCellIndex* bottom_index = nullptr;
        // At most one index per side is fetched per step, and only if an open pin sits on that
        // side. The scan stops once both are known.
        for (const OpenPin& o : open) {
            if (components[o.component].bottom)
                bottom_index = bottom_index ? bottom_index : index_at(layers - 1 - step);
            else
                top_index = top_index ? top_index : index_at(step);
            if (top_index && bottom_index) break;
        }
        // Each task writes only its own range of hits, so tasks share no element.
        hits.assign(open.size(), std::nullopt);
        auto look_up = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const PlacedComponent& c = components[open[i].component];
                const ComponentPin& pin = c.pins[open[i].pin];
                const CopperCellIndex& index = c.bottom ? *bottom_index : *top_index;
                hits[i] = index.feature_at(board.layers[index.layer].shapes, pin.x, pin.y);
            }
        };
        // Example: 2500 open pins give three tasks of 1024, 1024 and 452 pins, while 1024 or fewer
        // run inline. The pool is created at the first multi-task step, with at most that step's
        // task count of workers.
        const std::size_t tasks = (open.size() + kPinsPerTask - 1) / kPinsPerTask;
        if (tasks <= 1) {
            look_up(0, open.size());
        } else {
            if (!pool) pool.emplace(unsigned(std::min<std::size_t>(default_worker_count(), tasks)));
            pool->run(tasks, [&](std::size_t t) {
                look_up(t * kPinsPerTask, std::min(open.size(), (t + 1) * kPinsPerTask));
            });
        }
        std::size_t kept = 0;
        // Unresolved pins are compacted to the front in their existing order, and the step index
        // then moves each side one layer inward.
        for (std::size_t i = 0; i < open.size(); ++i) {
            PlacedComponent& c = components[open[i].component];
            if (hits[i]) {
                const CopperCellIndex& index = c.bottom ? *bottom_index : *top_index;
                c.pins[open[i].pin].pad = ShapeAt{index.layer, *hits[i]};
            } else {
                open[kept++] = open[i];
            }
        }
        // Any resolved pin makes open_cells stale for the next inner layer that has to be indexed.
        if (kept < open.size()) cells_current = false;
        open.resize(kept);
    }
}

std::vector<ComponentPoint> component_points_by_x(const std::vector<PlacedComponent>& components) {
    std::vector<ComponentPoint> points;
    // Each point's component index must fit 32 bits; otherwise no points are returned.
    if (components.size() > std::numeric_limits<std::uint32_t>::max()) return points;
    points.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i)
        points.push_back({components[i].x, components[i].y, static_cast<std::uint32_t>(i)});
    std::sort(points.begin(), points.end(), [](const ComponentPoint& a, const ComponentPoint& b) {
        // Equal x values are ordered by component index, so the order is fully determined.
        return a.x != b.x ? a.x < b.x : a.index < b.index;
    });
    return points;
}

std::vector<ShapeAt> component_pads(const PlacedComponent& component) {
    std::vector<ShapeAt> pads;
    for (const ComponentPin& pin : component.pins)
        if (pin.pad) pads.push_back(*pin.pad);
    std::sort(pads.begin(), pads.end());
    // A pad shared by several pins appears once.
    pads.erase(std::unique(pads.begin(), pads.end()), pads.end());
    return pads;
}

std::optional<PinOnePad> pin_one_pad(const PlacedComponent& c) {
    // Pin "1" is preferred, then "a1" or "A1", then the first pin. The result carries that pin's
    // pad, which may be unset.
    if (c.pins.empty()) return std::nullopt;
    const ComponentPin* chosen = nullptr;
    for (const ComponentPin& p : c.pins)
        if (p.name == "1") {
            chosen = &p;
            break;
        }
    if (!chosen)
        for (const ComponentPin& p : c.pins)
            if (p.name == "a1" || p.name == "A1") {
                chosen = &p;
                break;
            }
    if (!chosen) chosen = &c.pins.front();
    return PinOnePad{chosen->x, chosen->y, chosen->pad};
}

} // namespace tarvek::design
