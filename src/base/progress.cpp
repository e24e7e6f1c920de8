/*
 * Maps inner work's 0..1 reports onto one shared bar. A Progress record gives each stage a slice
 * [lo, hi] of the bar that is still free, and ProgressStage and the FractionSink wrappers rescale
 * and clamp reports into that slice. Every report goes synchronously to the borrowed ProgressSink.
 */
#include "base/progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvek {

float clamp_fraction(float fraction) {
    if (!(fraction > 0.0f)) return 0.0f; // NaN, zero and below
    return fraction > 1.0f ? 1.0f : fraction;
}

FractionSink stage_progress(ProgressSink& sink, std::string stage, float begin, float end) {
    return [&sink, stage = std::move(stage), begin, end](float fraction) {
        // Two clamps: the inner one keeps x in 0..1, and the outer one keeps the result on the bar
        // when begin or end lie outside it.
        sink.report(stage, clamp_fraction(begin + (end - begin) * clamp_fraction(fraction)));
    };
}

FractionSink sub_progress(FractionSink outer, float lo, float hi) {
    return [outer = std::move(outer), lo, hi](float fraction) {
        if (outer) outer(lo + clamp_fraction(fraction) * (hi - lo));
    };
}

FractionSink ready_progress() {
    return [](float) {};
}

void ProgressStage::operator()(float x) const {
    const float mapped = lo + clamp_fraction(x) * (hi - lo);
    if (sink) sink->report(text, mapped);
}

Progress Progress::make(ProgressSink& sink) {
    Progress p;
    p.sink = &sink;
    p.stop = sink.stop_token();
    return p;
}

void Progress::set_estimate(double estimate) {
    remaining = std::isnan(estimate) ? 1.0 : std::max(estimate, 1.0);
}

ProgressStage Progress::begin_stage(std::string_view text, double work) {
    if (std::isnan(work)) work = 0.0; // a broken estimate must not stall the bar at NaN
    const float old = fraction;
    float next = old;
    // With an estimate, the stage takes its share of the bar not yet given out: at 0.2 with 100
    // left, work 25 gives 0.2 + 0.25 × 0.8 = 0.4 and leaves 75.
    if (remaining) {
        const double r = *remaining;
        double q = work / r;
        if (!(q > 0.0)) q = 0.0; // also an estimate written below 1.0 that gives 0 / 0
        const float share = static_cast<float>(std::min(q, 1.0));
        remaining = std::max(r - work, 1.0);
        next = old + share * (1.0f - old);
    } else {
        // Without an estimate, work is itself the share; it is added to the bar and capped at 1.
        next = old + static_cast<float>(std::min(std::max(work, 0.0), 1.0));
    }
    next = std::min(next, 1.0f);
    fraction = next;
    ProgressStage stage{sink, text, old, next};
    if (sink) sink->report(text, old);
    return stage;
}

void Progress::finish_stage(std::string_view text) {
    fraction = 1.0f;
    if (sink) sink->report(text, 1.0f);
}

} // namespace tarvek
