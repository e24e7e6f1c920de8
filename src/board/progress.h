#pragma once
// Progress of long operations (the board build, later the whole design load): the operation reports
// a stage text and the fraction of its work done; whoever started it decides how to show it.
//
// Reports are synchronous: a report returns when the receiver is ready for the next one, so the
// order of reads, reports and waits an operation follows is kept without any suspension machinery.
//
//   ProgressSink (the job's receiver: stage text + fraction)
//     <- stage_progress(sink, stage)   a ProgressCallback for one stage (fraction only)
//       <- scaled_board_progress(cb)   the board build's share, 0 to 0.8 of the load
//     ready_progress()                 for nested work whose progress is not shown

#include <functional>
#include <string>
#include <string_view>

namespace tarvek::board {

// Receives (stage text, fraction in 0..1) reports. Implementations own whatever state they keep;
// the operation only borrows the sink.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void report(std::string_view stage, float fraction) = 0;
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

// What a build reports to: the fraction (0..1) of its own work. Returns when the receiver is ready.
using ProgressCallback = std::function<void(float fraction)>;

// Reports each fraction under a fixed stage text, mapped linearly into [begin, end] of the sink's bar
// and clamped to [0, 1]. The sink must outlive the callback.
ProgressCallback stage_progress(ProgressSink& sink, std::string stage, float begin = 0.0f, float end = 1.0f);

// The board build's share of a design load: passes fraction x 0.8 (a float product) on to `load`.
ProgressCallback scaled_board_progress(ProgressCallback load);

// Ignores every report (nested steps, whose progress is not shown).
ProgressCallback ready_progress();

} // namespace tarvek::board
