/*
 * Exercises the review model: comments and measurements take ids from one shared counter plus the
 * creation time, and status, body, tags and removal then change them by id. Free helpers are
 * checked too: tag normalising, the feature-text fingerprint, anchor labels and UTC time
 * formatting. Each test builds its own Review, so the counter starts at zero every time.
 */
#include "review/review.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tarvek::review {
namespace {

// A fixed creation time in milliseconds; in hex it is 18bcfe56800, the time part of the expected
// ids below.
constexpr std::int64_t kT = 1'700'000'000'000;

// Builds a point anchor at (1, 2); the label tests below vary only its net and layer.
Anchor point_anchor(std::optional<std::string> net = {}, std::optional<std::string> layer = {}) {
    PointAnchor p;
    p.at = {1, 2};
    p.net = std::move(net);
    p.layer = std::move(layer);
    return Anchor{p};
}

TEST(ReviewModel, IdsShareOneCounterAndFollowTheTimeInHex) {
    Review r;
    auto c = r.add_comment("Ann", "first", point_anchor(), Severity::Minor, {}, std::nullopt, kT);
    ASSERT_TRUE(c.ok());
    // An id is a kind letter, the time in hex, a dash and the counter after it is bumped, so the
    // first id ends in 1.
    EXPECT_EQ(*c, "c18bcfe56800-1");
    // The measurement takes the next value, 2, from the same counter, and its author is trimmed.
    EXPECT_EQ(r.add_measurement({0, 0}, {1, 1}, {}, " Bob ", kT), "m18bcfe56800-2");
    EXPECT_EQ(r.measurements[0].author, "Bob");
    // A negative time counts as 0; the counter saturates instead of wrapping.
    r.next_id = UINT64_MAX;
    auto d = r.add_comment("", "x", point_anchor(), Severity::Minor, {}, std::nullopt, -5);
    ASSERT_TRUE(d.ok());
    // With the counter already at its maximum, the bumped value stays UINT64_MAX, which prints as
    // sixteen f's.
    EXPECT_EQ(*d, "c0-ffffffffffffffff");
    EXPECT_EQ(r.next_id, UINT64_MAX);
}

TEST(ReviewModel, EmptyBodyFailsBeforeTheCounterMoves) {
    Review r;
    // The blanks include the ideographic space U+3000, so the trim works on Unicode white space,
    // not only ASCII.
    auto bad = r.add_comment("a", " \n\t\u3000 ", point_anchor(), Severity::Minor, {}, std::nullopt, kT);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "the comment is empty");
    // The failed call leaves next_id at 0, so the next accepted comment still gets counter 1.
    EXPECT_EQ(r.next_id, 0u);
    // An all-blank author trims to an empty string and is still accepted; only the body must be
    // non-empty.
    auto ok = r.add_comment("   ", "  body  ", point_anchor(), Severity::Major, {}, std::nullopt, kT);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "c18bcfe56800-1");
    const Comment& c = r.comments[0];
    EXPECT_EQ(c.author, "");
    EXPECT_EQ(c.body, "body");
    EXPECT_EQ(c.created_ms, kT);
    EXPECT_EQ(c.updated_ms, kT);
    // A new comment has no edit time until edit_body changes its text.
    EXPECT_FALSE(c.edited_ms);
    EXPECT_EQ(c.status, CommentStatus::Open);
    EXPECT_EQ(c.severity, Severity::Major);
}

TEST(ReviewModel, TagsAreNormalisedAndAdjacentDuplicatesDropped) {
    Review r;
    ASSERT_TRUE(r.add_comment("a", "b", point_anchor(), Severity::Minor,
                              {" #Foo Bar ", "foo-bar", "", "x", "foo-bar"}, std::nullopt, kT)
                    .ok());
    // The empty tag is dropped, and the second entry collapses into the first once both normalise
    // to foo-bar; the last foo-bar stays because x sits between them.
    EXPECT_EQ(r.comments[0].tags, (std::vector<std::string>{"foo-bar", "x", "foo-bar"}));
}

