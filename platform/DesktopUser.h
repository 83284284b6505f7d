// The person at the desktop, as opposed to whoever the program runs as: the program may run as
// root under sudo or pkexec, and what it leaves in that person's session must be theirs.
#pragma once

#include <string>

namespace vt::platform {

class DesktopUser {
  public:
    virtual ~DesktopUser() = default;
    // The folder whose entries the desktop user's session starts at log-on; "" when no desktop
    // user can be told.
    virtual std::string autostartFolder() = 0;
    // The entry file operations run with the desktop user's rights, so that what they create is
    // that user's and no link planted in their folders reaches anything else.
    virtual bool entryExists(const std::string& path) = 0;
    // Creates the missing folders, then replaces the file whole (never half written).
    virtual bool writeEntry(const std::string& path, const std::string& contents) = 0;
    virtual bool removeEntry(const std::string& path) = 0;
};

}  // namespace vt::platform
