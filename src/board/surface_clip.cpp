// Polygon clipping for surfaces that are too large for the trapezoid rebuild. The clipper's headers
// stay in this file; the rest of the board sees only clip_islands_minus_holes (surface.h).
#include "board/surface.h"

#include <clipper.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace tarvek::board {

namespace {

bool in_clipper_range(const Contour& c) {
    return std::all_of(c.begin(), c.end(), [](const Point& p) {
        return p.x >= -ClipperLib::hiRange && p.x <= ClipperLib::hiRange && p.y >= -ClipperLib::hiRange &&
               p.y <= ClipperLib::hiRange;
    });
}

} // namespace

std::optional<std::vector<Contour>> clip_islands_minus_holes(std::span<const SurfaceItem> items) {
    using namespace ClipperLib;
    try {
        // Each outline first becomes its own even-odd area as simple polygons: outer rings counter-
        // clockwise, their holes clockwise, so that the area winds +1 and nothing else. A hole's
        // rings are reversed to wind -1. The union of all by positive winding then keeps exactly the
        // points inside more islands than holes, even where outlines cross themselves.
        Paths signed_rings;
        for (const SurfaceItem& item : items) {
            if (item.points.size() < 3) continue;
            if (!in_clipper_range(item.points)) return std::nullopt;
            Path path;
            path.reserve(item.points.size());
            for (const Point& p : item.points)
                path.emplace_back(p.x, p.y);
            Clipper own;
            own.AddPath(path, ptSubject, true);
            Paths rings;
            if (!own.Execute(ctUnion, rings, pftEvenOdd, pftEvenOdd)) return std::nullopt;
            for (Path& ring : rings) {
                if (item.hole) ReversePath(ring);
                signed_rings.push_back(std::move(ring));
            }
        }
        Clipper all;
        all.AddPaths(signed_rings, ptSubject, true);
        Paths result;
        if (!all.Execute(ctUnion, result, pftPositive, pftPositive)) return std::nullopt;

        // The rings of a union never overlap and every hole lies in its outer ring, so the even-odd
        // rule draws them as the clipper meant them.
        std::vector<Contour> out;
        out.reserve(result.size());
        for (const Path& ring : result) {
            if (ring.size() < 3) continue;
            Contour c;
            c.reserve(ring.size());
            for (const IntPoint& p : ring)
                c.push_back(Point{p.X, p.Y});
            out.push_back(std::move(c));
        }
        return out;
    } catch (const std::exception&) {
        // The clipper reports coordinates out of range and internal failures by exceptions, and
        // allocation failures arrive the same way: keep the outlines as written.
        return std::nullopt;
    }
}

} // namespace tarvek::board
