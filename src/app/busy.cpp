/*
 * Implements the shared job record's operations, the progress sink and the thread helpers. Every
 * record access goes through locked, so a poisoned record turns writes into no-ops and reads into
 * none. The sequence counter and poison flag use a plain lock and keep working. Progress changes
 * are keyed by the owning sequence, so a job whose record was replaced by a newer begin_progress
 * can neither update nor clear it.
 */
#include "app/busy.h"

#include <cmath>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace tarvek::app {

std::uint64_t JobStateCore::new_sequence() {
    std::lock_guard lock(mutex_);
    return ++last_sequence_;
}

void JobStateCore::begin_progress(ProgressSlot slot, std::uint64_t sequence, std::string title) {
    locked([&] {
        Record& r = record(slot);
        r.progress.reset();
        r.progress.emplace(JobProgress{std::move(title), {}, 0.0f});
        r.owner = sequence;
    });
}

void JobStateCore::clear_owned_main(std::uint64_t sequence) {
    if (main_.owner == sequence) main_.progress.reset();
}

void JobStateCore::finish_progress(ProgressSlot slot, std::uint64_t sequence) {
    locked([&] {
        Record& r = record(slot);
        if (r.owner == sequence) r.progress.reset();
    });
}

std::optional<JobProgress> JobStateCore::read_progress(ProgressSlot slot) {
    std::optional<JobProgress> out;
    // A copy that throws part way poisons the lock; resetting out makes that read give none rather
    // than a partial record.
    if (!locked([&] { out = record(slot).progress; })) out.reset();
    return out;
}

void JobStateCore::update_progress(ProgressSlot slot, std::uint64_t sequence, std::string_view stage,
                                   float fraction) {
    locked([&] {
        Record& r = record(slot);
        if (!r.progress || r.owner != sequence) return;
        r.progress->fraction = fraction;
        // Comparing first leaves the stored string alone across repeated reports of one stage.
        if (r.progress->stage != stage) r.progress->stage.assign(stage);
    });
}

void JobStateCore::store_export_message(std::string message) {
    locked([&] { export_message_ = std::move(message); });
}

std::optional<std::string> JobStateCore::take_export_message() {
    std::optional<std::string> out;
    locked([&] { out = std::exchange(export_message_, std::nullopt); });
    return out;
}

bool JobStateCore::poisoned() {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

void JobStateCore::poison_for_test() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

std::pair<float, std::int32_t> progress_per_mille(float fraction) {
    float x = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // x is within 0..1, so the product fits; truncation as the per-mille step.
    return {x, std::int32_t(x * 1000.0f)};
}

void JobProgressSink::report(std::string_view stage, float fraction) {
    auto [x, per_mille] = progress_per_mille(fraction);
    const bool new_stage = stage != last_stage_;
    // last_per_mille_ starts at -1, so the first report always passes. After that, 0.4561 then
    // 0.4569 share per mille 456 in one stage, and the second is dropped.
    if (per_mille == last_per_mille_ && !new_stage) return;
    last_per_mille_ = per_mille;
    last_stage_.assign(stage);
    ++passed_;
    jobs_->update_progress(slot_, sequence_, stage, x);
    const auto now = std::chrono::steady_clock::now();
    // A new stage always wakes the GUI; within a stage it wakes at most once per kWakeSeconds.
    if (!new_stage && last_wake_ && now - *last_wake_ < std::chrono::duration<double>(kWakeSeconds)) return;
    last_wake_ = now;
    if (repaint_) repaint_();
}

std::string job_failure_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& x) {
        return std::string("internal error: ") + x.what();
    } catch (...) {
        return "internal error";
    }
}

bool start_job_thread(const char* name, std::function<void()> body) {
    try {
        // name is captured as a raw pointer and read on the new thread, so it must stay valid
        // after this returns, as a string literal does.
        std::thread t([name, body = std::move(body)]() mutable {
            pthread_setname_np(pthread_self(), name);
            body();
        });
        t.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace tarvek::app
