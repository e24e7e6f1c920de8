#pragma once
// The highlight outlines of a selection made away from the user-interface thread when they are many
// (a ground net of tens of thousands of shapes takes seconds to tessellate, and a large part of a
// second only to gather): the frame that selects hands over the design with the items, and the
// selection shows at once (its box is measured without gathering); a thread of the maker gathers the
// shapes, tessellates them on all cores, and a later frame takes the outlines and uploads them.
//
//   UI thread:    start(source or shapes, tag) -> ... each frame take(): none until done, then the
//                 outlines once
//   maker thread: newest request -> gather the shapes (layer by layer, given up as soon as a newer
//                 request comes; then the design is let go) -> selection_geometry on a worker pool
//                 -> done (if still the newest) -> wake the window -> next request, or end
//
// Only the newest request counts: one started while another is being made replaces it, and what the
// older one makes is dropped. The thread shares the design it gathers from (it reads only the parts
// that stay as they are once the design is open) and owns copies of everything else it reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/board_view/selection.h"
#include "engine/open_design.h"

namespace tarvek::app {

// Outlines whose drawing work is at most this are made in the frame that asks for them.
inline constexpr std::size_t kOutlineWorkInFrame = 60'000;

// What a selection's outlines are gathered from on the maker's thread: the design, kept alive until
// the shapes are gathered, the items and the filter, and how negative layers show (read on the
// user-interface thread, which may change the design's own flag meanwhile).
struct OutlineSource {
    std::shared_ptr<const engine::OpenDesign> design;
    std::vector<design::ShapeAt> items;
    design::RegionFilter filter;
    bool negative_as_written = false;
};

class OutlineMaker {
public:
    OutlineMaker();
    ~OutlineMaker();
    OutlineMaker(const OutlineMaker&) = delete;
    OutlineMaker& operator=(const OutlineMaker&) = delete;

    // Starts making the outlines of `shapes` around `origin`, for the side `compared`; `tag` comes back
    // with them (the design they belong to). `wake` is called on the maker's thread once they are done.
    void start(std::vector<engine::SelectionShapes> shapes, board::Point origin, bool compared,
               std::uint64_t tag, std::function<void()> wake);
    // The same for shapes still to be gathered from `source` on the maker's thread.
    void start(OutlineSource source, board::Point origin, bool compared, std::uint64_t tag,
               std::function<void()> wake);
    // Forgets the request under way: nothing it makes is handed out.
    void cancel();
    // Outlines being made for the newest request.
    bool busy() const;

    struct Done {
        PendingOutlines outlines;
        std::uint64_t tag = 0;
    };
    // The newest request's outlines once they are done, once.
    std::optional<Done> take();

    // Tests: runs on the maker's thread before each request is gathered and made.
    std::function<void()> before_make;

private:
    struct Shared;
    struct Request;
    void start(Request request);
    std::shared_ptr<Shared> shared_;
};

// The highlight outlines become those of `items` of `d` (the compared revision when `compared`): made
// here into `pending` when their drawing work is at most `work_in_frame`, else gathered and made by
// `maker` (the old outlines go at once; `tag` and `wake` go with the request). Returns their box,
// measured at once either way; nothing without a design.
board::BoundingBox outline_selection(const std::shared_ptr<engine::OpenDesign>& d, bool compared,
                                     const std::vector<design::ShapeAt>& items,
                                     const design::RegionFilter& filter, PendingOutlines& pending,
                                     OutlineMaker& maker, std::size_t work_in_frame, std::uint64_t tag,
                                     const std::function<void()>& wake);

} // namespace tarvek::app
