/*
 * Runs batches of indexed jobs on lazily started workers plus the calling thread. run publishes a
 * batch (function, count, new generation) under the mutex and wakes the workers; every thread
 * claims indices from the shared atomic counter, and the caller waits until no worker is still
 * inside the batch.
 */
#include "step/pool.h"

#include <algorithm>

namespace tarvek::step {

WorkerPool::WorkerPool(unsigned threads)
    : threads_(threads == 0 ? std::clamp(std::thread::hardware_concurrency(), 1u, 16u) : threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        t.join();
}

void WorkerPool::work() {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* fn;
        std::size_t n;
        {
            std::unique_lock lock(mutex_);
            // The generation check keeps a worker that finished a batch from joining it again
            // while fn_ is still set.
            wake_.wait(lock, [&] { return quit_ || (fn_ && generation_ != seen); });
            if (quit_) return;
            seen = generation_;
            fn = fn_;
            n = n_;
            ++busy_;
        }
        // fetch_add hands out each index once; a late worker gets one at or past n.
        for (std::size_t i; (i = next_.fetch_add(1)) < n;)
            (*fn)(i);
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        done_.notify_all();
    }
}

void WorkerPool::run(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (workers_.empty() && n >= 2)
        for (unsigned i = 1; i < threads_; ++i)
            workers_.emplace_back([this] { work(); });
    // One job, or a single-thread pool, runs inline.
    if (workers_.empty() || n < 2) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        fn_ = &fn;
        n_ = n;
        next_.store(0);
        ++generation_;
    }
    wake_.notify_all();
    for (std::size_t i; (i = next_.fetch_add(1)) < n;)
        fn(i);
    std::unique_lock lock(mutex_);
    // Workers that have not joined yet find no index left; wait only for those inside.
    done_.wait(lock, [&] { return busy_ == 0; });
    fn_ = nullptr;
}

} // namespace tarvek::step
