/*
 * Checks how the exchange-file reader turns entities into geometry and settings: points and
 * directions scaled by a length factor, placements and transformations, unit factors, tessellation
 * tolerances and colours. Most tests parse a small DATA section through load, which also runs
 * read_units_and_styles, so the resulting ReaderState holds the factors, the tolerances and a
 * colour map keyed by styled item; the readers then look entities up by number. Unit detection is
 * also checked on a file built with StepWriter, whose shape context names the units.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "step/reader.h"
#include "step_fixture.h"

namespace tarvek::step {
namespace {

// Keeps the parsed file, the options and the state built from them together behind one pointer.
struct Loaded {
    std::unique_ptr<ExchangeFile> file;
    TessellationOptions options;
    ReaderState state;
};

std::unique_ptr<Loaded> load(const std::string& data, TessellationOptions options = {}) {
    auto l = std::make_unique<Loaded>();
    // Wraps the entity text in the smallest header and DATA section used here.
    auto r = parse_exchange_file("ISO-10303-21;\nDATA;\n" + data + "ENDSEC;\n", {});
    EXPECT_TRUE(r.ok());
    l->file = std::move(*r);
    l->options = options;
    // Passes the copy of the options stored in the struct, not the parameter.
    l->state = read_units_and_styles(*l->file, l->options);
    return l;
}

void expect_vec(Vec3 a, Vec3 b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(StepEntities, PointsAndDirections) {
    auto l = load(
        "#1=CARTESIAN_POINT('',(1.5));#2=CARTESIAN_POINT('',(LENGTH_MEASURE(2.),3,$));"
        "#3=CARTESIAN_POINT('',($,1.,2.));#4=CARTESIAN_POINT('',(1.E300,0.,0.));"
        "#5=DIRECTION('',(0.,0.,0.));#6=DIRECTION('',(0.,0.,5.));#7=(CARTESIAN_POINT('',(1.,2.,3.)) X());");
    const ExchangeFile& f = *l->file;
    // Only one coordinate is given, so y and z are 0 and x is scaled: 1.5 × 25.4 = 38.1.
    expect_vec(*read_cartesian_point(f, 1, 25.4), {38.1, 0, 0});
    // A typed measure and an integer both read as numbers and $ as 0: (2, 3, 0) × 2 = (4, 6, 0).
    expect_vec(*read_cartesian_point(f, 2, 2.0), {4, 6, 0});
    // An unset first coordinate makes the whole point unreadable.
    EXPECT_FALSE(read_cartesian_point(f, 3, 1.0));
    // 1e300 × 1e10 overflows, and the point is refused rather than returned as infinite.
    EXPECT_FALSE(read_cartesian_point(f, 4, 1e10));
    EXPECT_FALSE(read_cartesian_point(f, 99, 1.0));
    // A zero direction has no length to normalise and is refused; (0, 0, 5) comes back with unit
    // length.
    EXPECT_FALSE(read_direction(f, 5));
    expect_vec(*read_direction(f, 6), {0, 0, 1});
    // The point may also be one part of a complex entity.
    expect_vec(*read_cartesian_point(f, 7, 1.0), {1, 2, 3});
}

TEST(StepEntities, Frames) {
    const Vec3 o{};
    const Vec3 z{0, 0, 1}, x{1, 0, 0}, ax{1, 0, 0};
    // With no axis the frame takes z = (0, 0, 1), and y completes the right-handed set.
    Placement p = axis_frame(o, nullptr, &x);
    expect_vec(p.z_axis, {0, 0, 1});
    expect_vec(p.x_axis, {1, 0, 0});
    expect_vec(p.y_axis, {0, 1, 0});
    // With an axis but no reference, this case expects x along +y and y along −x.
    p = axis_frame(o, &z, nullptr);
    expect_vec(p.x_axis, {0, 1, 0});
    expect_vec(p.y_axis, {-1, 0, 0});
    p = axis_frame(o, &ax, &ax); // reference parallel to the axis
    // A reference along the axis cannot set x, so a perpendicular direction, here +z, takes its
    // place.
    expect_vec(p.x_axis, {0, 0, 1});
    // Inverse of a placement transform.
    const Vec3 zz{0.3, 0.4, 0.866}, xx{1, 0, 0};
    Transform t = Transform::from_placement(axis_frame({5, -2, 7}, &zz, &xx));
    // Applying the inverse and then t must give the identity; the linear part is nine numbers
    // whose diagonal sits at indices 0, 4 and 8.
    Transform id = Transform::then(t.inverse_rigid(), t);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(id.linear[std::size_t(i)], (i % 4 == 0) ? 1.0 : 0.0, 1e-12);
    expect_vec(id.translation, {0, 0, 0}, 1e-12);
}

TEST(StepEntities, Transformations) {
    auto l = load("#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));#3=DIRECTION('',(1.,0.,0.));"
                  "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);#5=CARTESIAN_POINT('',(10.,0.,0.));"
                  "#6=AXIS2_PLACEMENT_3D('',#5,#2,#3);#7=ITEM_DEFINED_TRANSFORMATION('','',#4,#6);"
                  "#8=ITEM_DEFINED_TRANSFORMATION('','',#4);#9=ITEM_DEFINED_TRANSFORMATION('','',#4,#2);"
                  "#10=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,$,$);"
                  "#11=CARTESIAN_POINT('',(5.,0.,0.));"
                  "#12=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',#3,$,#11,2.,#2);");
    const ReaderState& s = l->state;
    Transform t = *read_transformation(s, 7);
    // The transformation carries the first placement onto the second, here a shift of 10 along x.
    expect_vec(t.apply({1, 2, 3}), {11, 2, 3});
    // A missing second placement, or a direction in its place, makes the transformation
    // unreadable.
    EXPECT_FALSE(read_transformation(s, 8));
    EXPECT_FALSE(read_transformation(s, 9));
    Transform d = *read_transformation(s, 10);
    // With every attribute unset the operator still reads; this case expects x mapped onto y and y
    // onto −x.
    expect_vec(d.apply({1, 0, 0}), {0, 1, 0});
    expect_vec(d.apply({0, 1, 0}), {-1, 0, 0});
    Transform sc = *read_transformation(s, 12);
    // Axis1 along x, axis3 along z, origin (5, 0, 0) and scale 2 take (1, 2, 3) to (5 + 2, 4, 6).
    expect_vec(sc.apply({1, 2, 3}), {7, 4, 6});
}

TEST(StepEntities, UnitFactors) {
    using testing::StepWriter;
    const struct {
        std::string units;
        double length, angle;
    } cases[] = {
        {"", 1.0, 1.0},
        {"#1=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT($,.METRE.) );", 1000.0, 1.0},
        {"#1=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.CENTI.,.METRE.) );", 10.0, 1.0},
        // Metre first, millimetre second: the first wins when no context says otherwise.
        {"#1=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT($,.METRE.) );#2=( LENGTH_UNIT() NAMED_UNIT(*) "
         "SI_UNIT(.MILLI.,.METRE.) );",
         1000.0, 1.0},
        // Conversion-based inch of a millimetre, and with an unreadable unit component.
        {"#1=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) "
         ");#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);"
         "#3=( CONVERSION_BASED_UNIT('INCH',#2) LENGTH_UNIT() NAMED_UNIT(#4) );",
         1.0, 1.0},
        {"#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#9);#3=( CONVERSION_BASED_UNIT('INCH',#2) "
         "LENGTH_UNIT() NAMED_UNIT(#4) );",
         25400.0, 1.0},
        {"#1=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) "
         ");#2=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#1);"
         "#3=( CONVERSION_BASED_UNIT('DEGREE',#2) NAMED_UNIT(#4) PLANE_ANGLE_UNIT() );",
         1.0, 1.0},
        // A unit that refers to itself ends at the depth bound.
        {"#2=LENGTH_MEASURE_WITH_UNIT(2.,#3);#3=( CONVERSION_BASED_UNIT('LOOP',#2) LENGTH_UNIT() "
         "NAMED_UNIT(*) );",
         1.0, 1.0},
    };
    // Factors are per millimetre and per radian: a metre gives 1000, a centimetre 10 and no unit
    // 1. Where the inch or degree is defined after its SI base, the first length or angle unit
    // wins, giving 1. When the inch's base cannot be read, 25400 equals 25.4 × 1000, what a metre
    // base would give. The self-referring unit stops at the depth bound and leaves both factors at
    // 1.
    for (const auto& c : cases) {
        auto l = load(c.units);
        EXPECT_DOUBLE_EQ(l->state.length_factor, c.length) << c.units;
        EXPECT_DOUBLE_EQ(l->state.angle_factor, c.angle) << c.units;
    }
}

TEST(StepEntities, UnitsComeFromTheShapeContext) {
    // Exporters define the millimetre (or radian) first, only as the base of the inch (or degree) the
    // model uses: the context of the representation holding the solid decides.
    using testing::StepWriter;
    StepWriter w;
    const int mm = w.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )");
    const int in_m = w.add(fmt::format("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#{})", mm));
    const int inch =
        w.add(fmt::format("( CONVERSION_BASED_UNIT('INCH',#{}) LENGTH_UNIT() NAMED_UNIT(*) )", in_m));
    const int rad = w.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )");
    const int deg_m =
        w.add(fmt::format("PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#{})", rad));
    const int deg =
        w.add(fmt::format("( CONVERSION_BASED_UNIT('DEGREE',#{}) NAMED_UNIT(*) PLANE_ANGLE_UNIT() )", deg_m));
    // The context lists only the inch and the degree, so they win over the millimetre and radian
    // defined earlier.
    const int ctx = w.context(fmt::format("#{},#{}", inch, deg));
    const int solid = w.box(0, 0, 0, 1, 1, 1);
    w.shape_rep({solid}, ctx, "ADVANCED_BREP_SHAPE_REPRESENTATION");
    auto r = parse_exchange_file(w.text(), {});
    TessellationOptions o;
    ReaderState s = read_units_and_styles(**r, o);
    // 25.4 millimetres per inch, and the degree's measure in radians.
    EXPECT_DOUBLE_EQ(s.length_factor, 25.4);
    EXPECT_DOUBLE_EQ(s.angle_factor, 0.0174532925);
}

TEST(StepEntities, Tolerances) {
    const struct {
        double tol, deg, want_tol, want_deg;
    } cases[] = {{0.01, 15, 0.01, 15}, {0, 90, 0.0001, 45}, {0.5, 0.2, 0.5, 1}};
    for (const auto& c : cases) {
        TessellationOptions o{c.tol, c.deg, 100};
        auto l = load("", o);
        EXPECT_DOUBLE_EQ(l->state.distance_tol, c.want_tol);
        EXPECT_NEAR(l->state.angle_tol, c.want_deg * kPi / 180, 1e-15);
    }
}

TEST(StepEntities, Colours) {
    auto l = load("#1=COLOUR_RGB('',1.2,0.5,-1.);#2=DRAUGHTING_PRE_DEFINED_COLOUR('Yellow');"
                  "#3=DRAUGHTING_PRE_DEFINED_COLOUR('orange');#4=CURVE_STYLE('',$,$,#1);"
                  "#5=FILL_AREA_STYLE_COLOUR('',#6);#6=COLOUR_RGB('',0.,0.,1.);"
                  "#7=PRESENTATION_STYLE_ASSIGNMENT((#4,#5));#8=STYLED_ITEM('',(#7),#100);"
                  "#10=STYLED_ITEM('',(#1),#200);#20=STYLED_ITEM('',(#6),#200);"
                  "#30=STYLED_ITEM('',(#6),#300);#5000=OVER_RIDING_STYLED_ITEM('',(#2),#300,#30);"
                  "#40=LOOP_STYLE('',(#41));#41=LOOP_STYLE('',(#40));#42=STYLED_ITEM('',(#40),#400);");
    // The visited set guards against reference loops, and each read below starts from an empty
    // one.
    std::unordered_set<std::uint64_t> visited;
    Param ref;
    ref.kind = ParamKind::Ref;
    ref.ref = 1;
    // Components are clamped to 0..1 and scaled to 255 with rounding: 1.2 gives 255, 0.5 gives
    // 127.5, rounded to 128, and −1 gives 0; alpha is 255.
    EXPECT_EQ(*read_colour(l->state, ref, 0, visited), (Rgba{255, 128, 0, 255}));
    visited.clear();
    ref.ref = 2;
    // Predefined names match regardless of case; orange is not among them, so #3 gives nothing.
    EXPECT_EQ(*read_colour(l->state, ref, 0, visited), (Rgba{255, 255, 0, 255}));
    visited.clear();
    ref.ref = 3;
    EXPECT_FALSE(read_colour(l->state, ref, 0, visited));
    // The colours map is filled while loading and is keyed by the id of each styled item's target.
    const auto& c = l->state.colours;
    EXPECT_EQ(c.at(100), (Rgba{0, 0, 255, 255}));   // curve style passed over
    EXPECT_EQ(c.at(200), (Rgba{255, 128, 0, 255})); // lowest plain style wins
    EXPECT_EQ(c.at(300), (Rgba{255, 255, 0, 255})); // override wins
    EXPECT_EQ(c.count(400), 0u);                    // a loop ends
    EXPECT_EQ(predefined_colour("RED"), (Rgba{255, 0, 0, 255}));
    EXPECT_FALSE(predefined_colour(""));
}

} // namespace
} // namespace tarvek::step
