// Whole imports of small generated files: solids, assemblies, colours, units, limits and fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "step/curve.h"
#include "step/reader.h"
#include "step_fixture.h"

namespace tarvek::step {
namespace {

using testing::StepWriter;

struct Import {
    Mesh3d mesh;
    ImportSummary summary;
};

Import import(const std::string& text, TessellationOptions o = {}) {
    auto r = read_step_model(text, o, {});
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return {};
    return {std::move(r->first), std::move(r->second)};
}

double signed_volume(const Mesh3d& m) {
    double v = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        auto p = [&](std::size_t i) {
            const auto& q = m.positions[m.indices[i]];
            return Vec3{q[0], q[1], q[2]};
        };
        v += dot(p(t), cross(p(t + 1), p(t + 2))) / 6;
    }
    return v;
}

TEST(StepRead, SingleSolidThroughItsRepresentations) {
    StepWriter w;
    const int ctx = w.context();
    const int solid = w.box(0, 0, 0, 2, 3, 4);
    const int sr = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    const int br = w.shape_rep({solid}, ctx, "ADVANCED_BREP_SHAPE_REPRESENTATION");
    w.add(fmt::format("SHAPE_REPRESENTATION_RELATIONSHIP('','',#{},#{})", sr, br));
    const Import im = import(w.text());
    EXPECT_EQ(im.summary.text(), "1 part (1 solid), 6 of 6 faces, 12 triangles");
    EXPECT_EQ(im.summary.schema_names, std::vector<std::string>{"AUTOMOTIVE_DESIGN"});
    EXPECT_NEAR(signed_volume(im.mesh), 24, 1e-4);
    EXPECT_EQ(open_edge_count(im.mesh), 0u);
    EXPECT_EQ(im.mesh.bounds_max, (std::array<double, 3>{2, 3, 4}));
    EXPECT_EQ(im.mesh.top_z, 4);
    EXPECT_EQ(im.mesh.bottom_z, 0);
    EXPECT_EQ(im.mesh.colours[0], (std::array<std::uint8_t, 4>{190, 192, 196, 255}));
    // A box has twelve crease edges, drawn once per face side.
    EXPECT_EQ(im.mesh.edge_points.size(), 24u);
}

TEST(StepRead, CylinderIsClosedAndOutward) {
    StepWriter w;
    const int solid = w.cylinder(2, 0, 5);
    w.shape_rep({solid}, w.context());
    const Import im = import(w.text());
    EXPECT_EQ(im.summary.faces_drawn, 3u) << im.summary.text();
    EXPECT_EQ(open_edge_count(im.mesh), 0u);
    EXPECT_NEAR(signed_volume(im.mesh), kPi * 4 * 5, 0.6); // inscribed polygons of 0.01 mm chords
}

TEST(StepRead, InchFileIsScaledToMillimetres) {
    StepWriter w;
    const int mm = w.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
    const int m = w.add(fmt::format("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#{})", mm));
    const int inch =
        w.add(fmt::format("( CONVERSION_BASED_UNIT('INCH',#{}) LENGTH_UNIT() NAMED_UNIT(*) )", m));
    const int solid = w.box(0, 0, 0, 1, 1, 1);
    w.shape_rep({solid}, w.context(fmt::format("#{}", inch)));
    const Import im = import(w.text());
    EXPECT_DOUBLE_EQ(im.summary.length_factor, 25.4);
    EXPECT_NEAR(im.mesh.bounds_max[0], 25.4, 1e-5);
}

TEST(StepRead, AssemblyPlacesComponentsWithColours) {
    StepWriter w;
    const int ctx = w.context();
    const int solid = w.box(0, 0, 0, 1, 1, 1);
    w.style(solid, 1, 0, 0);
    const int part = w.shape_rep({solid}, ctx);
    const int assy = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    w.place(part, assy, {10, 0, 0});
    w.place(part, assy, {0, 20, 0}, {0, 0, 1}, {0, 1, 0}); // turned by 90° about z
    w.place(part, assy, {10, 0, 0});                       // the same placement again: drawn once
    const Import im = import(w.text());
    EXPECT_EQ(im.summary.parts, 2u);
    EXPECT_EQ(im.summary.solids, 1u);
    EXPECT_EQ(im.summary.triangles, 24u);
    EXPECT_NEAR(im.mesh.bounds_min[0], -1, 1e-6);
    EXPECT_NEAR(im.mesh.bounds_max[0], 11, 1e-6);
    EXPECT_NEAR(im.mesh.bounds_max[1], 21, 1e-6);
    for (const auto& c : im.mesh.colours)
        EXPECT_EQ(c, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_NEAR(signed_volume(im.mesh), 2, 1e-4);
}

TEST(StepRead, NestedPlacementsComposeOutermostFirst) {
    StepWriter w;
    const int ctx = w.context();
    const int part = w.shape_rep({w.box(0, 0, 0, 1, 1, 1)}, ctx);
    const int sub = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    const int top = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    w.place(part, sub, {10, 0, 0});
    w.place(sub, top, {100, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const Import im = import(w.text());
    EXPECT_NEAR(im.mesh.bounds_min[0], 99, 1e-6);
    EXPECT_NEAR(im.mesh.bounds_min[1], 10, 1e-6);
}

TEST(StepRead, MappedItemWithScaledOperator) {
    StepWriter w;
    const int ctx = w.context();
    const int part = w.shape_rep({w.box(0, 0, 0, 1, 1, 1)}, ctx);
    const int origin = w.axis2({0, 0, 0});
    const int op = w.add(fmt::format("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',#{},$,#{},2.,#{})",
                                     w.dir(1, 0, 0), w.point(5, 0, 0), w.dir(0, 0, 1)));
    const int map = w.add(fmt::format("REPRESENTATION_MAP(#{},#{})", origin, part));
    const int item = w.add(fmt::format("MAPPED_ITEM('',#{},#{})", map, op));
    w.shape_rep({item}, ctx);
    const Import im = import(w.text());
    EXPECT_NEAR(im.mesh.bounds_min[0], 5, 1e-6);
    EXPECT_NEAR(im.mesh.bounds_max[0], 7, 1e-6);
    EXPECT_NEAR(signed_volume(im.mesh), 8, 1e-4);
}

TEST(StepRead, MirroredPlacementKeepsTrianglesOutward) {
    StepWriter w;
    const int ctx = w.context();
    const int part = w.shape_rep({w.box(0, 0, 0, 1, 1, 1)}, ctx);
    const int origin = w.axis2({0, 0, 0});
    const int op = w.add(fmt::format("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,-1.,$)"));
    const int map = w.add(fmt::format("REPRESENTATION_MAP(#{},#{})", origin, part));
    w.shape_rep({w.add(fmt::format("MAPPED_ITEM('',#{},#{})", map, op))}, ctx);
    EXPECT_NEAR(signed_volume(import(w.text()).mesh), 1, 1e-4);
}

TEST(StepRead, TriangleLimitStopsWholeParts) {
    StepWriter w;
    const int ctx = w.context();
    std::vector<int> reps;
    for (int i = 0; i < 4; ++i)
        reps.push_back(w.shape_rep({w.box(3 * i, 0, 0, 3 * i + 1, 1, 1)}, ctx));
    const int assy = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    for (int r : reps)
        w.place(r, assy, {0, 0, 0});
    const Import im = import(w.text(), {0.01, 15, 30});
    EXPECT_EQ(im.summary.triangles, 24u);
    EXPECT_TRUE(im.summary.stopped);
    // The third part is met (and counted) but not drawn; the fourth is skipped whole.
    EXPECT_EQ(im.summary.text(),
              "3 parts (3 solids), 18 of 18 faces, 24 triangles; stopped at the triangle limit");
    EXPECT_EQ(im.mesh.indices.size(), 72u);
}

TEST(StepRead, LooseSolidsWhenNothingIsPlaced) {
    StepWriter w;
    w.box(0, 0, 0, 1, 1, 1);
    w.box(5, 0, 0, 6, 1, 1);
    w.add("( MANIFOLD_SOLID_BREP('',#1) X() )");
    const Import im = import(w.text());
    EXPECT_EQ(im.summary.solids, 2u);
    EXPECT_EQ(im.summary.triangles, 24u);

    // Two representations that only place each other fall back as well.
    StepWriter loop;
    const int ctx = loop.context();
    const int a = loop.shape_rep({loop.axis2({0, 0, 0})}, ctx),
              b = loop.shape_rep({loop.axis2({0, 0, 0})}, ctx);
    loop.place(a, b, {0, 0, 0});
    loop.place(b, a, {0, 0, 0});
    loop.box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(import(loop.text()).summary.triangles, 12u);
}

TEST(StepRead, NothingDrawableSaysWhy) {
    StepWriter w;
    const int ctx = w.context();
    const int coords = w.add("COORDINATES_LIST('',3,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)))");
    const int tri =
        w.add(fmt::format("TRIANGULATED_FACE('',#{},3,((0.,0.,1.)),$,(1,2,3),((1,2,3)))", coords));
    w.shape_rep({tri}, ctx, "TESSELLATED_SHAPE_REPRESENTATION");
    const Import im = import(w.text());
    EXPECT_TRUE(im.mesh.indices.empty());
    EXPECT_EQ(im.summary.unsupported.at("TRIANGULATED_FACE"), 1u);

    const Import empty =
        import("ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('X'));\nENDSEC;\nDATA;\n#1=Y(;\nENDSEC;\n");
    EXPECT_EQ(empty.summary.text(), "0 parts (0 solids), 0 of 0 faces, 0 triangles");
    EXPECT_EQ(empty.summary.unreadable, 1u);
    EXPECT_EQ(empty.mesh.bounds_max, (std::array<double, 3>{0, 0, 0}));
    EXPECT_FALSE(read_step_model("solid ascii", {}, {}).ok());
}

TEST(StepRead, ACancelledReadingGivesUp) {
    // Asked while the text is parsed (a file of more than a MiB): nothing is meshed.
    StepWriter big;
    for (int i = 0; i < 800; ++i)
        big.box(2.0 * i, 0, 0, 2.0 * i + 1, 1, 1);
    ASSERT_GT(big.text().size(), std::size_t(1) << 20);
    StopSource during;
    float reached = 0;
    auto parsing = read_step_model(
        big.text(), {},
        [&](float x) {
            reached = std::max(reached, x);
            during.request_stop();
        },
        0, during.token());
    ASSERT_FALSE(parsing.ok());
    EXPECT_EQ(parsing.error(), StepError::Cancelled);
    EXPECT_LT(reached, 0.35f);
    EXPECT_EQ(step_error_text(StepError::Cancelled), "the reading was cancelled");

    // Asked before a small file: the meshing stops before its first part, placed or loose.
    StopSource before;
    before.request_stop();
    StepWriter placed;
    const int ctx = placed.context();
    placed.shape_rep({placed.box(0, 0, 0, 1, 1, 1)}, ctx, "ADVANCED_BREP_SHAPE_REPRESENTATION");
    StepWriter loose;
    loose.box(0, 0, 0, 1, 1, 1);
    for (const StepWriter* w : {&placed, &loose}) {
        auto r = read_step_model(w->text(), {}, {}, 0, before.token());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), StepError::Cancelled);
        EXPECT_TRUE(read_step_model(w->text(), {}, {}).ok());
    }
}

TEST(StepRead, FaceReasonsAndUnsupportedCounts) {
    StepWriter w;
    const int ctx = w.context();
    const int off = w.add(fmt::format("OFFSET_SURFACE('',#{},1.,.F.)",
                                      w.add(fmt::format("PLANE('',#{})", w.axis2({0, 0, 0})))));
    const int poly = w.add(fmt::format("POLY_LOOP('',(#{},#{},#{},#{}))", w.point(0, 0, 0), w.point(1, 0, 0),
                                       w.point(1, 1, 0), w.point(0, 1, 0)));
    const int bound = w.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", poly));
    const int f1 = w.add(fmt::format("FACE_SURFACE('',(#{}),#{},.T.)", bound, off));
    const int f2 = w.add(fmt::format("FACE_SURFACE('',(#{}),#{},.T.)", bound, off));
    const int line = w.add(
        fmt::format("POLY_LOOP('',(#{},#{},#{}))", w.point(0, 0, 0), w.point(1, 0, 0), w.point(2, 0, 0)));
    const int f3 = w.add(fmt::format("FACE('',(#{}))", w.add(fmt::format("FACE_BOUND('',#{},.T.)", line))));
    const int shell = w.add(fmt::format("OPEN_SHELL('',(#{},#{},#{},#999,#{}))", f1, f2, f3, ctx));
    w.shape_rep({w.add(fmt::format("SHELL_BASED_SURFACE_MODEL('',(#{}))", shell))}, ctx);
    const Import im = import(w.text());
    EXPECT_EQ(im.summary.text(), "1 part (1 solid), 2 of 5 faces, 4 triangles; not drawn: 1× missing face, "
                                 "1× not a face, 1× unsupported surface; unsupported: 1× OFFSET_SURFACE");
}

TEST(StepRead, ThreadsDoNotChangeTheResult) {
    StepWriter w;
    const int ctx = w.context();
    std::vector<int> solids;
    for (int i = 0; i < 6; ++i)
        solids.push_back(w.cylinder(1 + 0.1 * i, 3 * i, 3 * i + 2));
    const int shell_faces = w.box(0, 10, 0, 3, 13, 3);
    solids.push_back(shell_faces);
    w.shape_rep(solids, ctx);
    const std::string text = w.text();
    auto a = read_step_model(text, {}, {}, 1);
    auto b = read_step_model(text, {}, {}, 4);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->first.positions, b->first.positions);
    EXPECT_EQ(a->first.indices, b->first.indices);
    EXPECT_EQ(a->second.text(), b->second.text());
}

// Faces cut out of library models that were left open or not drawn at all (entities as exported,
// numbers kept): each is drawn whole, over the area it bounds.
double area(const Mesh3d& m) {
    double a = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        auto p = [&](std::size_t i) {
            const auto& q = m.positions[m.indices[i]];
            return Vec3{q[0], q[1], q[2]};
        };
        a += length(cross(p(t + 1) - p(t), p(t + 2) - p(t))) / 2;
    }
    return a;
}

