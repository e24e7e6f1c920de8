#pragma once
// The JSON form of a review, as the "review" value of a project's manifest: keys in declaration
// order, absent optional values (and an empty generator, empty paths) left out with their keys.
// The reader takes keys in any order, skips unknown ones, rejects repeated ones and fills defaults.

#include <nlohmann/json.hpp>

#include "review/json_reader.h"
#include "review/review.h"

namespace tarvek::review {

nlohmann::ordered_json serialize_review(const Review& review);

// Reads one review from the reader's current value.
JsonResult<Review> deserialize_review(JsonReader& r);

// A whole text holding one review and nothing else (tools and tests).
JsonResult<Review> review_from_json_text(std::string_view text);
// The review in the pretty form of the manifest (two spaces per level).
std::string review_to_json_text(const Review& review);

// Serialises a JSON value in the pretty form of project files; invalid UTF-8 is replaced.
std::string pretty_json(const nlohmann::ordered_json& value);

} // namespace tarvek::review
