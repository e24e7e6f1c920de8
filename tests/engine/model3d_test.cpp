/*
 * Tests loading a STEP model from memory and from a file. A box written by the STEP test fixture
 * is loaded with a progress callback. The test then checks the result's name, stored bytes,
 * summary text and index count, and how face and edge points convert to millimetres. Copies must
 * share the bytes and the mesh. Failures are checked for text without the ISO-10303-21 header, for
 * a file with no drawable solid, and for a file larger than kMaxModelBytes, which is refused on
 * its size alone.
 */
#include "engine/model3d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "step/step_fixture.h"
#include "support/test_support.h"

namespace tarvek::engine {
namespace {

// STEP text of one box shape representation. ReadsAModel calls it twice and compares the two
// texts, so the fixture must write the same text each time.
std::string box_file() {
    step::testing::StepWriter w;
    w.shape_rep({w.box(0, 0, 0, 2, 1, 1)}, w.context());
    return w.text();
}

TEST(Model3d, ReadsAModel) {
    std::vector<float> progress;
    auto m = load_model3d(box_file(), "box.step", [&](float x) { progress.push_back(x); });
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->name, "box.step");
    EXPECT_EQ(*m->bytes, box_file());
    EXPECT_EQ(m->summary.text(), "1 part (1 solid), 6 of 6 faces, 12 triangles");
    // Twelve triangles with three indices each give the 36 indices, which matches the summary
    // above.
    EXPECT_EQ(m->mesh->indices.size(), 36u);
    ASSERT_FALSE(progress.empty());
    // Progress must end at exactly 1.0 and never move backwards.
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Shifted by the board origin in nanometres; z stays.
    auto pts = m->face_points_mm(1'000'000, -2'000'000);
    ASSERT_EQ(pts.size(), m->mesh->positions.size());
    // The offsets of 1,000,000 and -2,000,000 nm are 1 mm and -2 mm. x drops by 1 and y rises by
    // 2, so the origin is subtracted from each point.
    EXPECT_FLOAT_EQ(pts[0][0], m->mesh->positions[0][0] - 1.0f);
    EXPECT_FLOAT_EQ(pts[0][1], m->mesh->positions[0][1] + 2.0f);
    EXPECT_FLOAT_EQ(pts[0][2], m->mesh->positions[0][2]);
    // With a zero origin the edge points come back one for one with the mesh's edge points.
    EXPECT_EQ(m->edge_points_mm(0, 0).size(), m->mesh->edge_points.size());
    // Copies share the bytes and the mesh.
    Model3d copy = *m;
    EXPECT_EQ(copy.bytes.get(), m->bytes.get());
    EXPECT_EQ(copy.mesh.get(), m->mesh.get());
}

TEST(Model3d, Errors) {
    // STL text lacks the STEP header and is refused before any parsing, with the given name as
    // prefix.
    auto not_step = load_model3d("solid cube\nendsolid\n", "a.stl", {});
    ASSERT_FALSE(not_step.ok());
    EXPECT_EQ(not_step.error(), "a.stl: not a STEP file (no ISO-10303-21 header)");
    // The header and a DATA section are present but hold no solid. The empty name leaves the
    // message starting with ": ", and the summary is still quoted with zero counts.
    auto empty = load_model3d("ISO-10303-21;\nDATA;\n#1=FOO();\nENDSEC;\n", "", {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(),
              ": no solids that could be drawn (0 parts (0 solids), 0 of 0 faces, 0 triangles)");
}

TEST(Model3d, FileSizeIsCheckedBeforeReading) {
    test::ScratchDir dir;
    const auto big = dir.path() / "big.step";
    { std::ofstream(big) << "ISO-10303-21;"; }
    std::filesystem::resize_file(big, kMaxModelBytes + 1); // sparse: nothing is written
    // The size check comes first, so the refusal names the 512 MB limit even though the file holds
    // only the header.
    auto r = load_model3d_file(big.string(), "big.step", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "big.step: the file is larger than 512 MB");
    const auto ok = dir.write("box.step", box_file());
    auto m = load_model3d_file(ok.string(), "box.step", {});
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->summary.triangles, 12u);
    // A path that does not exist is a failure, not an empty model.
    EXPECT_FALSE(load_model3d_file((dir.path() / "missing.step").string(), "missing.step", {}).ok());
}

} // namespace
} // namespace tarvek::engine
