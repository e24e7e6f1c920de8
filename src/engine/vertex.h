#pragma once
// The point every prepared drawing is made of: millimetres relative to the design's origin, as the
// GPU takes them.

namespace tarvek::engine {

// A point in millimetres relative to the origin.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vertex&) const = default;
};

} // namespace tarvek::engine
