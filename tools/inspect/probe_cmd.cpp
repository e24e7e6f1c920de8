// tarvek-inspect probe PATH --at X,Y [--layer NAME]

#include "inspect.h"

namespace tarvek::inspect {

int probe_command(int, char**) {
    return fail("probe: not available in this build");
}

} // namespace tarvek::inspect
