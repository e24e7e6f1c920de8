// Stand-ins for what the comments panel brings: until then every comment is shown.
#include "app/app.h"

namespace tarvek::app {

bool App::comment_shown(const review::Comment&) const {
    return true;
}

} // namespace tarvek::app