// A file of the given entities whose faces make one shell: an open one of a surface model, or the
// closed shell of a solid (only a solid's mesh counts its open edges).
std::string shell_file(const std::string& entities, const std::vector<int>& faces, bool closed) {
    std::string refs;
    for (int f : faces)
        refs += fmt::format("{}#{}", refs.empty() ? "" : ",", f);
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
           entities +
           (closed ? fmt::format("#9000=CLOSED_SHELL('',({}));\n#9001=MANIFOLD_SOLID_BREP('',#9000);\n", refs)
                   : fmt::format("#9000=OPEN_SHELL('',({}));\n#9001=SHELL_BASED_SURFACE_MODEL('',(#9000));\n",
                                 refs)) +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string face_file(const std::string& entities, int face) {
    return shell_file(entities, {face}, false);
}

TEST(StepRead, LibraryFacesDrawnWhole) {
    // A rounded rim: a circle of radius 0.25 revolved about an axis 0.25 from its centre, bounded by
    // a quarter of the profile (used twice, as the seam) between rings of radius 0.25 and 0.5. The
    // profile's angle reaches pi on the outer ring, where the inversion may give -pi instead.
    const std::string rim = R"(#31 = VERTEX_POINT('',#32);
#32 = CARTESIAN_POINT('',(0.25,1.675326544159E-015,5.03));
#38 = EDGE_CURVE('',#31,#31,#39,.T.);
#39 = CIRCLE('',#40,0.5);
#40 = AXIS2_PLACEMENT_3D('',#41,#42,#43);
#41 = CARTESIAN_POINT('',(0.75,1.675326544159E-015,5.03));
#42 = DIRECTION('',(0.E+000,3.330669073875E-016,1.));
#43 = DIRECTION('',(-1.,0.E+000,0.E+000));
#517 = ADVANCED_FACE('',(#518),#538,.F.);
#518 = FACE_BOUND('',#519,.F.);
#519 = EDGE_LOOP('',(#520,#529,#536,#537));
#520 = ORIENTED_EDGE('',*,*,#521,.T.);
#521 = EDGE_CURVE('',#522,#522,#524,.T.);
#522 = VERTEX_POINT('',#523);
#523 = CARTESIAN_POINT('',(0.5,1.758593271006E-015,5.28));
#524 = CIRCLE('',#525,0.25);
#525 = AXIS2_PLACEMENT_3D('',#526,#527,#528);
#526 = CARTESIAN_POINT('',(0.75,1.758593271006E-015,5.28));
#527 = DIRECTION('',(0.E+000,3.330669073875E-016,1.));
#528 = DIRECTION('',(-1.,0.E+000,0.E+000));
#529 = ORIENTED_EDGE('',*,*,#530,.T.);
#530 = EDGE_CURVE('',#522,#31,#531,.T.);
#531 = CIRCLE('',#532,0.25);
#532 = AXIS2_PLACEMENT_3D('',#533,#534,#535);
#533 = CARTESIAN_POINT('',(0.5,1.675326544159E-015,5.03));
#534 = DIRECTION('',(0.E+000,-1.,3.330669073875E-016));
#535 = DIRECTION('',(1.,0.E+000,0.E+000));
#536 = ORIENTED_EDGE('',*,*,#38,.F.);
#537 = ORIENTED_EDGE('',*,*,#530,.F.);
#538 = SURFACE_OF_REVOLUTION('',#539,#544);
#539 = CIRCLE('',#540,0.25);
#540 = AXIS2_PLACEMENT_3D('',#541,#542,#543);
#541 = CARTESIAN_POINT('',(0.5,1.675326544159E-015,5.03));
#542 = DIRECTION('',(0.E+000,-1.,3.330669073875E-016));
#543 = DIRECTION('',(1.,0.E+000,0.E+000));
#544 = AXIS1_PLACEMENT('',#545,#546);
#545 = CARTESIAN_POINT('',(0.75,1.758593271006E-015,5.28));
#546 = DIRECTION('',(0.E+000,3.330669073875E-016,1.));
)";
    // A cone from a base circle of radius 1.5 up to its apex, the loop running up a seam line to the
    // apex and back down.
    const std::string tip = R"(#13=CONICAL_SURFACE('',#1576,0.75,1.02974425867665);
#54=CIRCLE('',#1573,1.5);
#55=CIRCLE('',#1574,1.5);
#150=FACE_OUTER_BOUND('',#246,.T.);
#246=EDGE_LOOP('',(#1243,#1244,#1245,#1246));
#408=LINE('',#2348,#572);
#572=VECTOR('',#1920,0.75);
#701=VERTEX_POINT('',#2340);
#702=VERTEX_POINT('',#2342);
#703=VERTEX_POINT('',#2347);
#887=EDGE_CURVE('',#701,#702,#54,.T.);
#888=EDGE_CURVE('',#702,#701,#55,.T.);
#890=EDGE_CURVE('',#701,#703,#408,.T.);
#1243=ORIENTED_EDGE('',*,*,#888,.F.);
#1244=ORIENTED_EDGE('',*,*,#887,.F.);
#1245=ORIENTED_EDGE('',*,*,#890,.T.);
#1246=ORIENTED_EDGE('',*,*,#890,.F.);
#1460=ADVANCED_FACE('',(#150),#13,.F.);
#1573=AXIS2_PLACEMENT_3D('',#2343,#1912,#1913);
#1574=AXIS2_PLACEMENT_3D('',#2344,#1914,#1915);
#1576=AXIS2_PLACEMENT_3D('',#2346,#1918,#1919);
#1912=DIRECTION('center_axis',(0.,0.,1.));
#1913=DIRECTION('ref_axis',(2.22044604925031E-16,-1.,0.));
#1914=DIRECTION('center_axis',(0.,0.,1.));
#1915=DIRECTION('ref_axis',(2.22044604925031E-16,-1.,0.));
#1918=DIRECTION('center_axis',(0.,0.,-1.));
#1919=DIRECTION('ref_axis',(2.22044604925031E-16,-1.,0.));
#1920=DIRECTION('',(2.95302093752918E-16,-0.857167300702112,0.515038074910054));
#2340=CARTESIAN_POINT('',(7.199999884516,1.5,1.5));
#2342=CARTESIAN_POINT('',(7.199999884516,-1.5,1.5));
#2343=CARTESIAN_POINT('Origin',(7.199999884516,-1.11022302462516E-15,1.5));
#2344=CARTESIAN_POINT('Origin',(7.199999884516,-1.11022302462516E-15,1.5));
#2346=CARTESIAN_POINT('Origin',(7.199999884516,-1.11022302462516E-15,1.95064546427067));
#2347=CARTESIAN_POINT('',(7.199999884516,-1.11022302462516E-15,2.40129092854134));
#2348=CARTESIAN_POINT('',(7.199999884516,0.749999999999999,1.95064546427067));
)";
    // A half sphere (a relay's dome) bounded by its rim and its seam, the loop running down the seam to
    // the pole and back up.
    const std::string dome = R"(#1439 = EDGE_CURVE('',#1440,#1440,#1443,.T.);
