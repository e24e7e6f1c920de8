// Every real design opens as the window opens it, saves as a project, reopens from the project with
// no change to the design, and saves again to the same bytes with the same clock.

#include <filesystem>
#include <gtest/gtest.h>

#include "design/compare/compare.h"
#include "engine/open_design.h"
#include "engine/open_project.h"
#include "review/project.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT = 1'700'000'000'000;

TEST(OpenDesignData, EveryDesignSavesAndReopensUnchanged) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        const test::OpenedDesign& once = test::opened_design(src);
        const auto& opened = once.design;
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(opened->feature_drawings.size(), opened->design.board.layers.size());
        EXPECT_FLOAT_EQ(once.progress, 1.0f);

        auto bytes = opened->save_project(nlohmann::json{{"zoom", 1}}, kT);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        board::NullProgressSink sink;
        Progress q = Progress::make(sink);
        auto again = load_project(*bytes, "p.tarvekpp", q, true, test::no_clock());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->design.board.step_name, opened->design.board.step_name);
        EXPECT_TRUE(design::compare_designs(opened->design, again->design).changes.empty());
        EXPECT_EQ(again->feature_drawings, opened->feature_drawings);
        auto resaved = again->save_project(again->ui, kT);
        ASSERT_TRUE(resaved.ok());
        EXPECT_TRUE(*resaved == *bytes);
    }
}

// A conformance part whose faces have many inner loops: the project holding it opens with the model,
// every face drawn without cracks, and no warning about it.
TEST(OpenDesignData, ProjectWithTheAp242ModelOpens) {
    TARVEK_REQUIRE_DATA(path, "step/nist-ap242/nist_ctc_02_asme1_ap242-1.stp");
    test::DesignBuilder b = test::minimal_design();
    const OpenDesign d = test::open_design_ok(b, "board.tgz", false, nullptr, test::no_clock());
    review::ProjectSnapshot s = d.project_manifest(nullptr, kT);
    s.model = review::ModelFile{"nist.stp", std::make_shared<const std::string>(test::read_file(path))};
    auto bytes = review::write_project(s, ready_progress());
    ASSERT_TRUE(bytes.ok());
    board::NullProgressSink sink;
    Progress q = Progress::make(sink);
    auto opened = load_project(*bytes, "p.tarvekpp", q, true, test::no_clock());
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(opened->model);
    EXPECT_EQ(opened->model->summary.faces_drawn, opened->model->summary.faces_total);
    EXPECT_GT(opened->model->summary.faces_total, 400u);
    EXPECT_EQ(step::open_edge_count(*opened->model->mesh), 0u);
    for (const odb::Diagnostic& w : opened->design.diagnostics)
        EXPECT_NE(w.id, "model.unreadable") << w.message;
}

} // namespace
} // namespace tarvek::engine
