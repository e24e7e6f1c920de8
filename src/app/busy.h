#pragma once
// Where the UI thread and the job threads meet: one record of job progress and results behind one
// lock, the progress sink handed to engine operations, and the runner that is a job thread's body.
//
// Call flow:
//   UI thread:   seq = jobs->new_sequence(); begin_progress(Main, seq, "Opening x")
//                start_job_thread("tarvekpp-open", [job] { run_job(job); })
//   job thread:  run_job -> job.body(sink) -> engine operation -> sink.report(stage, fraction)
//                        (the operation looks at sink.stop_token() between files and stages: the
//                        progress screen's Cancel asks for it, and the job then ends with an error)
//                        -> jobs->store_open(outcome) + clear its progress record, in one critical section
//                        -> finish_progress(slot, seq) -> repaint()
//   UI thread:   take_open_result() each frame, then routes it by its tag (purpose, path, sequence)
//
// Every design job carries its tag, so the UI installs a result only for the job it last started and
// for the purpose that job was started with; an older job's result arriving late is dropped there.
// A progress record belongs to the job that began it: an older job finishing never clears the record
// of a newer one.
//
// The lock poisons: when a critical section fails (an allocation throws), the record is marked
// poisoned, after which writes store nothing and reads give nothing. Jobs still run to their end and
// still ask for a repaint.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/commands/steps.h"
#include "base/result.h"
#include "base/stop.h"
#include "engine/progress.h"

namespace tarvek::app {

// What the bar of one running job shows.
struct JobProgress {
    std::string title; // "Opening {}", set when the job starts
    std::string stage; // the engine's current stage, empty at the start
    float fraction = 0.0f;
    bool operator==(const JobProgress&) const = default;
};

// Which progress record a job uses.
enum class ProgressSlot : std::uint8_t { Main = 0, Export = 1 };

// Why a job was started; the UI routes its result by this.
enum class JobPurpose : std::uint8_t { Open, Compare, StepSwitch, Model, Export };

// What a job carries besides its work: its purpose, the path it reads (none for bytes and step
// switches) and the sequence number the UI gave it when it started.
struct JobTag {
    JobPurpose purpose = JobPurpose::Open;
    std::optional<std::filesystem::path> path;
    std::uint64_t sequence = 0;
};

// A finished job's result with its tag.
template <class T> struct JobOutcome {
    JobTag tag;
    Result<T, std::string> value;
};

// Asks the GUI to draw a frame; callable from any thread.
using Repaint = std::function<void()>;

// The lock, the progress records and the export message; the result slots of the opened types are
// added by SharedJobState below, under the same lock.
class JobStateCore {
public:
    // A new job's sequence number: 1, 2, 3 ... (UI thread).
    std::uint64_t new_sequence();

    // Starts the record of `slot` for job `sequence`: the title, an empty stage and 0, replacing a record
    // that was there.
    void begin_progress(ProgressSlot slot, std::uint64_t sequence, std::string title);
    // Clears the record of `slot` when job `sequence` still owns it.
    void finish_progress(ProgressSlot slot, std::uint64_t sequence);
    // A copy of the record; none when there is none or the lock is poisoned.
    std::optional<JobProgress> read_progress(ProgressSlot slot);
    std::optional<JobProgress> read_main_progress() { return read_progress(ProgressSlot::Main); }
    std::optional<JobProgress> read_second_progress() { return read_progress(ProgressSlot::Export); }

    // The sink's update of the record owned by `sequence`: fraction always, stage when it differs.
    void update_progress(ProgressSlot slot, std::uint64_t sequence, std::string_view stage, float fraction);

    // The export job's message ("Exported {}" / "Could not export the viewer: {}"); a newer one
    // replaces an untaken older one.
    void store_export_message(std::string message);
    std::optional<std::string> take_export_message();

    bool poisoned();
    // Marks the lock poisoned, as a failed critical section would (tests).
    void poison_for_test();

    // Runs `f` with the embedding host's entry under the lock; false when poisoned.
    template <class F> bool with_host(F&& f) {
        return locked([&] { f(host_); });
    }

protected:
    // Under the lock: clears the main record when job `sequence` owns it.
    void clear_owned_main(std::uint64_t sequence);

    // Runs `f` under the lock unless poisoned; a throwing `f` poisons the lock. False when `f` did
    // not run to its end.
    template <class F> bool locked(F&& f) {
        std::lock_guard lock(mutex_);
        if (poisoned_) return false;
        try {
            f();
            return true;
        } catch (...) {
            poisoned_ = true;
            return false;
        }
    }

private:
    struct Record {
        std::optional<JobProgress> progress;
        std::uint64_t owner = 0; // sequence of the job that began the record
    };
    Record& record(ProgressSlot slot) { return slot == ProgressSlot::Main ? main_ : export_; }

