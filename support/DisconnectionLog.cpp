/*
 * Records drops and reconnections through WriteLog and opens the resulting log from the tray menu.
 */
#include "support/DisconnectionLog.h"

#include <filesystem>
#include <fstream>

#include "support/IniFiles.h"
#include "support/Lang.h"

namespace vt::support {

void LogDeconnexion(Core& core, bool bDrop) {
    WriteLog(core, kLogDisconnections, bDrop ? " déconnexion" : " connexion");
}

bool FichierExiste(const std::string& path) {
    // u8path reads the name as UTF-8. A file that exists but cannot be opened counts as absent, so
    // the menu then shows message 0004 instead.
    std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
    return f.is_open();
}

void mnuPopupLog_Click(Core& core) {
    const std::string path = logPath(core, kLogDisconnections);
    if (!FichierExiste(path)) {
        core.platform.desktop.messageBox(GetLangString(core, "0004"), platform::kInformation,
                                         kAppTitle);
        return;
    }
    core.platform.desktop.openDocument(path);
}

}  // namespace vt::support