#1440 = VERTEX_POINT('',#1441);
#1441 = CARTESIAN_POINT('',(0.5,0.,10.3));
#1443 = CIRCLE('',#1444,0.5);
#1444 = AXIS2_PLACEMENT_3D('',#1445,#1446,#1447);
#1445 = CARTESIAN_POINT('',(0.,0.,10.3));
#1446 = DIRECTION('',(0.,0.,1.));
#1447 = DIRECTION('',(1.,0.,0.));
#1460 = SPHERICAL_SURFACE('',#1461,0.5);
#1461 = AXIS2_PLACEMENT_3D('',#1462,#1463,#1464);
#1462 = CARTESIAN_POINT('',(0.,0.,10.3));
#1463 = DIRECTION('',(0.,0.,1.));
#1464 = DIRECTION('',(1.,0.,0.));
#1612 = ADVANCED_FACE('',(#1613),#1460,.F.);
#1613 = FACE_BOUND('',#1614,.F.);
#1614 = EDGE_LOOP('',(#1615,#1616,#1640));
#1615 = ORIENTED_EDGE('',*,*,#1439,.F.);
#1616 = ORIENTED_EDGE('',*,*,#1617,.F.);
#1617 = EDGE_CURVE('',#1618,#1440,#1621,.T.);
#1618 = VERTEX_POINT('',#1619);
#1619 = CARTESIAN_POINT('',(0.,0.,9.8));
#1621 = CIRCLE('',#1622,0.5);
#1622 = AXIS2_PLACEMENT_3D('',#1623,#1624,#1625);
#1623 = CARTESIAN_POINT('',(0.,0.,10.3));
#1624 = DIRECTION('',(-2.4E-16,-1.,0.));
#1625 = DIRECTION('',(1.,-2.4E-16,0.));
#1640 = ORIENTED_EDGE('',*,*,#1617,.T.);
)";
    const double slant = std::hypot(1.5, 2.40129092854134 - 1.5);
    struct Case {
        const char* name;
        std::string file;
        double area;
        // Every vertex lies within these distances of the axis and heights.
        double axis_x, axis_y, r0, r1, z0, z1;
        // The heights of the face's boundary: the only places where its triangles may have open edges
        // (a seam's two sides meet, so that the face shows no crack beside itself).
        std::vector<double> rims;
        // Of the area: chords over a sphere's double curvature fall short by more than over a revolved one.
        double area_share = 0.01;
    };
    const Case cases[] = {
        {"rim",
         face_file(rim, 517),
         2 * kPi * 0.25 * 0.25 * (kPi / 2 + 1),
         0.75,
         0,
         0.25,
         0.5,
         5.03,
         5.28,
         {5.03, 5.28}},
        {"cone tip", face_file(tip, 1460), kPi * 1.5 * slant, 7.2, 0, 0, 1.5, 1.5, 2.4013, {1.5}},
        {"dome", face_file(dome, 1612), 2 * kPi * 0.5 * 0.5, 0, 0, 0, 0.5, 9.8, 10.3, {10.3}, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Import im = import(c.file);
        EXPECT_EQ(im.summary.faces_drawn, 1u);
        EXPECT_TRUE(im.summary.reasons.empty());
        EXPECT_NEAR(area(im.mesh), c.area, c.area_share * c.area);
        std::size_t off_face = 0;
        for (const auto& p : im.mesh.positions) {
            const double r = std::hypot(p[0] - c.axis_x, p[1] - c.axis_y);
            off_face += !(r > c.r0 - 1e-4 && r < c.r1 + 1e-4 && p[2] > c.z0 - 1e-4 && p[2] < c.z1 + 1e-4);
        }
        EXPECT_EQ(off_face, 0u);
        // Edges used by one triangle only, after joining equal positions, away from the rims.
        std::map<std::array<std::int64_t, 3>, std::uint32_t> ids; // positions on a 0.1 µm grid
        std::vector<std::uint32_t> id(im.mesh.positions.size());
        std::vector<std::array<float, 3>> at;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const auto& q = im.mesh.positions[i];
            const std::array<std::int64_t, 3> key{std::llround(q[0] * 1e4), std::llround(q[1] * 1e4),
                                                  std::llround(q[2] * 1e4)};
            const auto [it, added] = ids.emplace(key, std::uint32_t(at.size()));
            if (added) at.push_back(q);
            id[i] = it->second;
        }
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
        for (std::size_t t = 0; t + 2 < im.mesh.indices.size(); t += 3)
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t a = id[im.mesh.indices[t + k]], b = id[im.mesh.indices[t + (k + 1) % 3]];
                ++uses[{std::min(a, b), std::max(a, b)}];
            }
        auto on_rim = [&](std::uint32_t i) {
            return std::any_of(c.rims.begin(), c.rims.end(),
                               [&](double z) { return std::abs(at[i][2] - z) < 1e-4; });
        };
        std::size_t cracks = 0;
        for (const auto& [e, n] : uses)
            cracks += n == 1 && !(on_rim(e.first) && on_rim(e.second));
        EXPECT_EQ(cracks, 0u);
    }
}

