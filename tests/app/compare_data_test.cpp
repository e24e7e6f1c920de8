// The two revisions of a real board compared in whole application frames: the comparison, the marks
// of both revisions and the split view's draw lists.

#include <gtest/gtest.h>

#include <chrono>

#include "app/app.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::app {
namespace {

engine::OpenDesign load(const std::filesystem::path& p) {
    auto d = test::open_real_design(p, engine::system_local_clock());
    if (!d.ok()) {
        ADD_FAILURE() << d.error();
        std::abort();
    }
    return std::move(d).value();
}

TEST(CompareData, TwoRevisionsOfARealBoard) {
    TARVEK_REQUIRE_DATA(dir, "odb/altium-pc4-sodimm");
    ui::UiCtx ui;
    ui.set_screen({1200, 800}, 1.0f);
    auto app = App::create(ui, nullptr);
    app->started = true;
    app->restore_view_setup(load(dir / "sandbox-odb_pc4.tgz"));
    auto frame = [&] { ui.run_frame({}, [&](ui::UiCtx& u) { app->update(u); }); };
    frame();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    app->accept_compare(ui, load(dir / "PC4-SODIMM-RevB.tgz"));
    const auto t1 = Clock::now();
    frame(); // installs the compared renderer and builds the marks
    const auto t2 = Clock::now();
    ASSERT_TRUE(app->compare_view.comparison);
    const auto& changes = app->compare_view.comparison->result.changes;
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(app->compare_marks[0].empty());
    EXPECT_FALSE(app->compare_marks[1].empty());
    EXPECT_TRUE(app->compare_view.split_shown);
    EXPECT_FALSE(app->compare_draw_list().empty());
    // Selecting a change frames it and builds the marks again with its emphasis.
    app->select_change(changes.size() - 1);
    const auto t3 = Clock::now();
    frame();
    const auto t4 = Clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("changes %zu, marks %zu + %zu; accept %.0f ms, first frame %.0f ms, reselect frame %.0f ms\n",
                changes.size(), app->compare_marks[0].size(), app->compare_marks[1].size(), ms(t0, t1),
                ms(t1, t2), ms(t3, t4));
}

} // namespace
} // namespace tarvek::app
