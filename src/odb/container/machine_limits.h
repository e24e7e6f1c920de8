#pragma once
// The archive limits lowered to what this machine can hold.

#include "odb/container/container.h"

namespace tarvek::odb {

// ContainerLimits with the unpacked size of a whole design at most a quarter of the memory this process
// may use (usable_memory), never above the fixed 16 GiB, and no entry larger than that. The open jobs and
// the project reader and writer use these: a file of a few megabytes that unpacks to more than the
// machine holds is refused before it takes the machine down.
ContainerLimits machine_container_limits();

} // namespace tarvek::odb
