#pragma once
// Asking long work to give up: the user's Cancel (a StopSource) reaches the work through StopTokens,
// which it looks at between files, chunks and stages. Any thread may ask or look; asking cannot be
// undone. (std::stop_token is not in every standard library the program is built with.)

#include <atomic>
#include <memory>

namespace tarvek {

// What the work looks at. A default one can never be asked to stop.
class StopToken {
public:
    StopToken() = default;
    bool stop_requested() const { return flag_ && flag_->load(std::memory_order_relaxed); }
    bool stop_possible() const { return flag_ != nullptr; }

private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<const std::atomic<bool>> flag_;
};

// What asks; its copies share one flag.
class StopSource {
public:
    void request_stop() { flag_->store(true, std::memory_order_relaxed); }
    bool stop_requested() const { return flag_->load(std::memory_order_relaxed); }
    StopToken token() const { return StopToken(flag_); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tarvek