// A crystal's lead bent through a quarter turn about an axis 0.625 from its centre line, closer than its
// radius of 0.7: the revolved section crosses the axis, and its points past the axis lie half a turn from
// where they point. The face is drawn whole, inner fold included.
TEST(StepRead, LeadBentTighterThanItsRadius) {
    const std::string bend = R"(#24 = VERTEX_POINT('',#25);
#25 = CARTESIAN_POINT('',(13.04,-3.885780586188E-016,3.945));
#31 = EDGE_CURVE('',#24,#24,#32,.T.);
#32 = CIRCLE('',#33,0.7);
#33 = AXIS2_PLACEMENT_3D('',#34,#35,#36);
#34 = CARTESIAN_POINT('',(12.34,0.E+000,3.945));
#35 = DIRECTION('',(0.E+000,0.E+000,1.));
#36 = DIRECTION('',(1.,0.E+000,0.E+000));
#59 = ADVANCED_FACE('',(#60),#80,.T.);
#60 = FACE_BOUND('',#61,.T.);
#61 = EDGE_LOOP('',(#62,#71,#78,#79));
#62 = ORIENTED_EDGE('',*,*,#63,.T.);
#63 = EDGE_CURVE('',#24,#64,#66,.T.);
#64 = VERTEX_POINT('',#65);
#65 = CARTESIAN_POINT('',(13.04,-0.625,4.57));
#66 = CIRCLE('',#67,0.625);
#67 = AXIS2_PLACEMENT_3D('',#68,#69,#70);
#68 = CARTESIAN_POINT('',(13.04,-0.625,3.945));
#69 = DIRECTION('',(1.,0.E+000,0.E+000));
#70 = DIRECTION('',(0.E+000,1.,0.E+000));
#71 = ORIENTED_EDGE('',*,*,#72,.T.);
#72 = EDGE_CURVE('',#64,#64,#73,.T.);
#73 = CIRCLE('',#74,0.7);
#74 = AXIS2_PLACEMENT_3D('',#75,#76,#77);
#75 = CARTESIAN_POINT('',(12.34,-0.625,4.57));
#76 = DIRECTION('',(0.E+000,1.,-6.123233995737E-017));
#77 = DIRECTION('',(0.E+000,6.123233995737E-017,1.));
#78 = ORIENTED_EDGE('',*,*,#63,.F.);
#79 = ORIENTED_EDGE('',*,*,#31,.T.);
#80 = SURFACE_OF_REVOLUTION('',#81,#86);
#81 = CIRCLE('',#82,0.7);
#82 = AXIS2_PLACEMENT_3D('',#83,#84,#85);
#83 = CARTESIAN_POINT('',(12.34,-7.771561172376E-016,3.945));
#84 = DIRECTION('',(0.E+000,0.E+000,-1.));
#85 = DIRECTION('',(0.E+000,1.,0.E+000));
#86 = AXIS1_PLACEMENT('',#87,#88);
#87 = CARTESIAN_POINT('',(12.34,-0.625,3.945));
#88 = DIRECTION('',(1.,0.E+000,0.E+000));
)";
    const Import im = import(face_file(bend, 59));
    EXPECT_EQ(im.summary.faces_drawn, 1u);
    EXPECT_TRUE(im.summary.reasons.empty());
    // On the surface: at distance rho from the axis (y = -0.625, z = 3.945) and a along it from the
    // section's centre, (±rho - 0.625)² + a² = 0.7² (minus: past the axis).
    std::size_t off_surface = 0;
    for (const auto& p : im.mesh.positions) {
        const double rho = std::hypot(p[1] + 0.625, p[2] - 3.945), a = p[0] - 12.34;
        const double out = std::hypot(rho - 0.625, a), in = std::hypot(-rho - 0.625, a);
        off_surface += std::min(std::abs(out - 0.7), std::abs(in - 0.7)) > 1e-5;
    }
    EXPECT_EQ(off_surface, 0u);
    // A quarter turn of the section, each point at its distance from the axis.
    double expected = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        expected += std::abs(0.625 + 0.7 * std::sin(kTwoPi * (i + 0.5) / n)) * 0.7 * kTwoPi / n * (kPi / 2);
    EXPECT_NEAR(area(im.mesh), expected, 0.02 * expected);
}

