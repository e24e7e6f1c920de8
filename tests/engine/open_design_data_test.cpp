// Every real design opens as the window opens it, saves as a project, reopens from the project with
// no change to the design, and saves again to the same bytes with the same clock.

#include <filesystem>
#include <gtest/gtest.h>

#include "design/compare/compare.h"
#include "engine/open_design.h"
#include "engine/open_project.h"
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

} // namespace
} // namespace tarvek::engine
