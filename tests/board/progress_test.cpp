/*
 * Tests the progress helpers. clamp_fraction sends NaN and negatives to 0 and anything above 1,
 * infinity included, to 1. stage_progress passes the stage text to a sink along with the clamped
 * fraction, mapped into a sub-range (0 to 1 by default). scaled_board_progress passes 0.8 of the
 * fraction on to a plain callback. ready_progress, a callback with an empty target, and a
 * NullProgressSink must all accept calls without failing.
 */
#include "board/progress.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

// One call seen by the sink. The defaulted == lets the whole recorded sequence be checked in a
// single EXPECT_EQ.
struct Report {
    std::string stage;
    float fraction;
    bool operator==(const Report&) const = default;
};

TEST(Progress, ClampFraction) {
    EXPECT_EQ(clamp_fraction(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clamp_fraction(-0.5f), 0.0f);
    EXPECT_EQ(clamp_fraction(0.25f), 0.25f);
    EXPECT_EQ(clamp_fraction(7.0f), 1.0f);
    EXPECT_EQ(clamp_fraction(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(Progress, StageCallbackReportsTheStageTextAndTheMappedFraction) {
    std::vector<Report> seen;
    FunctionProgressSink sink([&](std::string_view stage, float f) {
        seen.push_back({std::string(stage), f});
    });
    ProgressCallback whole = stage_progress(sink, "Reading the layers");
    whole(0.5f);
    // NaN and 2.0 come out as 0 and 1, so the input is clamped before it is reported.
    whole(std::numeric_limits<float>::quiet_NaN());
    whole(2.0f);
    // The slice maps f to 0.5 + f × (0.75 − 0.5), so 0.5 becomes 0.625 and the ends land exactly
    // on 0.5 and 0.75.
    ProgressCallback slice = stage_progress(sink, "Nets", 0.5f, 0.75f);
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

TEST(Progress, BoardShareAndReadyProgress) {
    std::vector<float> seen;
    ProgressCallback board = scaled_board_progress([&](float f) { seen.push_back(f); });
    board(0.0f);
    board(0.5f);
    board(1.0f);
    // The board's share is 0.8 of the span: 0.5 gives 0.4 and 1.0 gives 0.8.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.4f, 0.8f}));

    ProgressCallback ready = ready_progress();
    ready(0.3f); // does nothing, returns at once
    ProgressCallback unset = scaled_board_progress(ProgressCallback{});
    unset(0.5f); // an empty target is ignored

    NullProgressSink null_sink;
    stage_progress(null_sink, "x")(0.5f);
}

} // namespace
} // namespace tarvek::board
