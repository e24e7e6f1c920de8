// The progress bar of an operation: stages dividing the bar by their work, inner fractions mapped into
// a stage's slice, and the fraction-only callables.
#include "base/progress.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek {
namespace {

using Report = std::pair<std::string, float>;

// Keeps every report a sink receives, in order; the lambda captures this, so a Recorder must stay
// where it was made, since a copy would still append to the original's reports.
struct Recorder {
    std::vector<Report> reports;
    FunctionProgressSink sink{
        [this](std::string_view text, float f) { reports.emplace_back(std::string(text), f); }};
};

TEST(Progress, NewRecordHasNoEstimateAndStandsAtZero) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    EXPECT_FALSE(p.remaining.has_value());
    EXPECT_EQ(p.fraction, 0.0f);
    // The record holds the sink's address, so the Recorder has to outlive the Progress made from
    // it.
    EXPECT_EQ(p.sink, &rec.sink);
    EXPECT_TRUE(rec.reports.empty());
}

TEST(Progress, WeightedStagesDivideTheBarByTheirWork) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    // Once an estimate is set, a stage's share of what is left of the bar is its work divided by
    // the remaining estimate, and the estimate then drops by that work.
    p.set_estimate(29.0 * 1000.0);
    ProgressStage read = p.begin_stage("Reading the layers", 16.0 * 1000.0);
    ProgressStage prep = p.begin_stage("Preparing the drawing", 3.0 * 1000.0);
    ProgressStage labels = p.begin_stage("Placing the labels", 10.0 * 1000.0);

    EXPECT_EQ(read.lo, 0.0f);
    // Read takes 16000 of 29000: 0 to 16/29, leaving 13000 to do.
    EXPECT_NEAR(read.hi, 16.0 / 29.0, 1e-6);
    EXPECT_EQ(prep.lo, read.hi);
    // 16/29 plus 3000/13000 of the 13/29 still left gives 19/29.
    EXPECT_NEAR(prep.hi, 19.0 / 29.0, 1e-6);
    EXPECT_EQ(labels.lo, prep.hi);
    EXPECT_EQ(labels.hi, 1.0f);
    // Beginning a stage moves the fraction to that stage's end at once, so after the last stage
    // the bar stands full.
    EXPECT_EQ(p.fraction, 1.0f);
    // All 29000 are used up; the remaining estimate does not go below its floor of 1.0.
    EXPECT_EQ(p.remaining, 1.0);

    // Each stage announces itself at its start.
    ASSERT_EQ(rec.reports.size(), 3u);
    EXPECT_EQ(rec.reports[0], Report("Reading the layers", 0.0f));
    // Each announcement is made at its stage's start, which is the previous stage's end.
    EXPECT_EQ(rec.reports[1], Report("Preparing the drawing", read.hi));
    EXPECT_EQ(rec.reports[2], Report("Placing the labels", prep.hi));
}

TEST(Progress, WithoutEstimateTheWorkIsTheShare) {
    struct Case {
        float start;
        std::vector<double> works;
        std::vector<float> ends;
    };
    // Without an estimate the work is added to the fraction as is: 0 plus 0.25, plus 0.5, plus 2.0
    // clamped to 1; negative work adds nothing.
    const Case cases[] = {
        {0.0f, {0.25, 0.5, 2.0}, {0.25f, 0.75f, 1.0f}},
        {0.4f, {0.3}, {0.7f}}, // not scaled by what is left
        {0.4f, {0.8}, {1.0f}}, // clamped
        {0.5f, {-2.0}, {0.5f}},
    };
    for (const Case& c : cases) {
        Recorder rec;
        Progress p = Progress::make(rec.sink);
        p.fraction = c.start;
        for (std::size_t i = 0; i < c.works.size(); ++i) {
            float lo = p.fraction;
            ProgressStage s = p.begin_stage("stage", c.works[i]);
            EXPECT_EQ(s.lo, lo);
            EXPECT_FLOAT_EQ(s.hi, c.ends[i]) << "start " << c.start << " stage " << i;
        }
        // Beginning stages never creates an estimate.
        EXPECT_FALSE(p.remaining.has_value());
    }
}

