// The main window's own handlers: the notification-area callback, hide-on-minimise, showing the
// window from the tray, and the cursor over the application slots.
#pragma once

#include "supervisor/Program.h"

namespace vt::ui {

void wireFrmMainUi(supervisor::Program& prog);
void Form_MouseMove(supervisor::Program& prog, const forms::MouseArgs& args);
void Form_Resize(supervisor::Program& prog);
void mnuPopupShowMe_Click(supervisor::Program& prog);

}  // namespace vt::ui
