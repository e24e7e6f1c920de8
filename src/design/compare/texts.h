#pragma once
// Texts of the changes list (amounts, shapes, points, name lists) and the contour operations that
// tell which outlines of a changed surface really differ. Shared by the feature matching, the
// revision comparison and the change highlight; all are pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/geometry.h"

namespace tarvek::design {

// An amount (mm² or any non-negative amount): "< 0.01" below 0.01 (negatives too), two decimals
// below 10, one below 1000, else none.
std::string format_quantity(double q);

// The name of a feature kind in shape descriptions ("Line" ... "Surface", "Fill"); "?" beyond 6.
std::string_view feature_kind_text(std::uint8_t kind);

// "KIND W × H mm at (CX, CY)", every number with three decimals; the centre is truncated toward zero
// to whole nanometres first.
std::string format_mm(std::uint8_t kind, const board::BoundingBox& box);

// "(X, Y)" in millimetres with three decimals.
std::string format_point(std::int64_t x, std::int64_t y);

// The first eight texts joined with ", ", then ", …" when there are more.
std::string join_names(const std::vector<std::string>& texts);

// A key over the points in order (starting point and direction count).
std::uint64_t contour_key(const board::Contour& contour);

// Copies of every contour of a pure surface, in primitive and contour order; nothing for any other
// kind or for a surface with a stroke among its primitives.
std::optional<std::vector<board::Contour>> surface_contours(const board::FeatureGeometry& shape);

// Multiset difference by contour key: A's contours without a counterpart in B (the first ones in A's
// order), then B's without a counterpart in A. Equal lists in any order give nothing.
std::vector<board::Contour> contour_difference(const std::vector<board::Contour>& a,
                                               const std::vector<board::Contour>& b);

} // namespace tarvek::design
