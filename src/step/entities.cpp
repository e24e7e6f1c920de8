// Entity readers: numbers, points, frames, transformations, units, colours, curves and surfaces.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/text.h"
#include "step/reader.h"

namespace tarvek::step {

namespace {

// The parameters of the first of `names` the instance is (simple) or has (complex parts, asked in
// the order given).
std::optional<Params> match(const ExchangeFile& f, const EntityInstance& e,
                            std::initializer_list<std::string_view> names) {
    // The order of `names` sets priority: the first name found is returned even if a later name
    // would also match. No match, or an empty list, gives nullopt.
    for (std::string_view n : names)
        if (auto p = f.find_by_type(e, n)) return p;
    return std::nullopt;
}

// Out-of-range indices give nullptr instead of failing. Callers such as scaled_number treat that
// as a missing value.
const Param* at(Params p, std::size_t i) {
    return i < p.size() ? &p[i] : nullptr;
}

std::vector<std::int64_t> integers_of(const ExchangeFile& f, const Param& list) {
    std::vector<std::int64_t> out;
    for (const Param& e : f.list(list))
        if (auto v = integer_value(f, e)) out.push_back(*v);
    return out;
}
// Integer elements come back as doubles and non-numeric elements are skipped, so positions can
// shift relative to the source list.
std::vector<double> numbers_of(const ExchangeFile& f, const Param& list) {
    std::vector<double> out;
    for (const Param& e : f.list(list))
        if (auto v = number_value(f, e)) out.push_back(*v);
    return out;
}

bool is_list(Params p, std::size_t i) {
    return i < p.size() && p[i].kind == ParamKind::List;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Numbers, points, frames

std::optional<double> number_value(const ExchangeFile& f, const Param& p) {
    // Typed wrappers are peeled off one level at a time. After 80 levels the loop stops, and a
    // value still wrapped falls through to nullopt, as does any non-numeric kind.
    const Param* q = &p;
    for (int guard = 0; guard < 80 && q->kind == ParamKind::Typed; ++guard)
        q = &f.inner(*q);
    if (q->kind == ParamKind::Integer) return double(q->integer);
    if (q->kind == ParamKind::Real) return q->real;
    return std::nullopt;
}

// A real is accepted only if it is whole and its magnitude is below 9e15, which keeps it where
// doubles hold integers exactly and the cast to int64 is defined. For example, 3.0 gives 3, while
// 3.5 and 1e16 give nullopt.
std::optional<std::int64_t> integer_value(const ExchangeFile& f, const Param& p) {
    const Param* q = &p;
    for (int guard = 0; guard < 80 && q->kind == ParamKind::Typed; ++guard)
        q = &f.inner(*q);
    if (q->kind == ParamKind::Integer) return q->integer;
    if (q->kind == ParamKind::Real && std::trunc(q->real) == q->real && std::abs(q->real) < 9e15)
        return std::int64_t(q->real);
    return std::nullopt;
}

// A null pointer, a non-numeric value or an overflowing product all give nullopt. For example,
// 1e308 scaled by 1000 is infinite and is rejected.
std::optional<double> scaled_number(const ExchangeFile& f, const Param* p, double factor) {
    if (!p) return std::nullopt;
    auto v = number_value(f, *p);
    if (!v) return std::nullopt;
    const double r = *v * factor;
    if (!std::isfinite(r)) return std::nullopt;
    return r;
}

namespace {
// Parameter 1 holds the coordinate list. Only x is required; a missing or non-numeric y or z stays
// 0, so (5.) reads as (5, 0, 0). Extra coordinates beyond three are ignored.
std::optional<Vec3> coordinates(const ExchangeFile& f, Params p) {
    if (p.size() < 2 || p[1].kind != ParamKind::List) return std::nullopt;
    Params c = f.list(p[1]);
    if (c.empty()) return std::nullopt;
    auto x = number_value(f, c[0]);
    if (!x) return std::nullopt;
    Vec3 v{*x, 0, 0};
    if (c.size() > 1)
        if (auto y = number_value(f, c[1])) v.y = *y;
    if (c.size() > 2)
        if (auto z = number_value(f, c[2])) v.z = *z;
    return v;
}
} // namespace

// The point is scaled by `factor`, the length unit. A result that becomes non-finite after scaling
// is rejected rather than returned.
std::optional<Vec3> read_cartesian_point(const ExchangeFile& f, std::uint64_t id, double factor) {
    const EntityInstance* e = f.find(id);
    if (!e) return std::nullopt;
    auto p = f.find_by_type(*e, "CARTESIAN_POINT");
    if (!p) return std::nullopt;
    auto v = coordinates(f, *p);
    if (!v) return std::nullopt;
    Vec3 r = *v * factor;
    if (!finite(r)) return std::nullopt;
    return r;
}

// Directions are unitless, so no length factor is applied. The vector is normalized, and when
// normalized refuses it the direction is unreadable.
std::optional<Vec3> read_direction(const ExchangeFile& f, std::uint64_t id) {
    const EntityInstance* e = f.find(id);
    if (!e) return std::nullopt;
    auto p = f.find_by_type(*e, "DIRECTION");
    if (!p) return std::nullopt;
    auto v = coordinates(f, *p);
    if (!v) return std::nullopt;
    Vec3 n;
    if (!normalized(*v, n)) return std::nullopt;
    return n;
}

// Parameter 1 of a VERTEX_POINT refers to its CARTESIAN_POINT, which is read with the same length
// factor.
std::optional<Vec3> read_vertex_point(const ExchangeFile& f, std::uint64_t id, double factor) {
    const EntityInstance* e = f.find(id);
    if (!e) return std::nullopt;
    auto p = f.find_by_type(*e, "VERTEX_POINT");
    if (!p) return std::nullopt;
    auto r = ref_at(*p, 1);
    if (!r) return std::nullopt;
    return read_cartesian_point(f, *r, factor);
}

// Reading is all-or-nothing: one element that is not a reference, or one unreadable point, fails
// the whole list. An empty list gives an empty vector.
std::optional<std::vector<Vec3>> read_point_list(const ExchangeFile& f, const Param& list, double factor) {
    if (list.kind != ParamKind::List) return std::nullopt;
    std::vector<Vec3> out;
    out.reserve(list.a);
    for (const Param& e : f.list(list)) {
        if (e.kind != ParamKind::Ref) return std::nullopt;
        auto p = read_cartesian_point(f, e.ref, factor);
        if (!p) return std::nullopt;
        out.push_back(*p);
    }
    return out;
}

// Each row is read with read_point_list, and any bad row fails the grid. Rows are not checked for
// equal length here.
std::optional<std::vector<std::vector<Vec3>>> read_point_grid(const ExchangeFile& f, const Param& list,
                                                              double factor) {
    if (list.kind != ParamKind::List) return std::nullopt;
    std::vector<std::vector<Vec3>> out;
    for (const Param& row : f.list(list)) {
        auto r = read_point_list(f, row, factor);
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

// The placement types are tried in a fixed order: 3D, then axis-1, then 2D. The location at
// parameter 1 is required. Directions that are missing or unreadable are passed to axis_frame as
// null pointers, leaving the choice of those axes to it.
std::optional<Placement> read_placement(const ReaderState& s, std::uint64_t id) {
    const ExchangeFile& f = *s.file;
    const EntityInstance* e = f.find(id);
    if (!e) return std::nullopt;
    int kind = 0;
    std::optional<Params> p;
    if ((p = f.find_by_type(*e, "AXIS2_PLACEMENT_3D")))
        kind = 3;
    else if ((p = f.find_by_type(*e, "AXIS1_PLACEMENT")))
        kind = 1;
    else if ((p = f.find_by_type(*e, "AXIS2_PLACEMENT_2D")))
        kind = 2;
    else
        return std::nullopt;
    // Parameter 1 must exist for the location, so a list with fewer than two entries cannot be a
    // placement.
    if (p->size() < 2) return std::nullopt;
    auto loc_ref = ref_at(*p, 1);
    if (!loc_ref) return std::nullopt;
    auto loc = read_cartesian_point(f, *loc_ref, s.length_factor);
    if (!loc) return std::nullopt;
    auto dir = [&](std::size_t i) -> std::optional<Vec3> {
        auto r = ref_at(*p, i);
        return r ? read_direction(f, *r) : std::nullopt;
    };
    std::optional<Vec3> axis, ref;
    // For the 3D form, parameter 2 is the axis and parameter 3 the reference direction. The axis-1
    // form has only an axis, while in the 2D form parameter 2 is the reference direction.
    if (kind == 3) {
        axis = dir(2);
        ref = dir(3);
    } else if (kind == 1) {
        axis = dir(2);
    } else {
        ref = dir(2);
    }
    return axis_frame(*loc, axis ? &*axis : nullptr, ref ? &*ref : nullptr);
}

// Two transformation forms are handled; any other entity gives nullopt.
std::optional<Transform> read_transformation(const ReaderState& s, std::uint64_t id) {
    const ExchangeFile& f = *s.file;
    const EntityInstance* e = f.find(id);
    if (!e) return std::nullopt;
    // Parameters 2 and 3 are both placements. The result combines B's placement with the rigid
    // inverse of A's through Transform::then, so both placements must be readable.
    if (auto p = f.find_by_type(*e, "ITEM_DEFINED_TRANSFORMATION")) {
        if (p->size() < 4) return std::nullopt;
        auto r1 = ref_at(*p, 2), r2 = ref_at(*p, 3);
        if (!r1 || !r2) return std::nullopt;
        auto A = read_placement(s, *r1), B = read_placement(s, *r2);
        if (!A || !B) return std::nullopt;
        return Transform::then(Transform::from_placement(*B), Transform::from_placement(*A).inverse_rigid());
    }
    // Parameter indices are: 2 for the first axis, 3 for the second axis, 4 for the origin, 5 for
    // the scale and 6 for the third axis. Every one of them is optional.
    if (auto p = f.find_by_type(*e, "CARTESIAN_TRANSFORMATION_OPERATOR_3D")) {
        auto dir = [&](std::size_t i) -> std::optional<Vec3> {
            auto r = ref_at(*p, i);
            return r ? read_direction(f, *r) : std::nullopt;
        };
        auto axis1 = dir(2), axis2 = dir(3), axis3 = dir(6);
        Vec3 origin;
        if (auto r = ref_at(*p, 4))
            if (auto o = read_cartesian_point(f, *r, s.length_factor)) origin = *o;
        // When the scale is missing or non-numeric it stays at 1. An unreadable origin leaves
        // `origin` default-constructed.
        double scale = 1.0;
        if (const Param* sp = at(*p, 5))
            if (auto v = number_value(f, *sp)) scale = *v;
        // When no third axis is given, it is derived as the normalized cross product of the first
        // two axes. If either of those is missing, or they are parallel so the cross cannot be
        // normalized, it stays empty and axis_frame chooses.
        std::optional<Vec3> z = axis3;
        if (!z && axis1 && axis2) {
            Vec3 n;
            if (normalized(cross(*axis1, *axis2), n)) z = n;
        }
        const Placement pl = axis_frame(origin, z ? &*z : nullptr, axis1 ? &*axis1 : nullptr);
        Transform t = Transform::from_placement(pl);
        // The scale multiplies every entry of the linear part. The translation is then set to the
        // origin, which is not scaled.
        for (double& m : t.linear)
            m *= scale;
        t.translation = origin;
        return t;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Units, styles, colours

namespace {

// A unit chain deeper than this (one that loops back on itself) makes the whole unit unreadable.
constexpr int kMaxUnitDepth = 8;

// Beyond kMaxUnitDepth levels, `too_deep` is set and is checked after each nested call, so a
// looping chain fails at every level instead of yielding a partial factor. `factor` is the base
// value for the unit, which read_units passes as 1000 for length and 1 for angle.
std::optional<double> read_unit_at(const ReaderState& s, const EntityInstance& unit, double factor, int depth,
                                   bool& too_deep) {
    const ExchangeFile& f = *s.file;
    if (depth > kMaxUnitDepth) {
        too_deep = true;
        return std::nullopt;
    }
    // An SI prefix multiplies the base; a missing or unlisted prefix leaves it at 1. For example,
    // a millimetre read with base 1000 gives 1000 × 0.001 = 1.
    if (auto p = f.find_by_type(unit, "SI_UNIT")) {
        double prefix = 1.0;
        if (!p->empty() && (*p)[0].kind == ParamKind::Enum) {
            std::string_view w = f.text((*p)[0]);
            if (w == "DECI")
                prefix = 0.1;
            else if (w == "NANO")
                prefix = 1e-9;
            else if (w == "KILO")
                prefix = 1000;
            else if (w == "MILLI")
                prefix = 0.001;
            else if (w == "CENTI")
                prefix = 0.01;
            else if (w == "MICRO")
                prefix = 1e-6;
        }
        return factor * prefix;
    }
    // A conversion-based unit points at a measure (parameter 1). That measure holds a numeric
    // value (parameter 0) and the unit it is expressed in (parameter 1).
    auto p = f.find_by_type(unit, "CONVERSION_BASED_UNIT");
    if (!p || p->size() < 2) return std::nullopt;
    auto r = ref_at(*p, 1);
    if (!r) return std::nullopt;
    const EntityInstance* m = f.find(*r);
    if (!m) return std::nullopt;
    std::optional<Params> mp;
    // A simple measure instance is taken by its parameters whatever its type is. A complex one is
    // searched for the three measure types in the order listed.
    if (!m->complex)
        mp = f.params(f.parts(*m)[0]);
    else
        mp = match(f, *m, {"MEASURE_WITH_UNIT", "LENGTH_MEASURE_WITH_UNIT", "PLANE_ANGLE_MEASURE_WITH_UNIT"});
    if (!mp || mp->empty()) return std::nullopt;
    auto value = number_value(f, (*mp)[0]);
    if (!value) return std::nullopt;
    // The inner unit is read with the same base and replaces it. For an inch given as 25.4
    // millimetres, the inner unit gives 1 and the result is 1 × 25.4 = 25.4. An unreadable inner
    // unit leaves the base as passed in.
    if (auto ur = ref_at(*mp, 1))
        if (const EntityInstance* u = f.find(*ur)) {
            auto inner = read_unit_at(s, *u, factor, depth + 1, too_deep);
            if (too_deep) return std::nullopt;
            if (inner) factor = *inner;
        }
    return factor * *value;
}

} // namespace

// This wrapper starts with a fresh `too_deep` flag so callers see only the value or nullopt.
std::optional<double> read_unit(const ReaderState& s, const EntityInstance& unit, double factor, int depth) {
    bool too_deep = false;
    return read_unit_at(s, unit, factor, depth, too_deep);
}

// Names are matched without regard to case. An unlisted name gives nullopt, and alpha is always
// 255.
std::optional<Rgba> predefined_colour(std::string_view name) {
    static constexpr std::pair<std::string_view, Rgba> kTable[] = {
        {"red", {255, 0, 0, 255}},      {"green", {0, 255, 0, 255}},     {"blue", {0, 0, 255, 255}},
        {"yellow", {255, 255, 0, 255}}, {"magenta", {255, 0, 255, 255}}, {"cyan", {0, 255, 255, 255}},
        {"black", {0, 0, 0, 255}},      {"white", {255, 255, 255, 255}}};
    for (const auto& [n, c] : kTable)
        if (eq_ignore_case(n, name)) return c;
    return std::nullopt;
}

// The search is depth-first and the first colour found wins. `visited` holds entity ids already
// seen, so a reference cycle or a shared sub-entity is entered only once per search. Depth is
// capped at 13 levels.
std::optional<Rgba> read_colour(const ReaderState& s, const Param& p, int depth,
                                std::unordered_set<std::uint64_t>& visited) {
    const ExchangeFile& f = *s.file;
    if (depth >= 13) return std::nullopt;
    switch (p.kind) {
    case ParamKind::Typed:
        return read_colour(s, f.inner(p), depth + 1, visited);
    case ParamKind::List:
        for (const Param& e : f.list(p))
            if (auto c = read_colour(s, e, depth + 1, visited)) return c;
        return std::nullopt;
    case ParamKind::Ref: {
        // The id is recorded before the lookup, so even an id that cannot be found is not tried
        // twice.
        if (!visited.insert(p.ref).second) return std::nullopt;
        const EntityInstance* e = f.find(p.ref);
        if (!e) return std::nullopt;
        // A curve style never yields a colour here, and its contents are not searched.
        if (f.has_type(*e, "CURVE_STYLE")) return std::nullopt;
        if (auto rgb = f.find_by_type(*e, "COLOUR_RGB")) {
            Rgba c{0, 0, 0, 255};
            // Components 1 to 3 are clamped to [0, 1] and scaled to 0–255 with rounding, so 0.5
            // becomes round(127.5) = 128. A NaN passes through std::clamp unchanged and is then
            // mapped to 0. Any missing or non-numeric component fails the whole colour.
            for (int i = 0; i < 3; ++i) {
                const Param* q = at(*rgb, std::size_t(i + 1));
                auto v = q ? number_value(f, *q) : std::nullopt;
                if (!v) return std::nullopt;
                const double x = std::round(std::clamp(*v, 0.0, 1.0) * 255.0);
                c[std::size_t(i)] = std::uint8_t(std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 255.0));
            }
            return c;
        }
        // Only a string name is accepted. A pre-defined colour with any other first parameter
        // gives nullopt without searching further.
        if (auto pre = f.find_by_type(*e, "DRAUGHTING_PRE_DEFINED_COLOUR")) {
            if (!pre->empty() && (*pre)[0].kind == ParamKind::String)
                return predefined_colour(f.text((*pre)[0]));
            return std::nullopt;
        }
        // For any other entity, every parameter of every part is searched in order, one level
        // deeper.
        for (const EntityPart& part : f.parts(*e))
            for (const Param& q : f.params(part))
                if (auto c = read_colour(s, q, depth + 1, visited)) return c;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

namespace {

// These are the item types that mark a representation as holding shape geometry, for choosing the
// unit context in read_units.
const std::string_view kShapeItemTypes[] = {
    "MANIFOLD_SOLID_BREP",       "BREP_WITH_VOIDS",          "FACETED_BREP", "CLOSED_SHELL", "OPEN_SHELL",
    "SHELL_BASED_SURFACE_MODEL", "FACE_BASED_SURFACE_MODEL", "ADVANCED_FACE"};

// Only simple instances are considered, so a complex instance with one of these types does not
// count.
bool is_shape_item(const ExchangeFile& f, std::uint64_t id) {
    const EntityInstance* e = f.find(id);
    if (!e || e->complex) return false;
    const std::string_view n = f.simple_name(*e);
    return std::find(std::begin(kShapeItemTypes), std::end(kShapeItemTypes), n) != std::end(kShapeItemTypes);
}

// This returns an empty view for an instance without parts, which is_representation_type is then
// given to test.
std::string_view first_name(const ExchangeFile& f, const EntityInstance& e) {
    if (e.part_count == 0) return {};
    return f.type_name(f.parts(e)[0].type);
}

// Length and angle units listed by a GLOBAL_UNIT_ASSIGNED_CONTEXT.
void units_of_context(const ReaderState& s, const EntityInstance& ctx, std::optional<double>& length,
                      std::optional<double>& angle) {
    // Only units still unset are filled in, and within the list the first readable length or angle
    // unit wins. The base is 1000 for length and 1 for angle, matching read_units.
    const ExchangeFile& f = *s.file;
    auto p = f.find_by_type(ctx, "GLOBAL_UNIT_ASSIGNED_CONTEXT");
    if (!p || p->empty() || (*p)[0].kind != ParamKind::List) return;
    for (const Param& u : f.list((*p)[0])) {
        if (u.kind != ParamKind::Ref) continue;
        const EntityInstance* e = f.find(u.ref);
        if (!e) continue;
        if (!length && f.has_type(*e, "LENGTH_UNIT")) length = read_unit(s, *e, 1000.0);
        if (!angle && f.has_type(*e, "PLANE_ANGLE_UNIT")) angle = read_unit(s, *e, 1.0);
    }
}

// Exporters often define an SI unit only as part of a conversion-based unit, so the first unit in the
// file is not the file's unit: the context of the shapes says which units apply.
void read_units(ReaderState& s) {
    // Three passes run in order, each filling only what is still unset. Pass one uses the context
    // of the first representation that holds a shape item. Pass two uses the first unit context
    // that yields any unit. Pass three uses any length or angle unit in ascending entity order.
    const ExchangeFile& f = *s.file;
    std::optional<double> length, angle;
    for (std::uint64_t id : f.ascending_numbers()) {
        const EntityInstance* e = f.find(id);
        if (!is_representation_type(first_name(f, *e))) continue;
        Params p = f.params(f.parts(*e)[0]);
        // Parameter 1 is the item list and parameter 2 the context reference. Representations
        // without both are skipped.
        if (p.size() < 3 || p[1].kind != ParamKind::List || p[2].kind != ParamKind::Ref) continue;
        bool shape = false;
        for (const Param& it : f.list(p[1]))
            if (it.kind == ParamKind::Ref && is_shape_item(f, it.ref)) {
                shape = true;
                break;
            }
        if (!shape) continue;
        if (const EntityInstance* ctx = f.find(p[2].ref)) units_of_context(s, *ctx, length, angle);
        // The first representation that holds shape items ends this pass, even if its context gave
        // no units or could not be found.
        break;
    }
    if (!length || !angle) {
        for (std::uint64_t id : f.ascending_numbers()) {
            const EntityInstance* e = f.find(id);
            if (!f.has_type(*e, "GLOBAL_UNIT_ASSIGNED_CONTEXT")) continue;
            std::optional<double> l, a;
            units_of_context(s, *e, l, a);
            // A context that yields neither unit is skipped. The first context that yields either
            // unit ends the pass, even if it supplies only one of the two.
            if (!l && !a) continue;
            if (!length) length = l;
            if (!angle) angle = a;
            break;
        }
    }
    // If a read_unit call here fails, that unit stays unset, so a later unit entity can still
    // supply it.
    for (std::uint64_t id : f.ascending_numbers()) {
        if (length && angle) break;
        const EntityInstance* e = f.find(id);
        if (!length && f.has_type(*e, "LENGTH_UNIT")) length = read_unit(s, *e, 1000.0);
        if (!angle && f.has_type(*e, "PLANE_ANGLE_UNIT")) angle = read_unit(s, *e, 1.0);
    }
    // When no pass finds a unit, the state keeps whatever factor it already had.
    if (length) s.length_factor = *length;
    if (angle) s.angle_factor = *angle;
}

// Entities are scanned in ascending order. Parameter 1 holds the styles and parameter 2 the styled
// item.
void read_styles(ReaderState& s) {
    const ExchangeFile& f = *s.file;
    std::vector<std::pair<std::uint64_t, Rgba>> overrides;
    std::unordered_set<std::uint64_t> visited;
    for (std::uint64_t id : f.ascending_numbers()) {
        const EntityInstance* e = f.find(id);
        std::optional<Params> p;
        bool over = false;
        // The over-riding type is checked first; the result of `over` decides later whether the
        // colour replaces an existing one.
        if ((p = f.find_by_type(*e, "OVER_RIDING_STYLED_ITEM")))
            over = true;
        else if (!(p = f.find_by_type(*e, "STYLED_ITEM")))
            continue;
        if (p->size() <= 2 || (*p)[2].kind != ParamKind::Ref) continue;
        // The visited set is reset for each styled item, so a shared colour entity can serve
        // several items.
        visited.clear();
        auto c = read_colour(s, (*p)[1], 0, visited);
        if (!c) continue;
        // For plain styles, emplace keeps the first colour seen for an item. Overrides are held
        // back until the end.
        if (over)
            overrides.emplace_back((*p)[2].ref, *c);
        else
            s.colours.emplace((*p)[2].ref, *c);
    }
    // Overrides are applied after all plain styles, so they take precedence whatever their
    // position in the file. Among several overrides for one item, the last in ascending order
    // wins.
    for (const auto& [item, c] : overrides)
        s.colours[item] = c;
}

} // namespace

// The tolerances are set before any reading, and units are read before styles. The summary copies
// the factors only after read_units, so it reports the factors actually used.
ReaderState read_units_and_styles(const ExchangeFile& file, const TessellationOptions& options) {
    ReaderState s;
    s.file = &file;
    s.options = &options;
    // The distance tolerance is at least 0.0001. Because std::max returns its first argument when
    // that argument is NaN, the NaN check below is still needed.
    s.distance_tol = std::max(options.chord_tolerance, 0.0001);
    if (std::isnan(s.distance_tol)) s.distance_tol = 0.0001;
    // The angle is clamped to 1–45 degrees, with NaN falling back to 15 degrees. For example, 30
    // degrees gives about 0.5236 radians.
    double deg = std::clamp(options.max_angle_deg, 1.0, 45.0);
    if (std::isnan(deg)) deg = 15.0;
    s.angle_tol = deg * kPi / 180.0;
    s.summary.schema_names = file.schema_names;
    s.summary.unreadable = file.unreadable;
    read_units(s);
    s.summary.length_factor = s.length_factor;
    s.summary.angle_factor = s.angle_factor;
    read_styles(s);
    return s;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Curves

namespace {

// Knot expansion and the degree check fail quietly. Only a rejection by BSplineCurve::make is
// counted, under the reason "invalid B-spline curve".
std::optional<Curve> check_bspline_curve(ReaderState& s, std::optional<std::int64_t> degree,
                                         const std::vector<Vec3>& points, const std::vector<double>* weights,
                                         const std::vector<std::int64_t>& mults,
                                         const std::vector<double>& knots) {
    auto expanded = expand_knots(mults, knots);
    if (!expanded) return std::nullopt;
    if (!degree || *degree < 0) return std::nullopt;
    auto c = BSplineCurve::make(*degree, points, weights, std::move(*expanded));
    if (!c) {
        s.count_reason("invalid B-spline curve");
        return std::nullopt;
    }
    // Inversion data is prepared once here, before the curve is wrapped and handed out.
    c->prepare_inversion();
    return Curve{std::move(*c)};
}

} // namespace

// The loop follows wrapper curves through parameter 1 to their basis curve. Each step raises
// `depth`, and the walk stops past 8. Trim and association data of the wrappers are not read, so
// the basis curve is returned whole.
std::optional<Curve> read_curve(ReaderState& s, std::uint64_t id, int depth) {
    const ExchangeFile& f = *s.file;
    for (;;) {
        if (depth > 8) return std::nullopt;
        const EntityInstance* e = f.find(id);
        if (!e) return std::nullopt;
        if (e->complex) {
            // For a complex B-spline curve, the degree and points come from one part, the
            // multiplicities and knots (parameters 0 and 1) from another, and optional weights
            // from a third.
            auto b = f.find_by_type(*e, "B_SPLINE_CURVE");
            if (!b || b->size() < 2) return std::nullopt;
            auto degree = integer_value(f, (*b)[0]);
            auto pts = read_point_list(f, (*b)[1], s.length_factor);
            if (!degree || !pts) return std::nullopt;
            auto k = f.find_by_type(*e, "B_SPLINE_CURVE_WITH_KNOTS");
            if (!k || !is_list(*k, 0) || !is_list(*k, 1)) return std::nullopt;
            std::optional<std::vector<double>> weights;
            if (auto r = f.find_by_type(*e, "RATIONAL_B_SPLINE_CURVE"))
                if (is_list(*r, 0)) weights = numbers_of(f, (*r)[0]);
            return check_bspline_curve(s, degree, *pts, weights ? &*weights : nullptr,
                                       integers_of(f, (*k)[0]), numbers_of(f, (*k)[1]));
        }
        // Simple instances are dispatched on their type name, using the parameters of their single
        // part.
        const std::string_view name = f.simple_name(*e);
        Params p = f.params(f.parts(*e)[0]);
        // The point is parameter 1, and the vector is parameter 2. Only the vector's direction
        // (its parameter 1) is used; its magnitude is ignored.
        if (name == "LINE") {
            if (p.size() < 3) return std::nullopt;
            auto pr = ref_at(p, 1), vr = ref_at(p, 2);
            if (!pr || !vr) return std::nullopt;
            auto pt = read_cartesian_point(f, *pr, s.length_factor);
            const EntityInstance* ve = f.find(*vr);
            if (!pt || !ve) return std::nullopt;
            auto vp = f.find_by_type(*ve, "VECTOR");
            if (!vp) return std::nullopt;
            auto dr = ref_at(*vp, 1);
            if (!dr) return std::nullopt;
            auto dir = read_direction(f, *dr);
            if (!dir) return std::nullopt;
            return Curve{LineCurve{*pt, *dir}};
        }
        // Radii are scaled to length units and must be positive. The `!(r > 0)` form also rejects
        // NaN.
        if (name == "CIRCLE" || name == "ELLIPSE") {
            auto r = ref_at(p, 1);
            if (!r) return std::nullopt;
            auto pl = read_placement(s, *r);
            if (!pl) return std::nullopt;
            auto r1 = scaled_number(f, at(p, 2), s.length_factor);
            if (!r1 || !(*r1 > 0)) return std::nullopt;
            if (name == "CIRCLE") return Curve{CircleCurve{*pl, *r1}};
            auto r2 = scaled_number(f, at(p, 3), s.length_factor);
            if (!r2 || !(*r2 > 0)) return std::nullopt;
            return Curve{EllipseCurve{*pl, *r1, *r2}};
        }
        // Unreadable or non-reference points are skipped rather than failing the curve, but at
        // least two must remain.
        if (name == "POLYLINE") {
            if (!is_list(p, 1)) return std::nullopt;
            PolylineCurve pl;
            for (const Param& q : f.list(p[1]))
                if (q.kind == ParamKind::Ref)
                    if (auto pt = read_cartesian_point(f, q.ref, s.length_factor)) pl.points.push_back(*pt);
            if (pl.points.size() < 2) return std::nullopt;
            return Curve{std::move(pl)};
        }
        // Parameter indices are: 1 for the degree, 2 for the control points, 6 for the
        // multiplicities and 7 for the knots. This simple form has no weights.
        if (name == "B_SPLINE_CURVE_WITH_KNOTS") {
            if (p.size() < 8 || !is_list(p, 6) || !is_list(p, 7)) return std::nullopt;
            auto degree = integer_value(f, p[1]);
            auto pts = read_point_list(f, p[2], s.length_factor);
            if (!degree || !pts) return std::nullopt;
            return check_bspline_curve(s, degree, *pts, nullptr, integers_of(f, p[6]), numbers_of(f, p[7]));
        }
        if (name == "SEAM_CURVE" || name == "SURFACE_CURVE" || name == "TRIMMED_CURVE" ||
            name == "INTERSECTION_CURVE" || name == "BOUNDED_SURFACE_CURVE") {
            auto r = ref_at(p, 1);
            if (!r) return std::nullopt;
            id = *r;
            ++depth;
            continue;
        }
        // Any other type name is counted as unsupported and gives nullopt.
        s.count_unsupported(name);
        return std::nullopt;
    }
}

// Failures are cached as nullptr too, so a bad id is read, and its reasons or unsupported types
// counted, only once.
std::shared_ptr<const Curve> curve_cached(ReaderState& s, std::uint64_t id) {
    auto it = s.curves.find(id);
    if (it != s.curves.end()) return it->second;
    auto c = read_curve(s, id, 0);
    std::shared_ptr<const Curve> ptr = c ? std::make_shared<const Curve>(std::move(*c)) : nullptr;
    s.curves.emplace(id, ptr);
    return ptr;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Surfaces

namespace {

// As with curves, only a rejection by make is counted, and the surface is shared through a
// shared_ptr after its inversion data is prepared.
std::optional<Surface> read_bspline_surface(ReaderState& s, std::optional<std::int64_t> du,
                                            std::optional<std::int64_t> dv,
                                            const std::vector<std::vector<Vec3>>& grid,
                                            const std::vector<std::vector<double>>* weights, const Param& um,
                                            const Param& vm, const Param& uk, const Param& vk) {
    const ExchangeFile& f = *s.file;
    auto ku = expand_knots(integers_of(f, um), numbers_of(f, uk));
    if (!ku) return std::nullopt;
    auto kv = expand_knots(integers_of(f, vm), numbers_of(f, vk));
    if (!kv) return std::nullopt;
    if (!du || !dv || *du < 0 || *dv < 0) return std::nullopt;
    auto b = BSplineSurface::make(*du, *dv, grid, weights, std::move(*ku), std::move(*kv));
    if (!b) {
        s.count_reason("invalid B-spline surface");
        return std::nullopt;
    }
    b->prepare_inversion();
    return Surface{BSplineSurfaceRef{std::make_shared<const BSplineSurface>(std::move(*b))}};
}

// `k` counts the trimmed or bounded wrappers followed; reaching 9 stops the walk. It is also
// passed as k + 1 to read_curve when reading revolution and extrusion profiles.
std::optional<Surface> read_surface_at(ReaderState& s, std::uint64_t id, int k) {
    const ExchangeFile& f = *s.file;
    for (;;) {
        const EntityInstance* e = f.find(id);
        if (!e) return std::nullopt;
        if (e->complex) {
            auto b = f.find_by_type(*e, "B_SPLINE_SURFACE");
            if (!b || b->size() < 3) return std::nullopt;
            auto du = integer_value(f, (*b)[0]), dv = integer_value(f, (*b)[1]);
            if (!du || !dv) return std::nullopt;
            auto grid = read_point_grid(f, (*b)[2], s.length_factor);
            if (!grid) return std::nullopt;
            auto kn = f.find_by_type(*e, "B_SPLINE_SURFACE_WITH_KNOTS");
            if (!kn || !is_list(*kn, 0) || !is_list(*kn, 1) || !is_list(*kn, 2) || !is_list(*kn, 3))
                return std::nullopt;
            std::optional<std::vector<std::vector<double>>> weights;
            // A weight row that is not a list becomes an empty row, which keeps the rows aligned
            // with the point grid's rows.
            if (auto r = f.find_by_type(*e, "RATIONAL_B_SPLINE_SURFACE"))
                if (is_list(*r, 0) && (*r)[0].a > 0) {
                    weights.emplace();
                    for (const Param& row : f.list((*r)[0]))
                        weights->push_back(row.kind == ParamKind::List ? numbers_of(f, row)
                                                                       : std::vector<double>{});
                }
            return read_bspline_surface(s, du, dv, *grid, weights ? &*weights : nullptr, (*kn)[0], (*kn)[1],
                                        (*kn)[2], (*kn)[3]);
        }
        const std::string_view name = f.simple_name(*e);
        Params p = f.params(f.parts(*e)[0]);
        // Each of these lambdas reads from the current `p`. For the analytic surfaces, parameter 1
        // is the placement and parameters 2 and up are the dimensions.
        auto placement = [&]() -> std::optional<Placement> {
            auto r = ref_at(p, 1);
            return r ? read_placement(s, *r) : std::nullopt;
        };
        auto length = [&](std::size_t i) { return scaled_number(f, at(p, i), s.length_factor); };
        if (name == "PLANE") {
            auto pl = placement();
            if (!pl) return std::nullopt;
            return Surface{PlaneSurface{*pl}};
        }
        // The radius is only required to be finite after scaling; its sign is not checked here.
        if (name == "CYLINDRICAL_SURFACE" || name == "SPHERICAL_SURFACE") {
            auto pl = placement();
            auto r = length(2);
            if (!pl || !r) return std::nullopt;
            if (name == "CYLINDRICAL_SURFACE") return Surface{CylinderSurface{*pl, *r}};
            return Surface{SphereSurface{*pl, *r}};
        }
        if (name == "CONICAL_SURFACE") {
            auto pl = placement();
            auto r = length(2);
            if (!pl || !r || p.size() < 4) return std::nullopt;
            auto a = number_value(f, p[3]);
            if (!a) return std::nullopt;
            // The angle is converted with the file's angle factor and must lie strictly within
            // ±π/2, which also rejects NaN. With degrees as the unit, 30 becomes about 0.5236.
            const double angle = *a * s.angle_factor;
            if (!(std::abs(angle) < kPi / 2)) return std::nullopt;
            return Surface{ConeSurface{*pl, *r, angle}};
        }
        // Both radii are taken as they are, and the degenerate torus shares this form.
        if (name == "TOROIDAL_SURFACE" || name == "DEGENERATE_TOROIDAL_SURFACE") {
            auto pl = placement();
            auto R = length(2), r = length(3);
            if (!pl || !R || !r) return std::nullopt;
            return Surface{TorusSurface{*pl, *R, *r}};
        }
        // Parameter 1 is the profile curve and parameter 2 the axis placement. Only the
        // placement's origin and z axis are passed on.
        if (name == "SURFACE_OF_REVOLUTION") {
            auto cr = ref_at(p, 1), ar = ref_at(p, 2);
            if (!cr || !ar) return std::nullopt;
            auto profile = read_curve(s, *cr, k + 1);
            if (!profile) return std::nullopt;
            auto axis = read_placement(s, *ar);
            if (!axis) return std::nullopt;
            return Surface{make_revolution(axis->origin, axis->z_axis,
                                           std::make_shared<const Curve>(std::move(*profile)))};
        }
        // Only the unit direction of the extrusion vector is kept; its magnitude is not read.
        if (name == "SURFACE_OF_LINEAR_EXTRUSION") {
            auto cr = ref_at(p, 1), vr = ref_at(p, 2);
            if (!cr || !vr) return std::nullopt;
            auto profile = read_curve(s, *cr, k + 1);
            if (!profile) return std::nullopt;
            const EntityInstance* ve = f.find(*vr);
            if (!ve) return std::nullopt;
            auto vp = f.find_by_type(*ve, "VECTOR");
            if (!vp) return std::nullopt;
            auto dr = ref_at(*vp, 1);
            if (!dr) return std::nullopt;
            auto dir = read_direction(f, *dr);
            if (!dir) return std::nullopt;
            return Surface{ExtrusionSurface{*dir, std::make_shared<const Curve>(std::move(*profile))}};
        }
        // Parameter indices are: 1 and 2 for the degrees, 3 for the point grid, and 8 to 11 for
        // the u and v multiplicities and knots.
        if (name == "B_SPLINE_SURFACE_WITH_KNOTS") {
            if (p.size() < 12 || !is_list(p, 8) || !is_list(p, 9) || !is_list(p, 10) || !is_list(p, 11))
                return std::nullopt;
            auto du = integer_value(f, p[1]), dv = integer_value(f, p[2]);
            if (!du || !dv) return std::nullopt;
            auto grid = read_point_grid(f, p[3], s.length_factor);
            if (!grid) return std::nullopt;
            return read_bspline_surface(s, du, dv, *grid, nullptr, p[8], p[9], p[10], p[11]);
        }
        if (name == "RECTANGULAR_TRIMMED_SURFACE" || name == "CURVE_BOUNDED_SURFACE") {
            auto r = ref_at(p, 1);
            if (!r) return std::nullopt;
            if (++k >= 9) return std::nullopt;
            id = *r;
            continue;
        }
        s.count_unsupported(name);
        return std::nullopt;
    }
}

} // namespace

// The wrapper count starts at zero.
std::optional<Surface> read_surface(ReaderState& s, std::uint64_t id) {
    return read_surface_at(s, id, 0);
}

// Failed reads are cached as nullopt, so a later lookup of the same id returns at once without
// re-reading or re-counting.
std::optional<Surface> surface_cached(ReaderState& s, std::uint64_t id) {
    auto it = s.surfaces.find(id);
    if (it != s.surfaces.end()) return it->second;
    auto surf = read_surface(s, id);
    s.surfaces.emplace(id, surf);
    return surf;
}

} // namespace tarvek::step
