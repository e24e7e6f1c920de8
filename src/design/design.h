#pragma once
// The analysed design of one step: the opened design, the built board and what the views and panels
// derive from it.

#include "board/board.h"

namespace tarvek::design {

struct Design {
    board::Board board;
};

} // namespace tarvek::design
