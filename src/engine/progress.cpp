/*
 * Spreads the stages of one job over a single bar. begin_stage gives each stage a slice of the
 * unused bar in proportion to its work over the estimate left, or the work itself as a fraction
 * when no estimate was set. ProgressStage maps its own 0..1 reports into that slice.
 */
#include "engine/progress.h"

#include <algorithm>
#include <cmath>

namespace tarvek::engine {

void ProgressStage::operator()(float x) const {
    float mapped = lo + board::clamp_fraction(x) * (hi - lo);
    if (sink) sink->report(text, mapped);
}

Progress Progress::make(ProgressSink& sink) {
    Progress p;
    p.sink = &sink;
    return p;
}

void Progress::set_estimate(double estimate) {
    remaining = std::isnan(estimate) ? 1.0 : std::max(estimate, 1.0);
}

ProgressStage Progress::begin_stage(std::string_view text, double work) {
    if (std::isnan(work)) work = 0.0; // a broken estimate must not stall the bar at NaN
    const float old = fraction;
    float next = old;
    if (remaining) {
        const double r = *remaining;
        double q = work / r;
        if (!(q > 0.0)) q = 0.0; // also an estimate written below 1.0 that gives 0 / 0
        const float share = static_cast<float>(std::min(q, 1.0));
        remaining = std::max(r - work, 1.0);
        // With remaining 100, work 25 and fraction 0.2, share is 0.25, so the stage spans 0.2 to
        // 0.4 and remaining drops to 75.
        next = old + share * (1.0f - old);
    } else {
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

} // namespace tarvek::engine
