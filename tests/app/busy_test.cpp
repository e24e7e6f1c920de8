/*
 * Tests the shared job state and the progress sink that background jobs report through. Each job
 * takes a rising sequence from new_sequence and opens a progress record in a slot with
 * begin_progress. Its JobProgressSink clamps and throttles reports, writes them only into that
 * record and asks for repaints. run_job then runs the body and the optional prepare step, and
 * stores the result or message by the tag's purpose, clearing the record only if it still holds
 * the job's sequence. The UI side polls with read_*_progress and empties results with take_*.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <pthread.h>
#include <thread>
#include <vector>

#include "app/busy.h"

namespace tarvek::app {
namespace {

// Result type of open and compare jobs here; prepared shows whether run_job called the prepare
// step before storing.
struct Opened {
    std::string name;
    bool prepared = false;
};
// Result type of model jobs; parts lets a test check which value arrived.
struct Model {
    int parts = 0;
};
using State = SharedJobState<Opened, Model>;

// Counts repaint requests through a shared atomic, so every copy of the lambda from fn, on any
// thread, adds to the same count.
struct Counter {
    std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
    // The lambda captures the shared pointer by value, so it stays valid after the Counter goes
    // out of scope.
    Repaint fn() {
        return [n = n] { ++*n; };
    }
    int get() const { return *n; }
};

TEST(JobProgressSink, ThrottlesClampsAndRepaints) {
    auto jobs = std::make_shared<State>();
    Counter repaints;
    const auto seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, "Opening a.tgz");
    // A fresh record holds the title, an empty stage and a fraction of zero.
    EXPECT_EQ(jobs->read_main_progress(), (JobProgress{"Opening a.tgz", "", 0.0f}));

    JobProgressSink sink(jobs, repaints.fn(), ProgressSlot::Main, seq);
    // The first report always repaints: 0.4001 gives per-mille 400 and a new stage.
    sink.report("Reading", 0.4001f);
    EXPECT_EQ(repaints.get(), 1);
    EXPECT_FLOAT_EQ(jobs->read_main_progress()->fraction, 0.4001f);
    sink.report("Reading", 0.4004f); // same per-mille and stage: nothing
    EXPECT_EQ(repaints.get(), 1);
    EXPECT_FLOAT_EQ(jobs->read_main_progress()->fraction, 0.4001f);
    sink.report("Building", 0.4004f); // new stage, same per-mille
    EXPECT_EQ(repaints.get(), 2);
    EXPECT_EQ(jobs->read_main_progress()->stage, "Building");

    // One clamp case: the input, the fraction stored for it and its per-mille.
    struct Case {
        float in, stored;
        std::int32_t per_mille;
    };
    // -0.5 clamps to 0 and 7 to 1 (per-mille 1000), NaN becomes 0, and 0.9999 is kept but gives
    // 999, not 1000, so per-mille truncates.
    for (Case c :
         {Case{-0.5f, 0.0f, 0}, Case{7.0f, 1.0f, 1000}, Case{NAN, 0.0f, 0}, Case{0.9999f, 0.9999f, 999}}) {
        auto [x, pm] = progress_per_mille(c.in);
        EXPECT_EQ(x, c.stored) << c.in;
        EXPECT_EQ(pm, c.per_mille) << c.in;
    }
    // Reports outside 0..1 are clamped before they are stored, not rejected.
    sink.report("Building", 7.0f);
    EXPECT_EQ(jobs->read_main_progress()->fraction, 1.0f);
    sink.report("Building", -0.5f);
    EXPECT_EQ(jobs->read_main_progress()->fraction, 0.0f);

    // A report after the record was cleared changes nothing but still asks for a frame.
    jobs->finish_progress(ProgressSlot::Main, seq);
    const int before = repaints.get();
    sink.report("Late", 0.5f);
    EXPECT_FALSE(jobs->read_main_progress().has_value());
    EXPECT_EQ(repaints.get(), before + 1);
}

TEST(JobProgressSink, StepsWithinAStageWakeTheGuiAtMostTwentyTimesASecond) {
    auto jobs = std::make_shared<State>();
    Counter repaints;
    const auto seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, "Opening a.tgz");
    JobProgressSink sink(jobs, repaints.fn(), ProgressSlot::Main, seq);
    // The loop is timed so the upper bound on repaints grows with how long it took on a slow
    // machine.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 100; ++i)
        sink.report("Reading", float(i) / 1000.0f);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Every step reaches the record; the GUI is woken by the first, then once per interval passed.
    EXPECT_EQ(sink.passed_reports(), 100u);
    EXPECT_FLOAT_EQ(jobs->read_main_progress()->fraction, 0.1f);
    EXPECT_GE(repaints.get(), 1);
    // The first report plus one per elapsed interval; a loop lasting 2.5 intervals allows at most
    // 1 + 2 = 3 repaints.
    EXPECT_LE(repaints.get(), 1 + int(took / JobProgressSink::kWakeSeconds));
    sink.report("Drawing", 0.1f); // a new stage wakes it at once
    EXPECT_EQ(jobs->read_main_progress()->stage, "Drawing");
    const int before = repaints.get();
    sink.report("Building", 0.1f);
    EXPECT_EQ(repaints.get(), before + 1);
    // Waiting 1.2 intervals keeps the next same-stage report outside the throttle window despite
    // timer jitter.
    std::this_thread::sleep_for(std::chrono::duration<double>(JobProgressSink::kWakeSeconds * 1.2));
    sink.report("Building", 0.2f); // the interval has passed
    EXPECT_EQ(repaints.get(), before + 2);
}

TEST(JobState, BeginReplacesAndOwnersClearOnlyTheirRecord) {
    auto jobs = std::make_shared<State>();
    const auto a = jobs->new_sequence(), b = jobs->new_sequence();
    // Sequences rise, so a later job always has the larger number.
    EXPECT_LT(a, b);
    jobs->begin_progress(ProgressSlot::Main, a, "Opening a");
    // A sink without a repaint callback is accepted and still updates the record.
    JobProgressSink sa(jobs, nullptr, ProgressSlot::Main, a);
    sa.report("Reading", 0.5f);
    // Beginning a record in an occupied slot replaces it outright, whatever the older job has
    // reported.
    jobs->begin_progress(ProgressSlot::Main, b, "Opening b");
    EXPECT_EQ(jobs->read_main_progress(), (JobProgress{"Opening b", "", 0.0f}));
    // The older job's reports and its end leave the newer job's record alone.
    sa.report("Reading", 0.7f);
    EXPECT_EQ(jobs->read_main_progress(), (JobProgress{"Opening b", "", 0.0f}));
    jobs->store_open({JobTag{JobPurpose::Open, "a", a}, Opened{"a"}});
    // The record now belongs to b, so finishing a leaves it in place.
    jobs->finish_progress(ProgressSlot::Main, a);
    EXPECT_TRUE(jobs->read_main_progress().has_value());
    // The newer job's result clears its record in the same critical section.
    jobs->store_open({JobTag{JobPurpose::Open, "b", b}, Opened{"b"}});
    EXPECT_FALSE(jobs->read_main_progress().has_value());
    // The untaken older result was replaced.
    auto r = jobs->take_open_result();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tag.sequence, b);
    EXPECT_EQ(r->value->name, "b");
    // Taking empties the result slot.
    EXPECT_FALSE(jobs->take_open_result().has_value());
}

TEST(JobState, ExportNeverClearsMainProgress) {
    auto jobs = std::make_shared<State>();
    const auto open = jobs->new_sequence(), exp = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, open, "Opening a");
    jobs->begin_progress(ProgressSlot::Export, exp, "Exporting a");
    // An Export job stores a message instead of a result and clears only the Export slot's record.
    run_job(BackgroundJob<State, std::string>{jobs, nullptr, JobTag{JobPurpose::Export, std::nullopt, exp},
                                              ProgressSlot::Export,
                                              [](JobProgressSink& s) -> Result<std::string, std::string> {
                                                  s.report("Packing", 0.5f);
                                                  return std::string("a.html");
                                              },
                                              nullptr});
    EXPECT_TRUE(jobs->read_main_progress().has_value());
    EXPECT_FALSE(jobs->read_second_progress().has_value());
    EXPECT_EQ(jobs->take_export_message(), "Exported a.html");
    // The Export record is already gone; this run only shows how an error is worded.
    run_job(BackgroundJob<State, std::string>{
        jobs, nullptr, JobTag{JobPurpose::Export, std::nullopt, exp}, ProgressSlot::Export,
        [](JobProgressSink&) -> Result<std::string, std::string> { return err(std::string("disk full")); },
        nullptr});
    EXPECT_EQ(jobs->take_export_message(), "Could not export the viewer: disk full");
    // A message can be taken only once.
    EXPECT_FALSE(jobs->take_export_message().has_value());
}

TEST(JobState, RunnerPreparesStoresByPurposeAndCatchesFailures) {
    auto jobs = std::make_shared<State>();
    Counter repaints;
    const auto seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, "Opening a");
    // A Compare job still lands in the open-result slot, and the prepare step runs on the value
    // before it is stored.
    run_job(BackgroundJob<State, Opened>{
        jobs, repaints.fn(), JobTag{JobPurpose::Compare, "/x/a.tgz", seq}, ProgressSlot::Main,
        [](JobProgressSink&) -> Result<Opened, std::string> { return Opened{"a"}; },
        [](Opened& o) { o.prepared = true; }});
    // The end of the job asks for at least one frame.
    EXPECT_GE(repaints.get(), 1);
    auto r = jobs->take_open_result();
    ASSERT_TRUE(r && r->value.ok());
    EXPECT_TRUE(r->value->prepared);
    EXPECT_EQ(r->tag.purpose, JobPurpose::Compare);
    EXPECT_EQ(r->tag.path, std::filesystem::path("/x/a.tgz"));

    // A body that throws delivers an error text instead of ending the program.
    run_job(BackgroundJob<State, Opened>{
        jobs, nullptr, JobTag{JobPurpose::Open, std::nullopt, seq}, ProgressSlot::Main,
        [](JobProgressSink&) -> Result<Opened, std::string> { throw std::runtime_error("boom"); }, nullptr});
    r = jobs->take_open_result();
    ASSERT_TRUE(r && !r->value.ok());
    EXPECT_EQ(r->value.error(), "internal error: boom");

    const auto m = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, m, "Opening a.step (3D model)");
    run_job(BackgroundJob<State, Model>{
        jobs, nullptr, JobTag{JobPurpose::Model, std::nullopt, m}, ProgressSlot::Main,
        [](JobProgressSink&) -> Result<Model, std::string> { return Model{3}; }, nullptr});
    // The model result carries sequence m, so storing it clears m's Main record.
    EXPECT_FALSE(jobs->read_main_progress().has_value());
    auto model = jobs->take_model_result();
    ASSERT_TRUE(model && model->value.ok());
    EXPECT_EQ(model->value->parts, 3);
    // Model results have their own slot and never appear as open results.
    EXPECT_FALSE(jobs->take_open_result().has_value());
}

TEST(JobState, PoisonedLockDropsWritesAndReads) {
    auto jobs = std::make_shared<State>();
    const auto seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, "Opening a");
    // Once the lock is poisoned, reads find nothing, although a record was begun.
    jobs->poison_for_test();
    EXPECT_FALSE(jobs->read_main_progress().has_value());
    Counter repaints;
    run_job(BackgroundJob<State, Opened>{jobs, repaints.fn(), JobTag{JobPurpose::Open, std::nullopt, seq},
                                         ProgressSlot::Main,
                                         [](JobProgressSink& s) -> Result<Opened, std::string> {
                                             s.report("Reading", 0.5f);
                                             return Opened{"a"};
                                         },
                                         nullptr});
    EXPECT_EQ(repaints.get(), 2); // the report and the end still ask for frames
    // The stored result was dropped, not queued.
    EXPECT_FALSE(jobs->take_open_result().has_value());
    // Export messages are dropped the same way.
    jobs->store_export_message("Exported a");
    EXPECT_FALSE(jobs->take_export_message().has_value());
}

TEST(JobState, ConcurrentJobsOnNamedThreads) {
    auto jobs = std::make_shared<State>();
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    std::vector<std::string> names;
    constexpr int kJobs = 6;
    std::uint64_t last = 0;
    for (int i = 0; i < kJobs; ++i) {
        const auto seq = jobs->new_sequence();
        last = seq;
        jobs->begin_progress(ProgressSlot::Main, seq, "Opening " + std::to_string(i));
        BackgroundJob<State, Opened> job{jobs,
                                         [&] {
                                             std::lock_guard l(m);
                                             cv.notify_all();
                                         },
                                         JobTag{JobPurpose::Open, std::nullopt, seq},
                                         ProgressSlot::Main,
                                         [&, i](JobProgressSink& s) -> Result<Opened, std::string> {
                                             // Reads the worker thread's name to check that
                                             // start_job_thread gave it one.
                                             char name[32] = {};
                                             pthread_getname_np(pthread_self(), name, sizeof name);
                                             {
                                                 std::lock_guard l(m);
                                                 names.push_back(name);
                                             }
                                             // 2001 reports per job keep the lock busy against the
                                             // UI thread's reads.
                                             for (int k = 0; k <= 2000; ++k)
                                                 s.report("Reading", float(k) / 2000.0f);
                                             return Opened{std::to_string(i)};
                                         },
                                         nullptr};
        // start_job_thread reports whether the thread started; the job is moved into the thread,
        // which counts itself done after run_job returns.
        ASSERT_TRUE(start_job_thread("tarvekpp-open", [job = std::move(job), &m, &cv, &done]() mutable {
            run_job(std::move(job));
            std::lock_guard l(m);
            ++done;
            cv.notify_all();
        }));
    }
    // The UI thread polls meanwhile, as a frame would.
    std::vector<std::uint64_t> taken;
    {
        // The mutex is released while polling so workers can take it to record names and signal;
        // the 1 ms wait bounds any missed notification.
        std::unique_lock l(m);
        while (done < kJobs) {
            l.unlock();
            if (auto p = jobs->read_main_progress()) {
                EXPECT_GE(p->fraction, 0.0f);
                EXPECT_LE(p->fraction, 1.0f);
            }
            // Newer stores replace untaken older results, so only some sequences may be seen; the
            // test checks that at least one was.
            if (auto r = jobs->take_open_result()) taken.push_back(r->tag.sequence);
            l.lock();
            cv.wait_for(l, std::chrono::milliseconds(1));
        }
    }
    // A result stored after the last poll is taken here.
    if (auto r = jobs->take_open_result()) taken.push_back(r->tag.sequence);
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(names.size(), std::size_t(kJobs));
    for (const auto& n : names)
        EXPECT_EQ(n, "tarvekpp-open");
    // Once the newest job has delivered, no bar is left running.
    EXPECT_FALSE(jobs->read_main_progress().has_value());
    (void)last;
}

} // namespace
} // namespace tarvek::app