TEST(StepRead, SpherePartsThroughAPoleCloseWithTheirNeighbours) {
    // A half ball: the sphere between two meridians half a turn apart (both poles on its loop, so
    // either way across each pole is as short) and the flat disc they bound.
    const std::string half = R"(#117 = EDGE_CURVE('',#118,#120,#122,.T.);
#118 = VERTEX_POINT('',#119);
#119 = CARTESIAN_POINT('',(1.27,-0.8,8.26));
#120 = VERTEX_POINT('',#121);
#121 = CARTESIAN_POINT('',(1.27,-0.8,6.74));
#122 = CIRCLE('',#123,0.76);
#123 = AXIS2_PLACEMENT_3D('',#124,#125,#126);
#124 = CARTESIAN_POINT('',(1.27,-0.8,7.5));
#125 = DIRECTION('',(3.330669073875E-016,1.,-1.665334536938E-016));
#126 = DIRECTION('',(-1.,3.330669073875E-016,-5.551115123126E-017));
#128 = EDGE_CURVE('',#118,#120,#129,.T.);
#129 = CIRCLE('',#130,0.76);
#130 = AXIS2_PLACEMENT_3D('',#131,#132,#133);
#131 = CARTESIAN_POINT('',(1.27,-0.8,7.5));
#132 = DIRECTION('',(-2.106022274728E-016,-1.,1.665334536938E-016));
#133 = DIRECTION('',(1.,-2.106022274728E-016,-5.551115123126E-017));
#253 = ADVANCED_FACE('',(#254),#258,.T.);
#254 = FACE_BOUND('',#255,.T.);
#255 = EDGE_LOOP('',(#256,#257));
#256 = ORIENTED_EDGE('',*,*,#117,.F.);
#257 = ORIENTED_EDGE('',*,*,#128,.T.);
#258 = SPHERICAL_SURFACE('',#259,0.76);
#259 = AXIS2_PLACEMENT_3D('',#260,#261,#262);
#260 = CARTESIAN_POINT('',(1.27,-0.8,7.5));
#261 = DIRECTION('',(3.574525976783E-031,-1.665334536938E-016,-1.));
#262 = DIRECTION('',(1.,-8.063725126225E-016,4.807121141191E-031));
#300 = ADVANCED_FACE('',(#301),#304,.T.);
#301 = FACE_BOUND('',#302,.T.);
#302 = EDGE_LOOP('',(#303,#307));
#303 = ORIENTED_EDGE('',*,*,#117,.T.);
#307 = ORIENTED_EDGE('',*,*,#128,.F.);
#304 = PLANE('',#305);
#305 = AXIS2_PLACEMENT_3D('',#124,#306,#126);
#306 = DIRECTION('',(0.,1.,0.));
)";
    // A quarter ball: the sphere between two meridians half a turn apart and half the equator, with
    // the two half discs they bound.
    const std::string quarter = R"(#447 = VERTEX_POINT('',#448);
