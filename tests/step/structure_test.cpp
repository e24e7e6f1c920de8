// The assembly walk and the meshing of shells: what is drawn, in which order and with which colour.
#include <gtest/gtest.h>

#include "step/reader.h"
#include "step_fixture.h"

namespace tarvek::step {
namespace {

using testing::StepWriter;

std::pair<Mesh3d, ImportSummary> import_model(const std::string& text, const FractionSink& progress = {}) {
    auto r = read_step_model(text, {}, progress);
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return {};
    return std::move(*r);
}

TEST(StepStructure, ShapeAspectsAndUnreadablePlacements) {
    // A shape aspect's representation is not drawn; a child whose transformation cannot be read is
    // placed with the identity (still a child, so its own group is no root and it is drawn once).
    StepWriter w;
    const int ctx = w.context();
    const int assy = w.shape_rep({w.axis2({0, 0, 0})}, ctx);
    const int part = w.shape_rep({w.box(0, 0, 0, 1, 1, 1)}, ctx);
    const int aspect_rep = w.shape_rep({w.box(50, 0, 0, 51, 1, 1)}, ctx);
    const int aspect = w.add("SHAPE_ASPECT('','',#9999,.F.)");
    const int pd = w.add(fmt::format("PROPERTY_DEFINITION('','',#{})", aspect));
    w.add(fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", pd, aspect_rep));
    w.add(fmt::format("( REPRESENTATION_RELATIONSHIP('','',#{},#{}) "
                      "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{}) "
                      "SHAPE_REPRESENTATION_RELATIONSHIP() )",
                      part, assy, w.add("DIRECTION('',(1.,0.,0.))")));
    const auto [mesh, summary] = import_model(w.text());
    EXPECT_EQ(summary.parts, 1u);
    EXPECT_EQ(summary.triangles, 12u);
    EXPECT_NEAR(mesh.bounds_max[0], 1, 1e-6);
}

TEST(StepStructure, TwoRootsAreDrawnInTheOrderOfTheirFirstRepresentation) {
    StepWriter w;
    const int ctx = w.context();
    const int far_solid = w.box(10, 0, 0, 11, 1, 1);
    const int near_solid = w.box(0, 0, 0, 1, 1, 1);
    w.shape_rep({far_solid}, ctx);
    w.shape_rep({near_solid}, ctx);
    const auto [mesh, summary] = import_model(w.text());
    EXPECT_EQ(summary.parts, 2u);
    ASSERT_FALSE(mesh.positions.empty());
    EXPECT_NEAR(mesh.positions.front()[0], 10.0, 1.0 + 1e-6);
    EXPECT_NEAR(mesh.positions.back()[0], 0.5, 0.5 + 1e-6);
}

TEST(StepStructure, VoidsOrientedShellsAndTheirColours) {
    // A solid with two voids meshes three shells; the oriented shell's closed shell colours the
    // faces before the oriented shell and the solid do.
    StepWriter w;
    const int ctx = w.context();
    const auto shell_of = [](int solid) { return solid - 1; }; // the writer adds the shell just before
    const int outer = w.box(0, 0, 0, 10, 10, 10);
    const int void1 = w.box(1, 1, 1, 2, 2, 2);
    const int void2 = w.box(5, 5, 5, 6, 6, 6);
    const int shell1 = shell_of(void1), shell2 = shell_of(void2);
    const int oriented = w.add(fmt::format("ORIENTED_CLOSED_SHELL('',*,#{},.F.)", shell2));
    const int solid =
        w.add(fmt::format("BREP_WITH_VOIDS('',#{},(#{},#{}))", shell_of(outer), shell1, oriented));
    w.style(solid, 1, 0, 0);
    w.style(oriented, 0, 1, 0);
    w.style(shell2, 0, 0, 1);
    w.shape_rep({solid}, ctx);
    const auto [mesh, summary] = import_model(w.text());
    EXPECT_EQ(summary.faces_drawn, 18u) << summary.text();
    std::size_t red = 0, blue = 0, other = 0;
    for (const auto& c : mesh.colours) {
        if (c == std::array<std::uint8_t, 4>{255, 0, 0, 255})
            ++red;
        else if (c == std::array<std::uint8_t, 4>{0, 0, 255, 255})
            ++blue;
        else
            ++other;
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(blue * 2, red); // the outer box and the first void red, the second void blue
}

TEST(StepStructure, FeatureEdgesAtCreases) {
    // Two quads folded along a shared edge: six free edges always, the shared one only when the fold
    // is sharper than 25 degrees.
    const auto edge_points = [](double fold_deg) {
        StepWriter w;
        const double a = fold_deg * kPi / 180, c = std::cos(a), s = std::sin(a);
        w.shape_rep({w.polyhedron({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-c, 0, s}, {-c, 1, s}},
                                  {{0, 1, 2, 3}, {0, 3, 5, 4}})},
                    w.context());
        return import_model(w.text()).first.edge_points.size();
    };
    EXPECT_EQ(edge_points(90), 14u);
    EXPECT_EQ(edge_points(10), 12u);
}

TEST(StepStructure, ProgressOfAWholeImport) {
    // Nearly 3 MiB of text: two reports while parsing, 0.35 after it, one per distinct item, then 1.
    StepWriter w;
    const int ctx = w.context();
    w.shape_rep({w.box(0, 0, 0, 1, 1, 1), w.box(2, 0, 0, 3, 1, 1)}, ctx);
    for (int i = 0; i < 2900; ++i)
        w.add("DESCRIPTIVE_REPRESENTATION_ITEM('" + std::string(1000, 'x') + "','')");
    std::vector<float> reports;
    import_model(w.text(), [&](float f) { reports.push_back(f); });
    ASSERT_EQ(reports.size(), 2u + 1u + 2u + 1u) << ::testing::PrintToString(reports);
    EXPECT_NEAR(reports[0], 0.35 / 3, 0.01);
    EXPECT_NEAR(reports[1], 0.35 * 2 / 3, 0.01);
    EXPECT_FLOAT_EQ(reports[2], 0.35f);
    EXPECT_FLOAT_EQ(reports[3], 0.35f + 0.65f * 0.5f);
    EXPECT_FLOAT_EQ(reports[4], 1.0f);
    EXPECT_EQ(reports[5], 1.0f);

    reports.clear();
    EXPECT_FALSE(read_step_model("solid ascii\n" + std::string(3 << 20, ' '), {}, [&](float f) {
                     reports.push_back(f);
                 }).ok());
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace tarvek::step
