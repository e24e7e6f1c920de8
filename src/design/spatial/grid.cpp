#include "design/spatial/grid.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "board/numeric.h"

namespace tarvek::design {

using board::BoundingBox;
using board::FeatureGeometry;
using board::FeatureKind;

namespace {

// Column (or row) of coordinate v: floor((v - origin) / cell) clamped to 0..count - 1. Everything
// below the origin lands in 0, so the difference is only taken when it is not negative and then
// fits 64 unsigned bits.
std::uint64_t cell_of(std::int64_t v, std::int64_t origin, std::int64_t cell, std::uint64_t count) {
    if (v <= origin || count == 0) return 0;
    const std::uint64_t diff = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(origin);
    const std::uint64_t divisor = cell < 2 ? 1 : static_cast<std::uint64_t>(cell);
    return std::min(diff / divisor, count - 1);
}

bool meets(const BoundingBox& box, const BoundingBox& rect) {
    return box.min_x <= rect.max_x && box.max_x >= rect.min_x && box.min_y <= rect.max_y &&
           box.max_y >= rect.min_y;
}

std::uint64_t cell_count(const CellRange& r) {
    return (r.last_column - r.first_column + 1) * (r.last_row - r.first_row + 1);
}

// The square of half-size tolerance around a point, saturating at the coordinate limits.
BoundingBox around(std::int64_t x, std::int64_t y, std::int64_t tolerance) {
    return {board::sat_sub(x, tolerance), board::sat_sub(y, tolerance), board::sat_add(x, tolerance),
            board::sat_add(y, tolerance)};
}

// Query results are small: an insertion sort beats the general sort up to about twenty entries.
constexpr std::size_t kInsertionSortLimit = 20;

void sort_descending_unique(std::vector<std::uint64_t>& v) {
    if (v.size() < 2) return;
    if (v.size() <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < v.size(); ++i) {
            const std::uint64_t x = v[i];
            std::size_t j = i;
            for (; j > 0 && v[j - 1] < x; --j)
                v[j] = v[j - 1];
            v[j] = x;
        }
    } else {
        std::sort(v.begin(), v.end(), std::greater<>());
    }
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

SpatialGrid SpatialGrid::build(const board::BoardLayer& layer) {
    std::vector<BoundingBox> boxes;
    boxes.reserve(layer.shapes.size());
    for (const FeatureGeometry& shape : layer.shapes)
        boxes.push_back(shape.bounds());
    return from_boxes(std::move(boxes));
}

SpatialGrid SpatialGrid::from_boxes(std::vector<BoundingBox> boxes, std::uint64_t max_registrations) {
    SpatialGrid g;
    g.boxes = std::move(boxes);
    max_registrations = std::min(max_registrations, kMaxRegistrations);

    BoundingBox extent;
    for (const BoundingBox& b : g.boxes)
        board::union_box(extent, b);
    if (extent.is_empty()) return g;

    // The full extent may span the whole 64-bit range: measure it unsigned.
    const std::uint64_t w = board::abs_diff(extent.max_x, extent.min_x);
    const std::uint64_t h = board::abs_diff(extent.max_y, extent.min_y);
    const std::uint64_t d = std::max<std::uint64_t>(std::max(w, h), 1);
    g.cell = static_cast<std::int64_t>(std::max<std::uint64_t>(d >> 8, kMinCell - 1) + 1);
    const auto cell = static_cast<std::uint64_t>(g.cell);
    g.columns = std::min<std::uint64_t>(w / cell, kMaxSide - 1) + 1;
    g.rows = std::min<std::uint64_t>(h / cell, kMaxSide - 1) + 1;
    g.origin_x = extent.min_x;
    g.origin_y = extent.min_y;

    const std::uint64_t n_cells = g.columns * g.rows;
    // Counted in 64 bits: the total is checked against the budget before a shape is taken, so no
    // count or running sum can saturate or wrap and leave pass 2 writing past its run.
    std::vector<std::uint64_t> counts(n_cells, 0);
    std::uint64_t total = 0;

    // Pass 1: count per cell; what cannot be registered goes to `large`.
    for (std::uint64_t i = 0; i < g.boxes.size(); ++i) {
        const BoundingBox& b = g.boxes[i];
        if (b.is_empty()) continue;
        const CellRange r = g.cell_range(b);
        const std::uint64_t n = cell_count(r);
        if (n > kMaxCellsPerShape || i > std::numeric_limits<std::uint32_t>::max() ||
            n > max_registrations - total) {
            g.large.push_back(i);
            continue;
        }
        total += n;
        for (std::uint64_t row = r.first_row; row <= r.last_row; ++row)
            for (std::uint64_t col = r.first_column; col <= r.last_column; ++col)
                ++counts[row * g.columns + col];
    }

    // Every running sum is at most total, which the budget keeps within 32 bits.
    g.offsets.resize(n_cells + 1);
    std::uint64_t sum = 0;
    for (std::uint64_t c = 0; c < n_cells; ++c) {
        g.offsets[c] = static_cast<std::uint32_t>(sum);
        sum += counts[c];
    }
    g.offsets[n_cells] = static_cast<std::uint32_t>(sum);
    g.indices.resize(total);

    // Pass 2: the same shapes in the same order (those in `large`, ascending, are stepped over), so
    // each cell receives exactly what pass 1 counted, in ascending index order.
    std::vector<std::uint32_t> cursor(g.offsets.begin(), g.offsets.end() - 1);
    std::size_t next_large = 0;
    for (std::uint64_t i = 0; i < g.boxes.size(); ++i) {
        const BoundingBox& b = g.boxes[i];
        if (b.is_empty()) continue;
        if (next_large < g.large.size() && g.large[next_large] == i) {
            ++next_large;
            continue;
        }
        const CellRange r = g.cell_range(b);
        for (std::uint64_t row = r.first_row; row <= r.last_row; ++row) {
            for (std::uint64_t col = r.first_column; col <= r.last_column; ++col) {
                const std::uint64_t c = row * g.columns + col;
                assert(cursor[c] < g.offsets[c + 1]);
                g.indices[cursor[c]++] = static_cast<std::uint32_t>(i);
            }
        }
    }
    return g;
}

const SpatialGrid& SpatialGrid::get_or_build(SpatialGridSlot& slot, const board::BoardLayer& layer) {
    std::call_once(slot.once_, [&] {
        slot.grid_.emplace(build(layer));
        slot.built_.store(true, std::memory_order_release);
    });
    return *slot.grid_;
}

CellRange SpatialGrid::cell_range(const BoundingBox& box) const {
    if (columns == 0 || rows == 0) return {};
    return {cell_of(box.min_x, origin_x, cell, columns), cell_of(box.min_y, origin_y, cell, rows),
            cell_of(box.max_x, origin_x, cell, columns), cell_of(box.max_y, origin_y, cell, rows)};
}

std::vector<std::uint64_t> SpatialGrid::query(const BoundingBox& rect) const {
    std::vector<std::uint64_t> out;
    query_into(rect, out);
    return out;
}

void SpatialGrid::query_into(const BoundingBox& rect, std::vector<std::uint64_t>& out) const {
    out.clear();
    if (rect.is_empty()) return;
    const std::uint64_t n_boxes = boxes.size();
    if (columns > 0 && offsets.size() == columns * rows + 1 && rect.max_x >= origin_x &&
        rect.max_y >= origin_y) {
        const CellRange r = cell_range(rect);
        for (std::uint64_t row = r.first_row; row <= r.last_row; ++row) {
            for (std::uint64_t col = r.first_column; col <= r.last_column; ++col) {
                const std::uint64_t c = row * columns + col;
                const std::uint64_t end = std::min<std::uint64_t>(offsets[c + 1], indices.size());
                for (std::uint64_t k = offsets[c]; k < end; ++k) {
                    const std::uint64_t i = indices[k];
                    if (i >= n_boxes || boxes[i].is_empty() || !meets(boxes[i], rect)) continue;
                    out.push_back(i);
                }
            }
        }
    }
    for (const std::uint64_t i : large) {
        if (i >= n_boxes || boxes[i].is_empty() || !meets(boxes[i], rect)) continue;
        out.push_back(i);
    }
    sort_descending_unique(out);
}

std::optional<std::uint64_t> feature_at(const board::BoardLayer& layer, const SpatialGrid& grid,
                                        std::int64_t x, std::int64_t y, std::int64_t tolerance,
                                        bool negative_as_written) {
    tolerance = std::max<std::int64_t>(tolerance, 0);
    for (const std::uint64_t i : grid.query(around(x, y, tolerance))) {
        if (i >= layer.shapes.size()) continue;
        const FeatureGeometry& shape = layer.shapes[i];
        // A plane fill is the layer's copper only when the negative layer is drawn as a plane.
        if (shape.kind == FeatureKind::PlaneFill && (negative_as_written || !layer.negative)) continue;
        if (shape.hit_test(x, y, tolerance)) return i;
    }
    return std::nullopt;
}

bool is_positive_at(const board::BoardLayer& layer, const SpatialGrid& grid, std::int64_t x, std::int64_t y,
                    bool all_kinds) {
    for (const std::uint64_t i : grid.query({x, y, x, y})) {
        if (i >= layer.shapes.size()) continue;
        const FeatureGeometry& shape = layer.shapes[i];
        if (!all_kinds && (shape.kind == FeatureKind::Surface || shape.kind == FeatureKind::PlaneFill))
            continue;
        if (shape.hit_test(x, y, 0)) return !shape.negative;
    }
    return false;
}

std::optional<std::uint64_t> pad_at(const board::BoardLayer& layer, const SpatialGrid& grid, std::int64_t x,
                                    std::int64_t y, std::int64_t tolerance) {
    tolerance = std::max<std::int64_t>(tolerance, 0);
    for (const std::uint64_t i : grid.query(around(x, y, tolerance))) {
        if (i >= layer.shapes.size()) continue;
        const FeatureGeometry& shape = layer.shapes[i];
        if (shape.kind != FeatureKind::Pad || shape.negative) continue;
        if (shape.hit_test(x, y, tolerance)) return i;
    }
    return std::nullopt;
}

} // namespace tarvek::design
