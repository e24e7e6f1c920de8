#pragma once
// One progress bar for a whole engine operation, divided into named stages.
//
//   Progress::make(sink)                the job creates it; the operation may set `remaining`
//   Progress::begin_stage(text, work)   takes the stage's share of the free bar, reports (text, lo)
//     ProgressStage(x)                  inner work reports x in 0..1, mapped into [lo, hi]
//   Progress::finish_stage(text)        reports (text, 1.0)
//
// Reports are synchronous (board/progress.h): a report returns when the sink is ready for the next,
// which is the point where the operation would otherwise wait for the sink.

#include <optional>
#include <string_view>

#include "board/progress.h"

namespace tarvek::engine {

// The job's receiver of (stage text, fraction) reports.
using ProgressSink = board::ProgressSink;
// A receiver of fractions alone (0..1) for inner work; the stage that hands it out owns the text.
using FractionSink = board::ProgressCallback;

// One stage's slice [lo, hi] of the bar. Borrows the sink and the text; valid while its Progress is.
struct ProgressStage {
    ProgressSink* sink = nullptr; // the job's sink
    std::string_view text;        // a fixed text of the program
    float lo = 0.0f;              // bar fraction where the stage began
    float hi = 0.0f;              // bar fraction where it ends

    // Reports (text, lo + clamp(x) x (hi - lo)); x outside 0..1 (NaN as 0) is clamped first.
    void operator()(float x) const;
    // The same as a FractionSink for the inner work.
    FractionSink fraction_sink() const { return *this; }
};

// The progress record of one operation run, used only by the thread that runs it.
struct Progress {
    std::optional<double> remaining; // work still expected, operation's units; >= 1.0 once set
    ProgressSink* sink = nullptr;    // the job's sink (borrowed)
    float fraction = 0.0f;           // bar position reached so far

    static Progress make(ProgressSink& sink);

    // Sets the estimate as max(estimate, 1.0) (NaN counts as 1.0).
    void set_estimate(double estimate);
    // Takes work / remaining of the free bar (or `work` itself as the share without an estimate),
    // reports (text, lo) and returns the stage. NaN work counts as 0.
    ProgressStage begin_stage(std::string_view text, double work);
    // Moves the bar to 1.0 and reports (text, 1.0).
    void finish_stage(std::string_view text);
};

} // namespace tarvek::engine
