#pragma once
// A small pool of worker threads for the face tessellation of large shells: run(n, fn) calls fn(i)
// for every i below n, on the workers and the calling thread, and returns when all are done. The
// workers start with the first batch that can use them: a model of small shells starts none.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvek::step {

class WorkerPool {
public:
    // threads = 0: one per core, at most 16, the calling thread counted.
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::size_t n, const std::function<void(std::size_t)>& fn);
    unsigned size() const { return threads_; }

private:
    void work();
    unsigned threads_;                 // the calling thread counted
    std::vector<std::thread> workers_; // started by the first run of two or more

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* fn_ = nullptr; // the current batch, under mutex_
    std::size_t n_ = 0;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;         // workers inside the current batch
    std::uint64_t generation_ = 0; // batch counter: a worker joins each batch once
    bool quit_ = false;
};

} // namespace tarvek::step
