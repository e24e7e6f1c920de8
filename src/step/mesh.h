#pragma once
// What a STEP import gives: the triangle mesh of the whole model in millimetres and the summary of
// what was drawn and what was not.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvek::step {

struct Mesh3d {
    std::vector<std::array<float, 3>> positions;      // mm, model coordinates
    std::vector<std::array<float, 3>> normals;        // unit, one per position
    std::vector<std::array<std::uint8_t, 4>> colours; // RGBA, one per position
    std::vector<std::uint32_t> indices;               // three per triangle, counter-clockwise from outside
    std::vector<std::array<float, 3>> edge_points;    // feature-edge segments, two points each
    std::vector<std::uint8_t> closed_shell;           // per triangle: 1 when from a closed shell (checks)
    std::array<double, 3> bounds_min{0, 0, 0};        // set by finish_mesh
    std::array<double, 3> bounds_max{0, 0, 0};
    double top_z = 0;    // level of the largest upward horizontal area
    double bottom_z = 0; // level of the largest downward horizontal area
};

struct ImportSummary {
    std::vector<std::string> schema_names;
    double length_factor = 1.0; // mm per length unit of the file
    std::uint64_t unreadable = 0;
    std::uint64_t faces_total = 0;
    std::uint64_t faces_drawn = 0;
    std::map<std::string, std::uint64_t> reasons;     // faces not drawn and geometry that failed, by text
    std::map<std::string, std::uint64_t> unsupported; // entity types met but not read
    std::uint64_t solids = 0;                         // distinct shape items met
    std::uint64_t parts = 0;                          // occurrences placed
    std::uint64_t triangles = 0;
    bool stopped = false;      // the triangle limit (or the assembly's bounds) cut the model
    double angle_factor = 1.0; // radians per plane-angle unit of the file

    // "{} parts ({} solids), {} of {} faces, {} triangles" and the optional tails.
    std::string text() const;
};

// Placement key of an occurrence: item, exact translation bits, linear part x 1e9 rounded.
struct PlacementKey {
    std::uint64_t item = 0;
    std::array<std::uint64_t, 3> translation_bits{};
    std::array<std::int64_t, 9> linear{};
    friend bool operator==(const PlacementKey&, const PlacementKey&) = default;
};
struct PlacementKeyHash {
    std::size_t operator()(const PlacementKey& k) const;
};

struct MeshAccumulator {
    Mesh3d mesh;                                                   // fields 1-5 grow
    std::unordered_set<PlacementKey, PlacementKeyHash> placements; // occurrences already drawn
    std::uint64_t triangles = 0;                                   // triangles appended so far
    bool stopped = false;                                          // an occurrence hit the triangle limit
};

void finish_mesh(Mesh3d& mesh);

// Cracks, for checks of the tessellation: edges of closed-shell triangles that only one triangle uses,
// after welding positions that round to the same 0.1 µm grid point. A closed shell whose faces were all
// drawn without gaps has none.
std::uint64_t open_edge_count(const Mesh3d& mesh);
Mesh3d finish_import(MeshAccumulator& acc, ImportSummary& summary);

} // namespace tarvek::step