#448 = CARTESIAN_POINT('',(7.97,0.E+000,2.1));
#455 = VERTEX_POINT('',#456);
#456 = CARTESIAN_POINT('',(7.27,-6.32425663055E-018,2.1));
#463 = EDGE_CURVE('',#447,#455,#464,.T.);
#464 = CIRCLE('',#465,0.35);
#465 = AXIS2_PLACEMENT_3D('',#466,#467,#468);
#466 = CARTESIAN_POINT('',(7.62,-5.551115123126E-017,2.1));
#467 = DIRECTION('',(-1.651845220329E-030,-1.,-7.37880098421E-031));
#468 = DIRECTION('',(1.,-1.651845220329E-030,7.37880098421E-031));
#1084 = ADVANCED_FACE('',(#1085),#1104,.T.);
#1085 = FACE_BOUND('',#1086,.T.);
#1086 = EDGE_LOOP('',(#1087,#1096,#1097));
#1087 = ORIENTED_EDGE('',*,*,#1088,.T.);
#1088 = EDGE_CURVE('',#1089,#447,#1091,.T.);
#1089 = VERTEX_POINT('',#1090);
#1090 = CARTESIAN_POINT('',(7.62,-0.35,2.1));
#1091 = CIRCLE('',#1092,0.35);
#1092 = AXIS2_PLACEMENT_3D('',#1093,#1094,#1095);
#1093 = CARTESIAN_POINT('',(7.62,0.E+000,2.1));
#1094 = DIRECTION('',(0.E+000,0.E+000,1.));
#1095 = DIRECTION('',(1.,0.E+000,0.E+000));
#1096 = ORIENTED_EDGE('',*,*,#463,.T.);
#1097 = ORIENTED_EDGE('',*,*,#1098,.T.);
#1098 = EDGE_CURVE('',#455,#1089,#1099,.T.);
#1099 = CIRCLE('',#1100,0.35);
#1100 = AXIS2_PLACEMENT_3D('',#1101,#1102,#1103);
#1101 = CARTESIAN_POINT('',(7.62,0.E+000,2.1));
#1102 = DIRECTION('',(0.E+000,0.E+000,1.));
#1103 = DIRECTION('',(1.,0.E+000,0.E+000));
#1104 = SPHERICAL_SURFACE('',#1105,0.35);
#1105 = AXIS2_PLACEMENT_3D('',#1106,#1107,#1108);
#1106 = CARTESIAN_POINT('',(7.62,-5.551115123126E-017,2.1));
#1107 = DIRECTION('',(-1.651845220329E-030,-1.,-7.37880098421E-031));
#1108 = DIRECTION('',(1.,-1.651845220329E-030,7.37880098421E-031));
#1200 = EDGE_CURVE('',#455,#447,#1201,.T.);
#1201 = LINE('',#456,#1202);
#1202 = VECTOR('',#1203,0.7);
#1203 = DIRECTION('',(1.,0.,0.));
#1210 = ADVANCED_FACE('',(#1211),#1215,.T.);
#1211 = FACE_BOUND('',#1212,.T.);
#1212 = EDGE_LOOP('',(#1213,#1214,#1216));
#1213 = ORIENTED_EDGE('',*,*,#1088,.F.);
#1214 = ORIENTED_EDGE('',*,*,#1098,.F.);
#1216 = ORIENTED_EDGE('',*,*,#1200,.T.);
#1215 = PLANE('',#1217);
#1217 = AXIS2_PLACEMENT_3D('',#1093,#1218,#1095);
#1218 = DIRECTION('',(0.,0.,-1.));
#1220 = ADVANCED_FACE('',(#1221),#1225,.T.);
#1221 = FACE_BOUND('',#1222,.T.);
#1222 = EDGE_LOOP('',(#1223,#1224));
#1223 = ORIENTED_EDGE('',*,*,#463,.F.);
#1224 = ORIENTED_EDGE('',*,*,#1200,.F.);
#1225 = PLANE('',#1227);
#1227 = AXIS2_PLACEMENT_3D('',#1093,#1228,#1095);
#1228 = DIRECTION('',(0.,1.,0.));
)";
    struct Case {
        const char* name;
        std::string file;
        double volume;
        // The sphere's part lies on the side of these planes (a point on each, its outward normal).
        std::vector<std::pair<Vec3, Vec3>> sides;
    };
    const double r1 = 0.76, r2 = 0.35;
    const Case cases[] = {
        {"half ball",
         shell_file(half, {253, 300}, true),
         2 * kPi * r1 * r1 * r1 / 3,
         {{{1.27, -0.8, 7.5}, {0, 1, 0}}}},
        {"quarter ball",
         shell_file(quarter, {1084, 1210, 1220}, true),
         kPi * r2 * r2 * r2 / 3,
         {{{7.62, 0, 2.1}, {0, 0, -1}}, {{7.62, 0, 2.1}, {0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Import im = import(c.file);
        EXPECT_EQ(im.summary.faces_drawn, im.summary.faces_total);
        EXPECT_EQ(open_edge_count(im.mesh), 0u);
        EXPECT_NEAR(signed_volume(im.mesh), c.volume, 0.04 * c.volume); // 15° chords
        std::size_t outside = 0;
        for (const auto& p : im.mesh.positions)
            for (const auto& [at, out] : c.sides)
                outside += dot(Vec3{p[0], p[1], p[2]} - at, out) > 1e-6;
        EXPECT_EQ(outside, 0u);
    }
}

// A corner of a prism's outline, and how the outline goes on to the next corner: straight, or along an
// arc about (cx, cy) counter-clockwise (+1) or clockwise (-1); an outline of one corner with an arc is a
// whole circle.
struct Corner {
    double x, y;
    int arc = 0;
    double cx = 0, cy = 0;
};

// A closed prism from z = 0 to z = height over outlines (the first one outside, the others holes):
// two planar caps and a wall face per side, a plane or a cylinder.
std::string prism(const std::vector<std::vector<Corner>>& outlines, double height) {
    StepWriter w;
    const int ctx = w.context();
    auto loop_of = [&](const std::vector<std::pair<int, bool>>& edges) {
        std::string refs;
        for (const auto& [e, fwd] : edges)
            refs += fmt::format("{}#{}", refs.empty() ? "" : ",",
                                w.add(fmt::format("ORIENTED_EDGE('',*,*,#{},{})", e, fwd ? ".T." : ".F.")));
        return w.add(fmt::format("FACE_BOUND('',#{},.T.)", w.add("EDGE_LOOP('',(" + refs + "))")));
    };
    auto face = [&](const std::vector<int>& bounds, int surface, bool same) {
        std::string refs;
        for (int b : bounds)
            refs += fmt::format("{}#{}", refs.empty() ? "" : ",", b);
        return w.add(fmt::format("ADVANCED_FACE('',({}),#{},{})", refs, surface, same ? ".T." : ".F."));
    };
    // The side from corner i to the next at height z, as (edge, forward).
    auto side = [&](const std::vector<Corner>& o, const std::vector<int>& v, std::size_t i, double z) {
        const std::size_t j = (i + 1) % o.size();
        const Corner &a = o[i], &b = o[j];
        if (!a.arc) return std::pair{w.line_edge(v[i], v[j], {a.x, a.y, z}, {b.x, b.y, z}), true};
        const int circle = w.add(fmt::format("CIRCLE('',#{},{})", w.axis2({a.cx, a.cy, z}),
                                             StepWriter::r(std::hypot(a.x - a.cx, a.y - a.cy))));
        // A circle's edge runs counter-clockwise; a clockwise arc is that edge backwards.
        const int from = a.arc > 0 ? v[i] : v[j], to = a.arc > 0 ? v[j] : v[i];
        return std::pair{w.add(fmt::format("EDGE_CURVE('',#{},#{},#{},.T.)", from, to, circle)), a.arc > 0};
    };
    std::vector<int> caps[2], faces;
    for (const auto& o : outlines) {
        std::vector<int> v[2];
        std::vector<std::pair<int, bool>> sides[2];
        for (int k = 0; k < 2; ++k) {
            for (const Corner& c : o)
                v[k].push_back(w.vertex({c.x, c.y, k * height}));
            for (std::size_t i = 0; i < o.size(); ++i)
                sides[k].push_back(side(o, v[k], i, k * height));
            caps[k].push_back(loop_of(sides[k]));
        }
        for (std::size_t i = 0; i < o.size(); ++i) {
            const std::size_t j = (i + 1) % o.size();
            const Corner &a = o[i], &b = o[j];
            const int surface =
                a.arc ? w.add(fmt::format("CYLINDRICAL_SURFACE('',#{},{})", w.axis2({a.cx, a.cy, 0}),
                                          StepWriter::r(std::hypot(a.x - a.cx, a.y - a.cy))))
                      : w.add(fmt::format("PLANE('',#{})", w.axis2({a.x, a.y, 0}, {b.y - a.y, a.x - b.x, 0},
                                                                   {b.x - a.x, b.y - a.y, 0})));
            if (o.size() == 1) { // a whole circle: the wall between the two circles
                faces.push_back(
                    face({loop_of({sides[0][0]}), loop_of({{sides[1][0].first, false}})}, surface, true));
                continue;
            }
            const int up_i = w.line_edge(v[0][i], v[1][i], {a.x, a.y, 0}, {a.x, a.y, height});
            const int up_j = w.line_edge(v[0][j], v[1][j], {b.x, b.y, 0}, {b.x, b.y, height});
            faces.push_back(face(
                {loop_of(
                    {sides[0][i], {up_j, true}, {sides[1][i].first, !sides[1][i].second}, {up_i, false}})},
                surface, true));
        }
    }
    for (int k = 0; k < 2; ++k)
        faces.push_back(
            face(caps[k], w.add(fmt::format("PLANE('',#{})", w.axis2({0, 0, k * height}))), k == 1));
    std::string refs;
    for (int f : faces)
        refs += fmt::format("{}#{}", refs.empty() ? "" : ",", f);
    const int shell = w.add("CLOSED_SHELL('',(" + refs + "))");
    w.shape_rep({w.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell))}, ctx);
    return w.text();
}

// Two faces meet without a crack only where they sample their common edge alike. Where one face's
// triangulation cuts a segment of an edge (another segment crosses it), the edge is split there for
// both faces; the solids are closed, so every triangle edge must be used twice.
TEST(StepRead, EdgesSplitWhereAFaceCutsThem) {
    // An outline that overruns itself by a hair at each corner, as a package's chamfer corners do once
    // exported: the top runs 0.36 µm past the side and the side 0.36 µm past the top.
    const double h = 0.00036, X = 3, Y = 2.2;
    const std::vector<Corner> hair{{-X, Y}, {X, Y},   {X - h, Y + h},   {X - h, -Y - h},
                                   {X, -Y}, {-X, -Y}, {-X + h, -Y - h}, {-X + h, Y + h}};
    // A disc with a slot through it whose corner lies between the chord of the rim's second segment
    // and the arc: the slot's sides cross the chord, which the rim's side face keeps whole.
    const double R = 10.135;
    const double step = kTwoPi / std::ceil(kTwoPi / chord_angle(R, 0.01, 15 * kPi / 180) - 1e-4);
    const double t = 1.3 * step, chord = R * std::cos(step / 2) / std::cos(t - 1.5 * step);
    const double cx = (chord + R) / 2 * std::cos(t), cy = (chord + R) / 2 * std::sin(t);
    const std::vector<Corner> rim{{R, 0, 1, 0, 0}};
    const std::vector<Corner> slot{{cx - 0.3, cy - 1}, {cx, cy - 1}, {cx, cy}, {cx - 0.3, cy}};
    // An outline whose side crosses its arched top at a shallow angle (5°): the arc's chords cross the
    // side wherever the arc is split, so both edges are split where they cross.
    const std::vector<Corner> arch{{-3, 2, -1, 0, -8}, {3, 2}, {3.1, 1.9}, {-0.2, 3}, {-3.5, 3}, {-3.5, -2}};
    // A hole touching the rim from inside, where the rim has no point.
    const double r = 5, phi = 1.3 * step;
    const double hx = (R - r) * std::cos(phi), hy = (R - r) * std::sin(phi);
    const std::vector<Corner> touching{{hx - r, hy, 1, hx, hy}};
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t faces;
    };
    const Case cases[] = {{"outline overrunning itself", prism({hair}, 1.5), 10},
                          {"slot past a chord", prism({rim, slot}, 1.1), 7},
                          {"side across an arc", prism({arch}, 1), 8},
                          {"hole touching the rim", prism({rim, touching}, 1), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Import im = import(c.file);
        EXPECT_EQ(im.summary.faces_total, c.faces);
        EXPECT_EQ(im.summary.faces_drawn, c.faces);
        EXPECT_EQ(open_edge_count(im.mesh), 0u);
    }
}

} // namespace
} // namespace tarvek::step
