// Whole App frames of the right-hand panel's comments: filters and numbering, the tag menu, what the
// cards report and the order it is applied in, the body editor's keys and blank edits, the footer.

#include <gtest/gtest.h>

#include "app/panels/comment_editor.h"
#include "panel_frames.h"

namespace tarvek::app {
namespace {

using testing::Frames;

struct Review : ::testing::Test {
    Frames f;
    std::vector<std::string> ids;

    void SetUp() override {
        design::Design d;
        f.app->restore_view_setup(engine::OpenDesign(std::move(d)));
    }
    std::string add(std::string body, std::vector<std::string> tags = {}, std::string author = "ann") {
        review::Anchor a;
        a.value = review::AreaAnchor{{0, 0}, {10, 10}, std::string("TOP")};
        auto id = f.app->open_design->review.add_comment(author, body, a, review::Severity::Minor, tags,
                                                         std::nullopt, 1'700'000'000'000);
        EXPECT_TRUE(id.ok());
        ids.push_back(id.value());
        ++f.app->review_generation;
        return id.value();
    }
    review::Comment& comment(std::size_t i) { return f.app->open_design->review.comments[i]; }
};

TEST_F(Review, FilterNumberingAndEmptyTexts) {
    f.frame();
    EXPECT_TRUE(f.shows("Right-click on the board to add a comment."));
    EXPECT_TRUE(f.shows("Comments 0"));
    EXPECT_TRUE(f.shows("0 open"));
    EXPECT_TRUE(f.shows("Anonymous"));
    add("Check the clearance", {"power"});
    add("Silkscreen over pad", {"EMC"}, "bob"); // stored as "emc"
    add("Via in pad on U7", {"power"});
    comment(1).status = review::CommentStatus::Resolved;
    f.frame();
    EXPECT_TRUE(f.shows("Comments 3"));
    EXPECT_TRUE(f.shows("2 open"));
    EXPECT_EQ(f.app->comments_state.tag_choices, (std::vector<std::string>{"emc", "power"}));
    // Only the third passes: its card keeps the number 3.
    f.app->comment_filter.search = "  VIA IN ";
    f.frame();
    ASSERT_EQ(f.app->comments_state.listed.size(), 1u);
    EXPECT_EQ(f.app->comments_state.listed[0].number, 3u);
    EXPECT_TRUE(f.shows("Via in pad on U7"));
    EXPECT_FALSE(f.shows("Check the clearance"));
    // The anchor's label and the author are searched too; blanks list everything.
    f.app->comment_filter.search = "area on top";
    f.frame();
    EXPECT_EQ(f.app->comments_state.listed.size(), 3u);
    f.app->comment_filter.search = "BOB";
    f.frame();
    EXPECT_EQ(f.app->comments_state.listed.size(), 1u);
    f.app->comment_filter.search = "   ";
    f.app->comment_filter.status = StatusFilter::Closed;
    f.frame();
    ASSERT_EQ(f.app->comments_state.listed.size(), 1u);
    EXPECT_EQ(f.app->comments_state.listed[0].number, 2u);
    f.app->comment_filter.status = StatusFilter::Open;
    f.frame();
    EXPECT_EQ(f.app->comments_state.listed.size(), 2u);
    // A frame that changed nothing builds nothing.
    const std::uint64_t builds = f.app->comments_state.builds;
    f.frame();
    EXPECT_EQ(f.app->comments_state.builds, builds);
    f.app->comment_filter = {};
    f.app->comment_filter.search = "nothing like it";
    f.frame();
    EXPECT_TRUE(f.shows("No comments match the filter."));
}

TEST_F(Review, TagMenuKeepsAChosenTagThatNoCommentCarriesAnyMore) {
    add("one", {"power"});
    add("two", {"emc"});
    f.frame();
    // The menu lists "All tags" and each tag once.
    ASSERT_TRUE(f.click_text("\uE183"));
    EXPECT_TRUE(f.shows("All tags"));
    const auto* entry = f.find_last("#power"); // the menu's, drawn over the cards' badges
    ASSERT_TRUE(entry);
    f.click(entry->centre());
    EXPECT_EQ(f.app->comment_filter.tag, "power");
    f.frame();
    EXPECT_EQ(f.app->comments_state.listed.size(), 1u);
    // The comment loses the tag: nothing matches, the face still shows it, "All tags" clears it.
    f.app->edit_review(f.ui, engine::edit::ToggleTag{ids[0], "power"});
    f.frame();
    EXPECT_TRUE(f.shows("No comments match the filter."));
    ASSERT_TRUE(f.click_text("#power"));
    ASSERT_TRUE(f.click_text("All tags"));
    EXPECT_FALSE(f.app->comment_filter.tag.has_value());
}

TEST_F(Review, CardActionsStatusChipsAndDeletingTheSelectedComment) {
    add("first");
    add("second");
    f.frame();
    // A click on the card selects it; its chips then change the status with "Anonymous" as the name.
    ASSERT_TRUE(f.click_text("second"));
    EXPECT_EQ(f.app->board_tools.selected_comment, ids[1]);
    ASSERT_TRUE(f.click_text("Resolved"));
    EXPECT_EQ(comment(1).status, review::CommentStatus::Resolved);
    EXPECT_EQ(comment(1).status_by, "Anonymous");
    f.frame();
    EXPECT_TRUE(f.shows("Resolved by Anonymous"));
    // Picking the status it has issues nothing.
    const bool dirty_before = f.app->open_design->unsaved;
    f.app->open_design->unsaved = false;
    ASSERT_TRUE(f.click_text("Resolved"));
    EXPECT_FALSE(f.app->open_design->unsaved);
    f.app->open_design->unsaved = dirty_before;
    ASSERT_TRUE(f.click_text("Major"));
    EXPECT_EQ(comment(1).severity, review::Severity::Major);
    // Deleting another comment keeps the selection; deleting the selected one clears it.
    std::vector<ui::testing::TextRun> bins = f.find_all("\uE18E"); // top to bottom
    ASSERT_EQ(bins.size(), 2u);
    f.click(bins[0].centre()); // the first card's delete button: the card is not selected by it
    ASSERT_EQ(f.app->open_design->review.comments.size(), 1u);
    EXPECT_EQ(f.app->board_tools.selected_comment, ids[1]);
    bins = f.find_all("\uE18E");
    ASSERT_EQ(bins.size(), 1u);
    f.click(bins[0].centre());
    EXPECT_TRUE(f.app->open_design->review.comments.empty());
    EXPECT_FALSE(f.app->board_tools.selected_comment.has_value());
}

TEST_F(Review, EditorKeysAndBlankEdits) {
    add("first body");
    add("second body");
    f.app->open_comment(ids[0]);
    EXPECT_EQ(f.app->board_tools.selected_comment, ids[0]);
    ASSERT_TRUE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(f.app->board_tools.comment_edit->text, "first body");
    f.frame();
    f.frame();
    EXPECT_TRUE(f.app->board_tools.comment_edit->focused);
    // Escape closes the editor without saving.
    f.app->board_tools.comment_edit->text = "changed";
    f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(comment(0).body, "first body");
    // Ctrl+Enter saves what was typed.
    f.app->open_comment(ids[0]);
    f.frame();
    f.frame();
    f.frame(ui::FrameInput{}.key(ui::Key::End, true).key(ui::Key::End, false).text(" and more"));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, true, {true}).tap(ui::Key::Enter, {true}));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(comment(0).body, "first body and more");
    EXPECT_TRUE(comment(0).edited_ms.has_value());
    // Only blanks: Ctrl+Enter keeps the editor open and stores nothing; so does asking to edit another.
    f.app->open_comment(ids[0]);
    f.app->board_tools.comment_edit->text = "   ";
    f.frame();
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, true, {true}).tap(ui::Key::Enter, {true}));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    ASSERT_TRUE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(comment(0).body, "first body and more");
    f.app->commit_comment_edit(f.ui);
    EXPECT_EQ(f.app->board_tools.comment_edit->id, ids[0]);
    // The same text as stored ends the edit without an edit of the review.
    f.app->board_tools.comment_edit->text = "first body and more  ";
    const std::uint64_t gen = f.app->review_generation;
    f.app->commit_comment_edit(f.ui);
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(f.app->review_generation, gen);
    // Filtering the edited comment out drops the edit.
    f.app->open_comment(ids[1]);
    f.app->comment_filter.search = "first";
    f.frame();
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
    f.app->open_comment("no such id");
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
}

