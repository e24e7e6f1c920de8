#pragma once
// The highlight outlines of a selection made away from the user-interface thread when they are many
// (a ground net of tens of thousands of shapes takes seconds to tessellate): the frame that selects
// gathers the shapes (a copy, quick) and the selection shows at once; a thread of the maker
// tessellates them on all cores, and a later frame takes the outlines and uploads them.
//
//   UI thread:    start(shapes, tag) -> ... each frame take(): none until done, then the outlines once
//   maker thread: newest request -> selection_geometry on a worker pool -> done (if still the newest)
//                 -> wake the window -> next request, or end
//
// Only the newest request counts: one started while another is being made replaces it, and what the
// older one makes is dropped. The thread owns copies of everything it reads.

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

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace tarvek::app
