// tarvek-inspect compare PATH_A PATH_B

#include "inspect.h"

namespace tarvek::inspect {

int compare_command(int, char**) {
    return fail("compare: not available in this build");
}

} // namespace tarvek::inspect
