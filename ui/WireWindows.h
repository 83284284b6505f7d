// The program's other windows put at the supervision's disposal: the configuration dialog, the
// status tile and the about box. Every host calls this once, after building the program.
#pragma once

#include "supervisor/Program.h"

namespace vt::ui {

void wireWindows(supervisor::Program& prog);

}  // namespace vt::ui
