#include "app/board_view/outlines.h"

#include <utility>

#include "app/busy.h"
#include "base/worker_pool.h"

namespace tarvek::app {

struct OutlineMaker::Request {
    std::vector<engine::SelectionShapes> shapes;
    std::optional<OutlineSource> source; // shapes still to be gathered
    board::Point origin;
    bool compared = false;
    std::uint64_t tag = 0;
    std::uint64_t number = 0;
    std::function<void()> wake;
    std::function<void()> before_make;
};

// Shared by the UI thread and the maker's thread, under `mutex`, held briefly.
struct OutlineMaker::Shared {
    std::mutex mutex;
    std::uint64_t newest = 0;       // number of the newest request (0: none, or cancelled)
    std::optional<Request> waiting; // the newest request, until the thread takes it
    std::optional<Done> done;       // the newest request's outlines
    bool outstanding = false;       // the newest request is neither done nor cancelled
    bool running = false;           // the thread is alive (it ends when nothing waits)

    bool superseded(std::uint64_t number) {
        std::lock_guard<std::mutex> lock(mutex);
        return number != newest;
    }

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
            if (r.before_make) r.before_make();
            if (r.source) {
                const OutlineSource& s = *r.source;
                r.shapes =
                    engine::gather_selection_shapes(s.design->design, s.negative_as_written, s.items,
                                                    s.filter, [&] { return self->superseded(r.number); });
                r.source.reset(); // the design may go now
            }
            if (self->superseded(r.number)) continue;
            LayerOutlines made;
            {
                WorkerPool pool;
                made = engine::selection_geometry(pool, std::move(r.shapes), r.origin);
            }
            // Measured here, so that the frame that uploads them only hands them over.
            std::vector<render::PartBounds> bounds;
            bounds.reserve(made.size());
            for (const auto& [layer, g] : made)
                bounds.push_back(render::part_bounds(g));
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (r.number != self->newest) continue;
                self->done = Done{PendingOutlines{r.compared, std::move(made), std::move(bounds)}, r.tag};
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
    start(Request{std::move(shapes), std::nullopt, origin, compared, tag, 0, std::move(wake), before_make});
}

void OutlineMaker::start(OutlineSource source, board::Point origin, bool compared, std::uint64_t tag,
                         std::function<void()> wake) {
    start(Request{{}, std::move(source), origin, compared, tag, 0, std::move(wake), before_make});
}

void OutlineMaker::start(Request request) {
    bool spawn = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        request.number = ++shared_->newest;
        shared_->waiting = std::move(request);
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

board::BoundingBox outline_selection(const std::shared_ptr<engine::OpenDesign>& d, bool compared,
                                     const std::vector<design::ShapeAt>& items,
                                     const design::RegionFilter& filter, PendingOutlines& pending,
                                     OutlineMaker& maker, std::size_t work_in_frame, std::uint64_t tag,
                                     const std::function<void()>& wake) {
    if (!d) return {};
    if (d->selection_work(items, work_in_frame) <= work_in_frame) {
        maker.cancel();
        WorkerPool one(1);
        pending = {
            compared, engine::selection_geometry(one, d->selection_shapes(items, filter), d->origin), {}};
    } else {
        // The old outline goes at once; the new one follows when it is made. Gathering tens of thousands
        // of shapes takes too long for a frame: the maker's thread does it too.
        pending = {compared, LayerOutlines{}, {}};
        maker.start(OutlineSource{d, items, filter, d->design.negative_as_written}, d->origin, compared, tag,
                    wake);
    }
    return d->selection_box(items, filter);
}

} // namespace tarvek::app
