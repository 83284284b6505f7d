#pragma once

#include "supervisor/Program.h"

namespace vt::supervisor {

inline constexpr int kLecture = 1;
inline constexpr int kApplicationSlots = 6;

// Loads every setting into the record and the managed-application slots. True when loaded.
bool FichierINI(Program& prog, int mode);

}  // namespace vt::supervisor
