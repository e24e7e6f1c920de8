#pragma once
// The progress types live in base/progress.h (Progress, ProgressStage, the sinks); the engine's names
// for them.

#include "base/progress.h"

namespace tarvek::engine {

using tarvek::FractionSink;
using tarvek::Progress;
using tarvek::ProgressSink;
using tarvek::ProgressStage;

} // namespace tarvek::engine
