// tarvek-inspect route PATH --from DESIGNATOR-PIN --to DESIGNATOR-PIN

#include "inspect.h"

namespace tarvek::inspect {

int route_command(int, char**) {
    return fail("route: not available in this build");
}

} // namespace tarvek::inspect