TEST(Progress, StageOfAllRemainingWorkTakesTheRestOfTheBar) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    p.set_estimate(10.0);
    p.begin_stage("a", 4.0);
    ProgressStage s = p.begin_stage("b", 50.0);
    // Work 50 against 6 remaining would be more than everything left, so the share is capped and
    // the stage ends at 1.
    EXPECT_EQ(s.hi, 1.0f);
    EXPECT_EQ(p.remaining, 1.0);

    // With remaining at its floor of 1.0, work 0.5 takes half of what is left, 1.0 takes all.
    Progress q = Progress::make(rec.sink);
    // An estimate below the floor of 1.0 is raised to it.
    q.set_estimate(0.2);
    EXPECT_EQ(q.remaining, 1.0);
    q.fraction = 0.6f;
    // 0.6 plus 0.5/1.0 of the 0.4 left gives 0.8, and the estimate stays at its floor.
    ProgressStage half = q.begin_stage("half", 0.5);
    EXPECT_FLOAT_EQ(half.hi, 0.8f);
    EXPECT_EQ(q.remaining, 1.0);
    ProgressStage all = q.begin_stage("all", 1.0);
    EXPECT_EQ(all.lo, half.hi);
    EXPECT_EQ(all.hi, 1.0f);
}

TEST(Progress, InnerReportsAreMappedIntoTheSliceUnderTheStageText) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    p.set_estimate(4.0);
    p.begin_stage("first", 1.0);                    // 0 -> 0.25
    // Estimate 4: the first stage takes 1/4; the second takes 1.5 of the 3 left, half of the
    // remaining 0.75, so 0.25 to 0.625.
    ProgressStage s = p.begin_stage("second", 1.5); // 0.25 -> 0.625
    ASSERT_FLOAT_EQ(s.lo, 0.25f);
    ASSERT_FLOAT_EQ(s.hi, 0.625f);
    rec.reports.clear();

    // Handed down as a fraction-only sink, the way the inner work receives it.
    FractionSink inner = s.fraction_sink();
    // Inner fractions are clamped to 0..1 and then mapped into the slice: 0.5 gives 0.25 + 0.5 ×
    // 0.375 = 0.4375.
    inner(0.5f);
    inner(-0.5f);
    inner(7.0f);
    // Not-a-number counts as 0, so it lands on the slice's start.
    inner(std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(rec.reports.size(), 4u);
    for (const Report& r : rec.reports)
        EXPECT_EQ(r.first, "second");
    EXPECT_FLOAT_EQ(rec.reports[0].second, 0.4375f);
    EXPECT_EQ(rec.reports[1].second, s.lo);
    EXPECT_EQ(rec.reports[2].second, s.hi);
    EXPECT_EQ(rec.reports[3].second, s.lo);
}

TEST(Progress, ZeroWorkStageStaysAtItsStart) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    p.set_estimate(8.0);
    p.begin_stage("a", 2.0);
    const float at = p.fraction;
    // Estimate 8 minus stage a's 2 leaves 6; a stage of no work has a slice of zero width.
    ProgressStage s = p.begin_stage("empty", 0.0);
    EXPECT_EQ(s.lo, at);
    EXPECT_EQ(s.hi, at);
    // Any inner fraction of a zero-width stage reports the same point.
    s(0.0f);
    s(1.0f);
    EXPECT_EQ(rec.reports.back(), Report("empty", at));
    EXPECT_EQ(rec.reports[rec.reports.size() - 2], Report("empty", at));
    EXPECT_EQ(p.remaining, 6.0);
}

TEST(Progress, FinishReportsExactlyOne) {
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    p.fraction = 0.3f;
    // Finishing jumps straight to 1 whatever the fraction was, with one report under the given
    // text.
    p.finish_stage("Opened");
    EXPECT_EQ(p.fraction, 1.0f);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0], Report("Opened", 1.0f));
}

TEST(Progress, NotANumberNeverStallsTheBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Recorder rec;
    Progress p = Progress::make(rec.sink);
    // A not-a-number estimate falls to the floor of 1.0 instead of poisoning later shares.
    p.set_estimate(nan);
    EXPECT_EQ(p.remaining, 1.0);
    p.set_estimate(10.0);
    p.begin_stage("a", 5.0);
    // Not-a-number work takes no share and leaves the remaining 5 untouched, so stage c still
    // fills the rest of the bar.
    ProgressStage s = p.begin_stage("b", nan);
    EXPECT_FLOAT_EQ(s.lo, 0.5f);
    EXPECT_EQ(s.hi, s.lo);
    EXPECT_EQ(p.remaining, 5.0);
    ProgressStage t = p.begin_stage("c", 5.0);
    EXPECT_EQ(t.hi, 1.0f);

    // An estimate written below the floor directly: 0 / 0 gives no share rather than NaN.
    Progress q = Progress::make(rec.sink);
    // The field is set directly, which skips the floor that set_estimate applies.
    q.remaining = 0.0;
    ProgressStage z = q.begin_stage("z", 0.0);
    EXPECT_EQ(z.hi, 0.0f);
    for (const Report& r : rec.reports)
        EXPECT_FALSE(std::isnan(r.second)) << r.first;
}

TEST(Progress, ClampFraction) {
    // Not-a-number goes to 0 and infinity to 1, like any value out of range.
    EXPECT_EQ(clamp_fraction(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clamp_fraction(-0.5f), 0.0f);
    EXPECT_EQ(clamp_fraction(0.25f), 0.25f);
    EXPECT_EQ(clamp_fraction(7.0f), 1.0f);
    EXPECT_EQ(clamp_fraction(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(Progress, StageCallbackReportsTheStageTextAndTheMappedFraction) {
    std::vector<Report> seen;
    FunctionProgressSink sink(
        [&](std::string_view stage, float f) { seen.emplace_back(std::string(stage), f); });
    // Without a range the stage covers the whole bar, and each fraction is clamped before it is
    // reported under the stage's text.
    FractionSink whole = stage_progress(sink, "Reading the layers");
    whole(0.5f);
    whole(std::numeric_limits<float>::quiet_NaN());
    whole(2.0f);
    // A range of 0.5 to 0.75 maps 0.5 to 0.625.
    FractionSink slice = stage_progress(sink, "Nets", 0.5f, 0.75f);
    slice(0.0f);
    slice(0.5f);
    slice(1.0f);
    EXPECT_EQ(seen, (std::vector<Report>{{"Reading the layers", 0.5f},
                                         {"Reading the layers", 0.0f},
                                         {"Reading the layers", 1.0f},
                                         {"Nets", 0.5f},
                                         {"Nets", 0.625f},
                                         {"Nets", 0.75f}}));
}

TEST(Progress, SubProgressAndReadyProgress) {
    std::vector<float> seen;
    // Maps fractions into 0 to 0.8: 0.5 becomes 0.4, and not-a-number becomes the range's start.
    FractionSink board = sub_progress([&](float f) { seen.push_back(f); }, 0.0f, 0.8f);
    board(0.0f);
    board(0.5f);
    board(1.0f);
    board(std::numeric_limits<float>::quiet_NaN());
    FractionSink tail = sub_progress([&](float f) { seen.push_back(f); }, 0.5f, 0.75f);
    tail(0.5f);
    // 3.0 is clamped to 1 before mapping, so it reports the range's end of 0.75.
    tail(3.0f);
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.4f, 0.8f, 0.0f, 0.625f, 0.75f}));

    FractionSink ready = ready_progress();
    ready(0.3f); // does nothing, returns at once
    FractionSink unset = sub_progress(FractionSink{}, 0.0f, 1.0f);
    unset(0.5f); // an empty target is ignored

    // A null sink takes stage reports and records nothing.
    NullProgressSink null_sink;
    stage_progress(null_sink, "x")(0.5f);
}

} // namespace
} // namespace tarvek
