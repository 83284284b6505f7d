// The desktop user on Linux: the program's own user, or, when the program runs as root under sudo
// or pkexec, the user who asked for it. Entry files are handled with that user's rights: as root,
// in a short-lived child that has become the user, so the files are theirs and no link they plant
// in their own folders makes root write or delete anything of anyone else's.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/DesktopUser.h"
#include "platform/linux/LinuxProcesses.h"

namespace vt::linuxos {

// The autostart folder for a user: the XDG configuration folder when it is given as an absolute
// path, else the .config folder of the home; "" when neither is usable. xdgConfigHome is nullptr
// when it must not be used (the environment is root's, not the user's).
std::string autostartFolderOf(const char* xdgConfigHome, const std::string& home);

class LinuxDesktopUser : public platform::DesktopUser {
  public:
    using IdentitySource = std::function<std::optional<StartIdentity>()>;
    // who: the desktop user; by default the one programs are started as (startIdentity).
    explicit LinuxDesktopUser(IdentitySource who = {});

    std::string autostartFolder() override;
    bool entryExists(const std::string& path) override;
    bool writeEntry(const std::string& path, const std::string& contents) override;
    bool removeEntry(const std::string& path) override;

  private:
    IdentitySource who_;
};

}  // namespace vt::linuxos
