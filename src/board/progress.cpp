/*
 * Builds progress callbacks that map a stage's own 0 to 1 fraction onto a slice of overall
 * progress; every fraction passes through clamp_fraction, so NaN or out-of-range reports land in 0
 * ... 1.
 */
#include "board/progress.h"

#include <cmath>
#include <utility>

namespace tarvek::board {

float clamp_fraction(float fraction) {
    if (!(fraction > 0.0f)) return 0.0f; // NaN, zero and below
    return fraction > 1.0f ? 1.0f : fraction;
}

ProgressCallback stage_progress(ProgressSink& sink, std::string stage, float begin, float end) {
    return [&sink, stage = std::move(stage), begin, end](float fraction) {
        float f = clamp_fraction(fraction);
        // Example: begin 0.2, end 0.6 and fraction 0.5 report 0.4; a fraction of 3 counts as 1 and
        // reports 0.6.
        sink.report(stage, clamp_fraction(begin + (end - begin) * f));
    };
}

ProgressCallback scaled_board_progress(ProgressCallback load) {
    return [load = std::move(load)](float fraction) {
        if (load) load(fraction * 0.8f);
    };
}

ProgressCallback ready_progress() {
    return [](float) {};
}

} // namespace tarvek::board