// A body longer than the card is shown on several lines inside it; the keys move along the lines as
// shown (Home and End to their ends, Up a line up; with Ctrl to the text's ends), and what is stored
// is the text as typed, spaces where the lines broke.
TEST_F(Review, EditorWrapsLongTextAndItsKeysFollowTheShownLines) {
    const std::string body = "The annular ring of this via is below the fabrication minimum on both inner "
                             "planes and the drill table says nothing about it";
    add(body);
    f.app->open_comment(ids[0]);
    f.frame();
    f.frame();
    // The shown lines: pieces of the body, inside the panel, top to bottom.
    std::vector<ui::testing::TextRun> lines;
    for (const ui::testing::TextRun& r : ui::testing::drawn_texts(f.ui))
        if (r.text.size() > 3 && body.find(r.text) != std::string::npos) lines.push_back(r);
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (const ui::testing::TextRun& r : lines) {
        EXPECT_LE(r.max.x, float(f.ui.screen_size().x)) << r.text;
        joined += (joined.empty() ? "" : " ") + r.text;
    }
    ASSERT_EQ(joined, body);
    const std::string last = lines.back().text;
    const std::string above = body.substr(0, body.size() - last.size() - 1); // the lines before the last
    // The cursor starts at the end. Home: the last line's start; Up and End: the line above's end.
    f.frame(ui::FrameInput{}.tap(ui::Key::Home));
    f.frame(ui::FrameInput{}.text("A"));
    f.frame(ui::FrameInput{}.tap(ui::Key::Up));
    f.frame(ui::FrameInput{}.tap(ui::Key::End));
    f.frame(ui::FrameInput{}.text("B"));
    // Ctrl+Home and Ctrl+End: the text's ends.
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, true, {true}).tap(ui::Key::Home, {true}));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    f.frame(ui::FrameInput{}.text("C"));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, true, {true}).tap(ui::Key::End, {true}));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    f.frame(ui::FrameInput{}.text("D"));
    ASSERT_TRUE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(f.app->board_tools.comment_edit->text, "C" + above + "B A" + last + "D");
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, true, {true}).tap(ui::Key::Enter, {true}));
    f.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    EXPECT_FALSE(f.app->board_tools.comment_edit.has_value());
    EXPECT_EQ(comment(0).body, "C" + above + "B A" + last + "D");
}

TEST_F(Review, PanelHiddenWithoutItsPreferenceAndTheAuthorFooter) {
    f.frame();
    const float with_panel = f.app->view_rect.max_x;
    f.app->prefs.comments_open = false;
    f.frame();
    f.frame();
    EXPECT_FALSE(f.shows("Commenting as"));
    EXPECT_GT(f.app->view_rect.max_x, with_panel);
    f.app->prefs.comments_open = true;
    f.app->prefs.author = "  Kim  ";
    f.frame();
    EXPECT_TRUE(f.shows("Commenting as"));
    EXPECT_TRUE(f.shows("Kim"));
    ASSERT_TRUE(f.click_text("Change"));
    EXPECT_EQ(f.app->dialog, Dialog::author(AfterName::Nothing));
    EXPECT_EQ(f.app->name_input, "  Kim  ");
    EXPECT_EQ(author_or_anonymous(" \t"), "Anonymous");
}

} // namespace
} // namespace tarvek::app
