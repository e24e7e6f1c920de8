#pragma once
// The worker pool lives in base/worker_pool.h; the reader's names for it.

#include "base/worker_pool.h"

namespace tarvek::odb {

using tarvek::default_worker_count;
using tarvek::WorkerPool;

} // namespace tarvek::odb