TEST(ReviewModel, NormalizeTag) {
    const std::pair<const char*, const char*> cases[] = {
        {" #Needs Review ", "needs-review"},
        {"# # x", "#-x"},
        {"##Foo", "foo"},
        {" ## ", ""},
        {"# ##", "##"}, // only the "#"s before the first blank go
        {"\u00C4RGER  \u00DCBER", "\u00E4rger-\u00FCber"},
        {"\u0130", "i\u0307"},                                    // full mapping, two code points
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"}, // final sigma
        {"A\u2003B", "a-b"},                                      // Unicode white space splits too
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(normalize_tag(in), out) << in;
}

TEST(ReviewModel, StatusFollowsItsSetter) {
    Review r;
    auto id = *r.add_comment("a", "b", point_anchor(), Severity::Minor, {}, std::nullopt, kT);
    ASSERT_TRUE(r.set_status(id, CommentStatus::Resolved, "  Ann ", kT + 1).ok());
    EXPECT_EQ(r.comments[0].status_by, "Ann");
    EXPECT_EQ(r.comments[0].updated_ms, kT + 1);
    // Setting the status the comment already has changes nothing: neither status_by nor updated_ms
    // moves.
    ASSERT_TRUE(r.set_status(id, CommentStatus::Resolved, "Bob", kT + 2).ok());
    EXPECT_EQ(r.comments[0].status_by, "Ann");
    EXPECT_EQ(r.comments[0].updated_ms, kT + 1);
    ASSERT_TRUE(r.set_status(id, CommentStatus::Open, "Bob", kT + 3).ok());
    // Reopening clears who set the status.
    EXPECT_FALSE(r.comments[0].status_by);
    ASSERT_TRUE(r.set_status(id, CommentStatus::Rejected, "  ", kT + 4).ok());
    // A blank name trims to an empty string but is still recorded, unlike Open, which leaves no
    // name at all.
    EXPECT_EQ(r.comments[0].status_by, std::optional<std::string>(""));
    EXPECT_EQ(r.set_status("nope", CommentStatus::Open, "", 0).error().text(),
              "no comment or measurement with id nope");
}

TEST(ReviewModel, EditBodyAndToggleTag) {
    Review r;
    auto id = *r.add_comment("a", "text", point_anchor(), Severity::Minor, {"urgent", "x"}, std::nullopt, kT);
    auto same = r.edit_body(id, "  text \n", kT + 5);
    ASSERT_TRUE(same.ok());
    // A body that is equal after trimming returns false and leaves updated_ms at the creation
    // time.
    EXPECT_FALSE(*same);
    EXPECT_EQ(r.comments[0].updated_ms, kT);
    EXPECT_TRUE(*r.edit_body(id, "new", kT + 6));
    EXPECT_EQ(r.comments[0].edited_ms, kT + 6);
    // The empty-body check runs before the id lookup, so the error names the body and not the
    // missing id.
    EXPECT_EQ(r.edit_body("missing", " ", 0).error().text(), "the comment is empty");

    // Tags are compared after normalising, so Urgent removes the stored urgent.
    ASSERT_TRUE(r.toggle_tag(id, "Urgent", kT + 7).ok());
    EXPECT_EQ(r.comments[0].tags, std::vector<std::string>{"x"});
    ASSERT_TRUE(r.toggle_tag(id, "URGENT", kT + 8).ok());
    // A tag toggled back on is appended at the end, not put back in its old place.
    EXPECT_EQ(r.comments[0].tags, (std::vector<std::string>{"x", "urgent"}));
    EXPECT_EQ(r.comments[0].updated_ms, kT + 8);
    // The tag is empty once its hash marks are stripped, and that is reported before the unknown
    // id.
    EXPECT_EQ(r.toggle_tag("nope", "##", 0).error().text(), "the tag is empty");
}

TEST(ReviewModel, RemovalsSearchTheirOwnList) {
    Review r;
    auto c = *r.add_comment("a", "b", point_anchor(), Severity::Minor, {}, std::nullopt, kT);
    auto m = r.add_measurement({0, 0}, {1, 0}, {}, "", kT);
    // Each removal looks only in its own list, so remove_measurement does not know a comment id.
    EXPECT_EQ(r.remove_measurement(c).error().text(), "no comment or measurement with id " + c);
    EXPECT_FALSE(r.remove_comment(m).ok());
    ASSERT_TRUE(r.remove_comment(c).ok());
    ASSERT_TRUE(r.remove_measurement(m).ok());
    EXPECT_TRUE(r.comments.empty());
    EXPECT_TRUE(r.measurements.empty());
    // Removals never give counter values back.
    EXPECT_EQ(r.next_id, 2u);
}

TEST(ReviewModel, FingerprintsAndLabelsAndTimes) {
    EXPECT_EQ(feature_text_fingerprint("abc"), "fa2fe219a07442eb");
    // Case, surrounding blanks and anything from the first semicolon on do not change the
    // fingerprint.
    EXPECT_EQ(feature_text_fingerprint(" ABC ;x"), "fa2fe219a07442eb");
    EXPECT_EQ(feature_text_fingerprint(""), "cbf29ce484222325");
    // Only the first line counts and a tab matches a space, so these two texts agree.
    EXPECT_EQ(feature_text_fingerprint("P 1 2 r10\tP 0 ;1=2\nrest"),
              feature_text_fingerprint("P 1 2 R10 P 0"));
    // A \r\n line end cuts the text just as \n does.
    EXPECT_EQ(feature_text_fingerprint("a\r\nb"), feature_text_fingerprint("A"));

    // A label joins net and layer with "on", falls back to whichever one is set, and gives board
    // when neither is.
    EXPECT_EQ(point_anchor("GND", "top").label(), "GND on top");
    EXPECT_EQ(point_anchor(std::nullopt, "top").label(), "top");
    EXPECT_EQ(point_anchor("GND").label(), "GND");
    EXPECT_EQ(point_anchor().label(), "board");
    EXPECT_EQ(Anchor{AreaAnchor{}}.label(), "area");
    const Anchor area{AreaAnchor{{0, 0}, {1, 1}, "bot"}};
    EXPECT_EQ(area.label(), "area on bot");
    const Anchor component{ComponentAnchor{"R12", {}}};
    EXPECT_EQ(component.label(), "R12");

    EXPECT_EQ(format_time_ms(0), "1970-01-01 00:00 UTC");
    // One millisecond before the epoch falls in the previous minute, so negative times round down,
    // not toward zero.
    EXPECT_EQ(format_time_ms(-1), "1969-12-31 23:59 UTC");
    EXPECT_EQ(format_time_ms(kT), "2023-11-14 22:13 UTC");
    // The leap day of 2000 checks that a year divisible by 400 counts as a leap year.
    EXPECT_EQ(format_time_ms(951'782'400'000), "2000-02-29 00:00 UTC");
}

} // namespace
} // namespace tarvek::review