    std::mutex mutex_;
    bool poisoned_ = false;
    std::uint64_t last_sequence_ = 0; // UI thread only, kept here so that it lives with the jobs
    Record main_;                     // open, compare, step switch, 3D model
    Record export_;                   // the viewer export
    std::optional<std::string> export_message_;
    HostEntry host_; // scripted steps and the status snapshot
};

// The shared record of one application: progress, the export message and the two result slots.
// Shared between the App and every running job; lives until the last holder lets go.
template <class OpenedT, class ModelT> class SharedJobState final : public JobStateCore {
public:
    using Opened = OpenedT;
    using Model = ModelT;
    using OpenOutcome = JobOutcome<Opened>;
    using ModelOutcome = JobOutcome<Model>;

    // Stores an open result (replacing an untaken one) and clears the main record when this job owns
    // it, in one critical section, so that the UI never sees a result beside a running bar.
    void store_open(OpenOutcome outcome) { store(open_result_, std::move(outcome)); }
    void store_model(ModelOutcome outcome) { store(model_result_, std::move(outcome)); }

    std::optional<OpenOutcome> take_open_result() { return take(open_result_); }
    std::optional<ModelOutcome> take_model_result() { return take(model_result_); }

private:
    template <class T> void store(std::optional<T>& slot, T outcome) {
        const std::uint64_t seq = outcome.tag.sequence;
        locked([&] {
            clear_owned_main(seq);
            slot.reset();
            slot.emplace(std::move(outcome));
        });
    }
    template <class T> std::optional<T> take(std::optional<T>& slot) {
        std::optional<T> out;
        locked([&] {
            if (slot) {
                out.emplace(std::move(*slot));
                slot.reset();
            }
        });
        return out;
    }
    std::optional<OpenOutcome> open_result_;
    std::optional<ModelOutcome> model_result_;
};

// The progress sink of one job: passes only a change of the per-mille value or of the stage text on to
// the shared record, and wakes the GUI for a new stage and, within one, at most every kWakeSeconds:
// each woken frame is drawn while the job still needs the cores (its end always wakes the GUI, through
// the runner).
class JobProgressSink final : public engine::ProgressSink {
public:
    JobProgressSink(std::shared_ptr<JobStateCore> jobs, Repaint repaint, ProgressSlot slot,
                    std::uint64_t sequence, StopToken stop = {})
        : jobs_(std::move(jobs)), repaint_(std::move(repaint)), slot_(slot), sequence_(sequence),
          stop_(std::move(stop)) {}

    void report(std::string_view stage, float fraction) override;
    StopToken stop_token() const override { return stop_; }

    // How often a report reached the shared record (tests).
    std::uint64_t passed_reports() const { return passed_; }

    static constexpr double kWakeSeconds = 1.0 / 20.0;

private:
    std::optional<std::chrono::steady_clock::time_point> last_wake_;
    std::int32_t last_per_mille_ = -1;
    std::string last_stage_;
    std::shared_ptr<JobStateCore> jobs_;
    Repaint repaint_;
    ProgressSlot slot_;
    std::uint64_t sequence_;
    StopToken stop_;
    std::uint64_t passed_ = 0;
};

// The fraction clamped to 0..1 (NaN 0) and its per-mille value, truncated.
std::pair<float, std::int32_t> progress_per_mille(float fraction);

// What a starter hands to the job thread.
template <class State, class T> struct BackgroundJob {
    std::shared_ptr<State> jobs;
    Repaint repaint;
    JobTag tag;
    ProgressSlot slot = ProgressSlot::Main;
    std::function<Result<T, std::string>(JobProgressSink&)> body; // the work; its failure is a text
    std::function<void(T&)> prepare;                              // run on the job thread after success
    StopToken stop = {}; // asked for by the progress screen's Cancel: the body gives up
};

// The text of an exception that left a job body; jobs report failure as values, this is the guard.
std::string job_failure_text(std::exception_ptr e);

// The body of a job thread: runs the job with a fresh sink, prepares a successful value (unless the job
// was cancelled meanwhile: its result is dropped anyway), stores the outcome by purpose (open, compare
// and step switch into the open slot, the model into the model slot, the export's text into the export
// message), clears its progress record and asks for a repaint.
template <class State, class T> void run_job(BackgroundJob<State, T> job) {
    auto sink =
        std::make_unique<JobProgressSink>(job.jobs, job.repaint, job.slot, job.tag.sequence, job.stop);
    std::optional<Result<T, std::string>> value;
    try {
        value.emplace(job.body(*sink));
        if (value->ok() && job.prepare && !job.stop.stop_requested()) job.prepare(value->value());
    } catch (...) {
        value.emplace(err(job_failure_text(std::current_exception())));
    }
    job.body = nullptr;
    const std::uint64_t seq = job.tag.sequence;
    if constexpr (std::is_same_v<T, std::string>) {
        // The export: a success text or an error text becomes its message.
        job.jobs->store_export_message(value->ok() ? "Exported " + value->value()
                                                   : "Could not export the viewer: " + value->error());
    } else if constexpr (std::is_same_v<T, typename State::Model>) {
        job.jobs->store_model(JobOutcome<T>{std::move(job.tag), std::move(*value)});
    } else {
        static_assert(std::is_same_v<T, typename State::Opened>,
                      "a job delivers an opened value, a model or a text");
        job.jobs->store_open(JobOutcome<T>{std::move(job.tag), std::move(*value)});
    }
    job.jobs->finish_progress(job.slot, seq);
    if (job.repaint) job.repaint();
    sink.reset();
}

// Starts a detached thread named `name` running `body`; false when the thread cannot be started.
bool start_job_thread(const char* name, std::function<void()> body);

} // namespace tarvek::app
