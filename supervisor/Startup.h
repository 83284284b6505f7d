// From the process entry to the main window on screen: rights and name checks, one instance,
// the settings, the first-launch hint, and the main window's first activation.
#pragma once

#include "supervisor/Program.h"

namespace vt::supervisor {

inline constexpr int kExitRefused = 1;         // no administrator rights
inline constexpr int kExitWrongName = 2;       // started under another file name
inline constexpr int kExitSecondInstance = 0;  // the first instance came forward instead
// The main window is designed wider than it shows: what lies right of this stays out of view.
inline constexpr int kMainWindowWidth = 5760;

void Main(Program& prog);
void Form_Initialize(Program& prog);
void Form_Load(Program& prog);
void Form_Activate(Program& prog);
void InitialisationVar(Program& prog);
bool IsAlreadyRunning(Program& prog);
std::string mainCaption(const Program& prog);

}  // namespace vt::supervisor
