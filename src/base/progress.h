#pragma once
// Progress of long operations: one bar per operation run, divided into named stages, and the
// fraction-only callables that inner work (the board build, a reader) reports to.
//
//   Progress::make(sink)                the job creates it; the operation may set `remaining`
//   Progress::begin_stage(text, work)   takes the stage's share of the free bar, reports (text, lo)
//     ProgressStage(x)                  inner work reports x in 0..1, mapped into [lo, hi]
//       sub_progress(inner, lo, hi)     a part of that inner work's own 0..1 (the board build's share
//                                       of a design load)
//   Progress::finish_stage(text)        reports (text, 1.0)
//   stage_progress(sink, text)          a FractionSink under a fixed text without a Progress record
//   ready_progress()                    for nested work whose progress is not shown
//   Progress::stopped()                 the receiver's stop (a user's Cancel), checked between files
//                                       and stages by the operation, which then ends with its error
//
// Reports are synchronous: a report returns when the receiver is ready for the next one, so the order
// of reads, reports and waits an operation follows is kept without any suspension machinery.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/stop.h"

namespace tarvek {

// Receives (stage text, fraction in 0..1) reports. Implementations own whatever state they keep; the
// operation only borrows the sink.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void report(std::string_view stage, float fraction) = 0;
    // Asked for when the operation is to give up (the user cancelled it); none can be asked by default.
    virtual StopToken stop_token() const { return {}; }
};

// A sink that drops every report.
class NullProgressSink final : public ProgressSink {
public:
    void report(std::string_view, float) override {}
};

// A sink that forwards every report to a function (tests, tools).
class FunctionProgressSink final : public ProgressSink {
public:
    explicit FunctionProgressSink(std::function<void(std::string_view, float)> fn) : fn_(std::move(fn)) {}
    void report(std::string_view stage, float fraction) override {
        if (fn_) fn_(stage, fraction);
    }

private:
    std::function<void(std::string_view, float)> fn_;
};

// The fraction clamped to [0, 1]; NaN gives 0.
float clamp_fraction(float fraction);

// What inner work reports to: the fraction (0..1) of its own work, without stage text (the stage that
// hands it out owns the text). Returns when the receiver is ready. An empty one is never called.
using FractionSink = std::function<void(float fraction)>;
using ProgressCallback = FractionSink;

// Reports each fraction under a fixed stage text, mapped linearly into [begin, end] of the sink's bar
// and clamped to [0, 1]. The sink must outlive the callable.
FractionSink stage_progress(ProgressSink& sink, std::string stage, float begin = 0.0f, float end = 1.0f);

// Passes lo + clamp(x) x (hi - lo) on to `outer` (nothing when `outer` is empty).
FractionSink sub_progress(FractionSink outer, float lo, float hi);

// Ignores every report (nested steps, whose progress is not shown).
FractionSink ready_progress();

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
    StopToken stop = {};             // the sink's, taken by make

    static Progress make(ProgressSink& sink);
    // The operation is to give up.
    bool stopped() const { return stop.stop_requested(); }

    // Sets the estimate as max(estimate, 1.0) (NaN counts as 1.0).
    void set_estimate(double estimate);
    // Takes work / remaining of the free bar (or `work` itself as the share without an estimate),
    // reports (text, lo) and returns the stage. NaN work counts as 0.
    ProgressStage begin_stage(std::string_view text, double work);
    // Moves the bar to 1.0 and reports (text, 1.0).
    void finish_stage(std::string_view text);
};

} // namespace tarvek
