#include "app/board_view/outlines.h"

#include <utility>

#include "app/busy.h"
#include "base/worker_pool.h"

namespace tarvek::app {

// Shared by the UI thread and the maker's thread, under `mutex`, held briefly.
struct OutlineMaker::Shared {
    struct Request {
        std::vector<engine::SelectionShapes> shapes;
        board::Point origin;
        bool compared = false;
        std::uint64_t tag = 0;
        std::uint64_t number = 0;
        std::function<void()> wake;
    };
    std::mutex mutex;
    std::uint64_t newest = 0;       // number of the newest request (0: none, or cancelled)
    std::optional<Request> waiting; // the newest request, until the thread takes it
    std::optional<Done> done;       // the newest request's outlines
    bool outstanding = false;       // the newest request is neither done nor cancelled
    bool running = false;           // the thread is alive (it ends when nothing waits)

    // The thread's loop: the waiting request, made outside the lock, published if still the newest.
    static void run(const std::shared_ptr<Shared>& self) {
        for (;;) {
            Request r;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (!self->waiting) {
                    self->running = false;
                    return;
                }
                r = std::move(*self->waiting);
                self->waiting.reset();
            }
            LayerOutlines made;
            {
                WorkerPool pool;
                made = engine::selection_geometry(pool, std::move(r.shapes), r.origin);
            }
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (r.number != self->newest) continue;
                self->done = Done{PendingOutlines{r.compared, std::move(made)}, r.tag};
                self->outstanding = false;
            }
            if (r.wake) r.wake();
        }
    }
};

OutlineMaker::OutlineMaker() : shared_(std::make_shared<Shared>()) {}

OutlineMaker::~OutlineMaker() {
    cancel(); // a thread still running finishes on its own copy and hands out nothing
}

void OutlineMaker::start(std::vector<engine::SelectionShapes> shapes, board::Point origin, bool compared,
                         std::uint64_t tag, std::function<void()> wake) {
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        const std::uint64_t number = ++shared_->newest;
        shared_->waiting = Shared::Request{std::move(shapes), origin, compared, tag, number, std::move(wake)};
        shared_->done.reset();
        shared_->outstanding = true;
        spawn = !shared_->running;
        shared_->running = true;
    }
    if (!spawn) return;
    std::shared_ptr<Shared> self = shared_;
    if (start_job_thread("tarvekpp-outline", [self] { Shared::run(self); })) return;
    // No thread to spare: made here, as they were before there was a thread for them.
    Shared::run(self);
}

void OutlineMaker::cancel() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->newest;
    shared_->waiting.reset();
    shared_->done.reset();
    shared_->outstanding = false;
}

bool OutlineMaker::busy() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->outstanding;
}

std::optional<OutlineMaker::Done> OutlineMaker::take() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return std::exchange(shared_->done, std::nullopt);
}

} // namespace tarvek::app
