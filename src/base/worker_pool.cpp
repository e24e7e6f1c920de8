#include "base/worker_pool.h"

#include <sched.h>

#include <system_error>
#include <utility>

namespace tarvek {

unsigned default_worker_count() {
    // The cores this process may run on (taskset, a container's CPU set), not all the machine has:
    // more threads than cores only take turns and crowd each other's caches.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0) return unsigned(allowed);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

WorkerPool::WorkerPool(unsigned threads) {
    if (threads > 1) workers_.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
            break; // fewer threads still do the work; the caller's thread always takes part
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void WorkerPool::work_on_batch(std::unique_lock<std::mutex>& lock) {
    while (task_ && next_ < count_) {
        const std::size_t i = next_++;
        ++running_;
        const auto* task = task_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*task)(i);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        --running_;
        if (failure && !failure_) failure_ = failure;
        if (failure) next_ = count_; // hand out nothing more of a failed batch
    }
    if (running_ == 0) done_.notify_all();
}

void WorkerPool::worker_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The generation the pool was made with, not the current one: a thread the system starts late
    // must still join the batch posted meanwhile (else that batch runs on the caller's thread alone).
    std::size_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (task_ && generation_ != seen && next_ < count_); });
        if (stopping_) return;
        seen = generation_;
        work_on_batch(lock);
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count == 0) return;
    std::lock_guard<std::mutex> one_batch(run_mutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    next_ = 0;
    count_ = count;
    running_ = 0;
    failure_ = nullptr;
    ++generation_;
    if (!workers_.empty() && count > 1) wake_.notify_all();
    work_on_batch(lock);
    done_.wait(lock, [&] { return next_ >= count_ && running_ == 0; });
    task_ = nullptr;
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

} // namespace tarvek
