// Start-up entries: the program made to start when the desktop user logs on, through an XDG
// autostart entry in that user's autostart folder.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::support {

// Folder numbers callers give; only the user's start-up folder has a place on this desktop.
inline constexpr int kCsidlStartup = 7;
inline constexpr const char* kEntryExtension = ".desktop";

class CShortcut {
  public:
    explicit CShortcut(Core& core) : core_(core) {}

    // An entry strLinkName + ".desktop" in the folder that starts sFilePath; an entry of that
    // name is replaced. false when it could not be written, or sFilePath lies where others may
    // change it (SharedTargetFolder).
    bool CreateShortcut(const std::string& sFilePath, const std::string& strLinkName,
                        int CSIDL_FolderDestination);
    // true when an entry was there and is gone.
    bool DeleteShortcut(const std::string& strLinkName, int CSIDL_FolderDestination);

  private:
    std::string SpecialFolderPath(int csidl);
    std::string entryPath(const std::string& strLinkName, int csidl);
    Core& core_;
};

// The program file the start-up entry starts: the running executable.
std::string ShortcutTarget(const Core& core);
// The target's folder when others may change it or a folder above it, so that an entry starting
// the target would start whatever they put in its place at the next log-on; "" when only this
// user or root may.
std::string SharedTargetFolder(const Core& core, const std::string& target);
// One argument of an Exec line, quoted as desktop entries want it so that blanks and the
// reserved characters reach the program as they are.
std::string ExecArgument(const std::string& argument);
// The whole entry; "" when the target or the name cannot be written into one (control
// characters).
std::string DesktopEntry(const std::string& name, const std::string& target);

}  // namespace vt::support
