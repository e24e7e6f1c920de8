// The names of the scripted view steps (the App carries the steps out).

#include "app/commands/steps.h"

namespace tarvek::app {

const char* step_name(const Step& s) {
    static constexpr const char* kNames[] = {"fit",     "view",         "select_net", "clear",
                                             "layer",   "show_comment", "split",      "select_change",
                                             "three_d", "look",         "turn"};
    return kNames[s.index()];
}

} // namespace tarvek::app
