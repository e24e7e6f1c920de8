#pragma once
// Negative layers written positive. Some exports mark a plane layer NEGATIVE yet write its copper as
// it is: one large positive surface with holes around the other nets' drills, thermal pads inside
// it and no negative feature. Drawn by the rule for negative layers such a layer becomes its own
// inverse, so the build recognises it from the evidence and reads it as positive copper.
//
//   recognise_positive_drawn_planes (after a step's layers are converted, before its repeats)
//     -> per plane layer: positive_drawn_evidence
//          no feature of negative polarity (every shape but the PlaneFill clears)
//          the largest surface covers at least half the profile's area
//          its net (EDA links): >= 90 % of that net's drills through the layer in its copper,
//          >= 90 % of the other nets' drills in its holes
//     -> read_layer_as_positive + a Warning naming the layer and the figures

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "odb/diagnostic.h"
#include "odb/read/eda.h"
#include "odb/read/matrix.h"

namespace tarvek::board {

// What speaks for reading a negative layer as positive copper.
struct PositiveDrawnEvidence {
    double covered = 0.0;         // the largest surface's area over the profile's area
    std::string net;              // the net of that surface
    std::uint64_t net_drills = 0; // drills of that net through the layer
    std::uint64_t net_drills_in_copper = 0;
    std::uint64_t other_drills = 0; // drills of the other nets through the layer
    std::uint64_t other_drills_in_holes = 0;
};

// The evidence for plane layer `layer` of `board` (converted, PlaneFill first, no repeats placed
// yet), or none when the layer is no plane or one of the tests fails.
std::optional<PositiveDrawnEvidence> positive_drawn_evidence(const Board& board, std::size_t layer,
                                                             const odb::Matrix& matrix,
                                                             const odb::EdaData& eda);

// Reads a plane layer as written: the PlaneFill goes and every shape keeps its feature's polarity.
void read_layer_as_positive(BoardLayer& layer);

// Recognises the positive-drawn plane layers of a step's board and reads them as positive copper,
// each with the Warning `board.positive_plane` filed under its features file.
void recognise_positive_drawn_planes(Board& board, const odb::Matrix& matrix, const odb::EdaData& eda,
                                     odb::Diagnostics& diagnostics);

} // namespace tarvek::board
