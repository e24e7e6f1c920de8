#include "base/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek {
namespace {

TEST(WorkerPoolTest, RunsEveryIndexOnceAndPassesExceptionsOn) {
    WorkerPool pool(4);
    EXPECT_GE(pool.size(), 1u);
    std::vector<int> hits(1000, 0);
    pool.run(hits.size(), [&](std::size_t i) { hits[i] += 1; });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000);
    pool.run(0, [&](std::size_t) { FAIL(); });
    EXPECT_THROW(pool.run(100,
                          [&](std::size_t i) {
                              if (i == 42) throw std::runtime_error("boom");
                          }),
                 std::runtime_error);
    // The pool works on after a failed batch.
    std::fill(hits.begin(), hits.end(), 0);
    pool.run(hits.size(), [&](std::size_t i) { hits[i] += 1; });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000);
    // Two callers at once: their batches run one after the other.
    std::vector<int> a(500, 0), b(500, 0);
    std::thread other([&] { pool.run(a.size(), [&](std::size_t i) { a[i] += 1; }); });
    pool.run(b.size(), [&](std::size_t i) { b[i] += 1; });
    other.join();
    EXPECT_EQ(std::count(a.begin(), a.end(), 1), 500);
    EXPECT_EQ(std::count(b.begin(), b.end(), 1), 500);
    WorkerPool single(1);
    EXPECT_EQ(single.size(), 1u);
    std::size_t sum = 0;
    single.run(10, [&](std::size_t i) { sum += i; });
    EXPECT_EQ(sum, 45u);
}

// A batch posted right after the pool is made still reaches every thread, however late the system
// starts them: each task waits until all threads have joined (or a generous time has passed).
TEST(WorkerPoolTest, FirstBatchReachesThreadsThatStartLate) {
    for (int round = 0; round < 20; ++round) {
        WorkerPool pool(4);
        std::mutex m;
        std::condition_variable cv;
        std::set<std::thread::id> seen;
        pool.run(pool.size(), [&](std::size_t) {
            std::unique_lock<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() == pool.size(); });
        });
        ASSERT_EQ(seen.size(), pool.size()) << "round " << round;
    }
}

} // namespace
} // namespace tarvek
