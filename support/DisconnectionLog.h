// The disconnection log: one line per drop and per reconnection, when the user keeps a log.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::support {

void LogDeconnexion(Core& core, bool bDrop);
// True when the file can be opened for reading.
bool FichierExiste(const std::string& path);
// The tray menu's "Consulter le log".
void mnuPopupLog_Click(Core& core);

}  // namespace vt::support
