// The main window's own handlers, and the one place that wires every event of the window to its
// procedure: the notification-area callback, hide-on-minimise, showing the window again, the
// cursor over the application slots. The subsystems get what they need of the window from here.
#pragma once

#include "dialer/modRasFunction.h"
#include "guard/KillProcess.h"
#include "supervisor/Program.h"

namespace vt::supervisor {

void wireFrmMain(Program& prog);
void Form_MouseMove(Program& prog, const forms::MouseArgs& args);
void Form_Resize(Program& prog);
void mnuPopupShowMe_Click(Program& prog);

// The main window back on screen at its normal size; withFocus also gives it the keyboard.
void showMain(Program& prog, bool withFocus = true);
// The main window brought back to the user when a second instance asks.
void bringForward(Program& prog);
// The window goes to the tray: minimised, and hidden by the resize that follows (made here when
// the window is minimised already, since it then hears no resize).
void minimiseToTray(Program& prog);

// The main window as the dialer sees it: failures reported as its own, and the buttons that
// could tear the program down locked while a dial runs.
dialer::DialWindow dialWindow(Program& prog);
// The managed-program slots and the line that shows the operation under way.
guard::ManagedApps managedApps(Program& prog);

}  // namespace vt::supervisor
