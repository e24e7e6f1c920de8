/*
 * StepWriter builds a STEP exchange file as text by appending numbered instances to a data buffer.
 * Every builder method writes the instances it references first, through nested add calls, so each
 * id a line refers to is lower than its own. Ids start at 1 and rise by one per add. Callers
 * usually build solids, then a context, shape representations, styles and placements, feeding the
 * returned ids onward. text() then wraps the buffer in the exchange-file header and trailer.
 */
#pragma once
// Builds small STEP exchange files for tests: points, frames, B-rep solids (polyhedra, cylinders),
// representations with unit contexts, styles and assembly links.

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tarvek::step::testing {

class StepWriter {
public:
    // Adds an instance written as "#n=BODY;" and returns n.
    int add(const std::string& body) {
        // The id is taken before formatting, so the returned n is exactly the one written into the
        // line.
        const int n = next_++;
        data_ += fmt::format("#{}={};\n", n, body);
        return n;
    }
    // Const and non-destructive, so it can be called repeatedly as more instances are added.
    std::string text(const std::string& schema = "AUTOMOTIVE_DESIGN") const {
        return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_SCHEMA(('" + schema +
               "'));\nENDSEC;\nDATA;\n" + data_ + "ENDSEC;\nEND-ISO-10303-21;\n";
    }

    // Seventeen significant digits round-trip a double; whole numbers print without a decimal
    // point, so one is appended, e.g. 3 becomes "3." while 0.5 and 1e-20 are left as they are.
    static std::string r(double v) {
        return fmt::format("{:.17g}", v).find_first_of(".e") == std::string::npos ? fmt::format("{:.17g}.", v)
                                                                                  : fmt::format("{:.17g}", v);
    }
    int point(double x, double y, double z) {
        return add(fmt::format("CARTESIAN_POINT('',({},{},{}))", r(x), r(y), r(z)));
    }
    int dir(double x, double y, double z) {
        return add(fmt::format("DIRECTION('',({},{},{}))", r(x), r(y), r(z)));
    }
    // Writes three instances (origin point, z direction, x direction) before the placement; the
    // defaults give the identity frame at o.
    int axis2(std::array<double, 3> o, std::array<double, 3> z = {0, 0, 1},
              std::array<double, 3> x = {1, 0, 0}) {
        const int p = point(o[0], o[1], o[2]), zd = dir(z[0], z[1], z[2]), xd = dir(x[0], x[1], x[2]);
        return add(fmt::format("AXIS2_PLACEMENT_3D('',#{},#{},#{})", p, zd, xd));
    }
    int vertex(std::array<double, 3> p) {
        return add(fmt::format("VERTEX_POINT('',#{})", point(p[0], p[1], p[2])));
    }
    // The line runs through a with a unit direction and magnitude |b−a|, e.g. a=(0,0,0), b=(3,4,0)
    // gives direction (0.6,0.8,0) and magnitude 5; the edge runs v0→v1 with sense .T..
    int line_edge(int v0, int v1, std::array<double, 3> a, std::array<double, 3> b) {
        const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        const double l = std::sqrt(dx * dx + dy * dy + dz * dz);
        const int vec = add(fmt::format("VECTOR('',#{},{})", dir(dx / l, dy / l, dz / l), r(l)));
        const int line = add(fmt::format("LINE('',#{},#{})", point(a[0], a[1], a[2]), vec));
        return add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", v0, v1, line));
    }

    // A closed polyhedron: vertices and faces (vertex indices counter-clockwise seen from outside).
    // Returns the MANIFOLD_SOLID_BREP.
    int polyhedron(const std::vector<std::array<double, 3>>& vs, const std::vector<std::vector<int>>& faces) {
        // vid[i] is the VERTEX_POINT id for vs[i], so face indices map straight to instance ids.
        std::vector<int> vid;
        for (const auto& v : vs)
            vid.push_back(vertex(v));
        // Each undirected edge is written once, keyed by the direction it was first seen; a
        // neighbouring face that walks it the other way reuses it with orientation .F., which
        // keeps the shell closed.
        std::vector<std::pair<std::pair<int, int>, int>> edges;
        auto edge = [&](int a, int b) -> std::pair<int, bool> {
            for (const auto& [k, e] : edges) {
                if (k == std::pair{a, b}) return {e, true};
                if (k == std::pair{b, a}) return {e, false};
            }
            const int e =
                line_edge(vid[std::size_t(a)], vid[std::size_t(b)], vs[std::size_t(a)], vs[std::size_t(b)]);
            edges.push_back({{a, b}, e});
            return {e, true};
        };
        std::string face_refs;
        for (const auto& f : faces) {
            std::string oes;
            for (std::size_t i = 0; i < f.size(); ++i) {
                // The modulo wraps the last vertex back to the first, closing the loop.
                auto [e, fwd] = edge(f[i], f[(i + 1) % f.size()]);
                const int oe = add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", e, fwd ? ".T." : ".F."));
                oes += (oes.empty() ? "#" : ",#") + std::to_string(oe);
            }
            const int loop = add("EDGE_LOOP('',(" + oes + "))");
            const int bound = add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop));
            // Plane through the first vertex with the Newell normal.
            double n[3] = {0, 0, 0};
            // Newell's method: for a counter-clockwise face seen from outside, the sum points
            // outwards with length twice the area, e.g. the square (0,0,0),(1,0,0),(1,1,0),(0,1,0)
            // gives n=(0,0,2).
            for (std::size_t i = 0; i < f.size(); ++i) {
                const auto& a = vs[std::size_t(f[i])];
                const auto& b = vs[std::size_t(f[(i + 1) % f.size()])];
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
            const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const auto& o = vs[std::size_t(f[0])];
            // The plane's local z is the outward normal, and its x axis must be perpendicular to
            // it, hence perpendicular(n).
            const int plane =
                add(fmt::format("PLANE('',#{})", axis2(o, {n[0] / l, n[1] / l, n[2] / l}, perpendicular(n))));
            // same_sense .T. because the plane normal already points outwards.
            const int face = add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, plane));
            face_refs += (face_refs.empty() ? "#" : ",#") + std::to_string(face);
        }
        const int shell = add("CLOSED_SHELL('',(" + face_refs + "))");
        return add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
    }

    // Corners 0–3 lie at z0 and 4–7 at z1; the bottom face lists them reversed so its normal
    // points to −z; with x0<x1, y0<y1 and z0<z1 every face faces outwards.
    int box(double x0, double y0, double z0, double x1, double y1, double z1) {
        return polyhedron(
            {{x0, y0, z0},
             {x1, y0, z0},
             {x1, y1, z0},
             {x0, y1, z0},
             {x0, y0, z1},
             {x1, y0, z1},
             {x1, y1, z1},
             {x0, y1, z1}},
            {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
    }

    // A cylinder of radius r from z0 to z1 about the z axis: two planar caps and one cylindrical face
    // bounded by the two full circles.
    int cylinder(double r, double z0, double z1) {
        // Each circle edge is closed: it starts and ends at one vertex on the +x side of the axis.
        const int vb = vertex({r, 0, z0}), vt = vertex({r, 0, z1});
        const int cb = add(fmt::format("CIRCLE('',#{},{})", axis2({0, 0, z0}), StepWriter::r(r)));
        const int ct = add(fmt::format("CIRCLE('',#{},{})", axis2({0, 0, z1}), StepWriter::r(r)));
        // Cap and side share this edge curve through separate ORIENTED_EDGE instances made by
        // loop.
        const int eb = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vb, vb, cb));
        const int et = add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", vt, vt, ct));
        auto loop = [&](int e, bool fwd) {
            const int oe = add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", e, fwd ? ".T." : ".F."));
            return add(fmt::format("EDGE_LOOP('',(#{}))", oe));
        };
        // The bottom plane's normal is +z, so same_sense .F. turns the face to −z, outwards; the
        // top keeps .T..
        const int bottom = add(fmt::format("ADVANCED_FACE('',(#{}),#{},.F.)",
                                           add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop(eb, true))),
                                           add(fmt::format("PLANE('',#{})", axis2({0, 0, z0})))));
        const int top = add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)",
                                        add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", loop(et, true))),
                                        add(fmt::format("PLANE('',#{})", axis2({0, 0, z1})))));
        // The side face is trimmed by both circles, the top one reversed so the two bounds run
        // opposite ways; the cylindrical surface is unbounded in z and about the axis through the
        // origin.
        const int side = add(fmt::format(
            "ADVANCED_FACE('',(#{},#{}),#{},.T.)", add(fmt::format("FACE_BOUND('',#{},.T.)", loop(eb, true))),
            add(fmt::format("FACE_BOUND('',#{},.T.)", loop(et, false))),
            add(fmt::format("CYLINDRICAL_SURFACE('',#{},{})", axis2({0, 0, 0}), StepWriter::r(r)))));
        const int shell = add(fmt::format("CLOSED_SHELL('',(#{},#{},#{}))", bottom, top, side));
        return add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
    }

    // A millimetre/radian unit context (or the given unit instances).
    int context(const std::string& units = "") {
        // With no units given, a millimetre length unit and a radian angle unit are written;
        // otherwise units is inserted verbatim as a reference list such as "#5,#6".
        std::string u = units;
        if (u.empty()) {
            const int mm = add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
            const int rad = add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )");
            u = fmt::format("#{},#{}", mm, rad);
        }
        return add("( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((" + u +
                   ")) REPRESENTATION_CONTEXT('','') )");
    }
    // A shape representation holding the items.
    int shape_rep(const std::vector<int>& items, int ctx, const std::string& type = "SHAPE_REPRESENTATION") {
        // Joined as "#a,#b"; an empty list gives "()".
        std::string refs;
        for (int i : items)
            refs += (refs.empty() ? "#" : ",#") + std::to_string(i);
        return add(fmt::format("{}('',({}),#{})", type, refs, ctx));
    }
    // Colours `item` with an RGB surface colour.
    int style(int item, double r_, double g, double b, const std::string& type = "STYLED_ITEM") {
        // Chain of instances from colour up to the styled item; the components are written as
        // given, with no range check, and the styled item's id is returned.
        const int c = add(fmt::format("COLOUR_RGB('',{},{},{})", r(r_), r(g), r(b)));
        const int fill = add(fmt::format("FILL_AREA_STYLE_COLOUR('',#{})", c));
        const int fas = add(fmt::format("FILL_AREA_STYLE('',(#{}))", fill));
        const int ssfa = add(fmt::format("SURFACE_STYLE_FILL_AREA(#{})", fas));
        const int side = add(fmt::format("SURFACE_SIDE_STYLE('',(#{}))", ssfa));
        const int usage = add(fmt::format("SURFACE_STYLE_USAGE(.BOTH.,#{})", side));
        const int psa = add(fmt::format("PRESENTATION_STYLE_ASSIGNMENT((#{}))", usage));
        return add(fmt::format("{}('',(#{}),#{})", type, psa, item));
    }
    // Places `child` rep into `parent` rep with an item-defined transformation from the origin frame
    // to a frame at `o` with the given axes.
    int place(int child, int parent, std::array<double, 3> o, std::array<double, 3> z = {0, 0, 1},
              std::array<double, 3> x = {1, 0, 0}) {
        // The transformation maps the identity frame a onto frame b, so the child rep's origin
        // lands at o with the given axes.
        const int a = axis2({0, 0, 0}), b = axis2(o, z, x);
        const int t = add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", a, b));
        return add(fmt::format("( REPRESENTATION_RELATIONSHIP('','',#{},#{}) "
                               "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{}) "
                               "SHAPE_REPRESENTATION_RELATIONSHIP() )",
                               child, parent, t));
    }

private:
    // The helper axis is x unless n lies within about 26° of it, then y, so cross(n,h) never
    // vanishes for nonzero n; e.g. n=(0,0,2) gives (0,1,0).
    static std::array<double, 3> perpendicular(const double n[3]) {
        // Any unit vector perpendicular to n.
        double h[3] = {1, 0, 0};
        if (std::abs(n[0]) > 0.9 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])) h[0] = 0, h[1] = 1;
        double x[3] = {n[1] * h[2] - n[2] * h[1], n[2] * h[0] - n[0] * h[2], n[0] * h[1] - n[1] * h[0]};
        const double l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        return {x[0] / l, x[1] / l, x[2] / l};
    }
    // Next instance id; ids are never reused.
    int next_ = 1;
    std::string data_;
};

} // namespace tarvek::step::testing
