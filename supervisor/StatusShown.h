// What the main window's operation line and the tray's tip say of the supervision, and the look
// of the status tile.
#pragma once

#include <string>

#include "supervisor/Program.h"

namespace vt::supervisor {

std::string L(Program& prog, const char* key);
// The tray's tip: the title, the text of the moment and, while a far end is watched, which one
// and its smoothed round trip.
void showTrayTip(Program& prog);
// The operation line, and with alsoTray the text of the tray's tip too.
void setOperation(Program& prog, const std::string& text, bool alsoTray);
// The round trip in the tip, shown again once it moved enough.
void refreshTrayTip(Program& prog);
void widgetState(Program& prog, bool connected);

}  // namespace vt::supervisor
