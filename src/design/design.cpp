#include "design/design.h"

namespace tarvek::design {} // namespace tarvek::design
