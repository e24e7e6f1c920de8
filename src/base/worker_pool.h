#pragma once
// A small pool of worker threads for independent pieces of one job done side by side (the layers of a
// step read and built, the layers of two revisions compared). The pool holds no state beyond one batch
// at a time; results are written by the tasks into slots of their own, so their order never depends on
// the scheduling.
//
//     WorkerPool pool;                                  // one thread per core, the caller's included
//     pool.run(n, [&](std::size_t i) { out[i] = work(i); });
//
// run() blocks until every task of the batch has finished. The caller's thread works along. A task
// that throws (out of memory) does not take the process down on a worker: the first exception is
// thrown again from run() once the batch has finished.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace tarvek {

// The threads a pool uses by default: the cores this process may run on, at least 1.
unsigned default_worker_count();

// How work beside the caller's starts (std::async): on a thread of its own, or, in the web build,
// which has one thread, when it is waited for. Its library cannot fall back on its own: an async
// state whose thread failed to start waits for ever.
#ifdef __EMSCRIPTEN__
inline constexpr std::launch kBesideLaunch = std::launch::deferred;
#else
inline constexpr std::launch kBesideLaunch = std::launch::async;
#endif

class WorkerPool {
public:
    // `threads` counts the caller's thread: 1 runs every task on the caller's thread. When the system
    // refuses a thread, the pool goes on with those it has.
    explicit WorkerPool(unsigned threads = default_worker_count());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that run tasks, the caller's included.
    unsigned size() const { return unsigned(workers_.size()) + 1; }

    // Calls task(i) once for every i in [0, count), in any order and on any of the pool's threads;
    // returns when all calls have returned. Indices are handed out in ascending order, so put the
    // longest tasks first. Batches of several callers run one after the other; a task must not call
    // run() on its own pool (it would wait for itself).
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void worker_loop();
    // Takes indices of the current batch until none is left. Called with the lock held; releases it
    // while a task runs.
    void work_on_batch(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> workers_;
    std::mutex run_mutex_;                                   // held by run() for a whole batch
    std::mutex mutex_;                                       // guards every field below
    std::condition_variable wake_;                           // a batch was posted, or the pool is stopping
    std::condition_variable done_;                           // the last task of a batch finished
    const std::function<void(std::size_t)>* task_ = nullptr; // the batch's task; null when idle
    std::size_t next_ = 0;                                   // next index to hand out
    std::size_t count_ = 0;                                  // indices in the batch
    std::size_t running_ = 0;                                // tasks being run right now
    std::size_t generation_ = 0; // counts batches, so a worker takes part in each at most once
    std::exception_ptr failure_; // first exception of the batch
    bool stopping_ = false;      // set by the destructor
};

// The indices 0..n-1, heaviest first by `weight(i)` (ties keep their order): handing tasks out in this
// order keeps a batch from ending on one long task started late.
template <class Weight> std::vector<std::size_t> heaviest_first(std::size_t n, Weight&& weight) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
    return order;
}
inline std::vector<std::size_t> heaviest_first(const std::vector<std::uint64_t>& weight) {
    return heaviest_first(weight.size(), [&](std::size_t i) { return weight[i]; });
}

} // namespace tarvek
