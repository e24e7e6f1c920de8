#pragma once
// The progress types live in base/progress.h; the board build's names for them.

#include "base/progress.h"

namespace tarvek::board {

using tarvek::clamp_fraction;
using tarvek::FunctionProgressSink;
using tarvek::NullProgressSink;
using tarvek::ProgressCallback;
using tarvek::ProgressSink;
using tarvek::ready_progress;
using tarvek::stage_progress;
using tarvek::sub_progress;

} // namespace tarvek::board
