// The desktop user of the simulated computer: a home folder of the test's own, whose autostart
// entries are real files the test can read.
#pragma once

#include <map>
#include <string>

#include "platform/DesktopUser.h"

namespace vt::sim {

class SimDesktopUser : public platform::DesktopUser {
  public:
    // home: a folder of the test; the autostart folder lies under it and is made when written.
    explicit SimDesktopUser(std::string home);

    std::string autostartFolder() override;
    bool entryExists(const std::string& path) override;
    bool writeEntry(const std::string& path, const std::string& contents) override;
    bool removeEntry(const std::string& path) override;

    // Control face.
    void noDesktopUser() { known_ = false; }
    // The folder refuses every write and removal, as a read-only home would.
    void refuseChanges(bool refuse) { refuse_ = refuse; }
    // The entries in the autostart folder, file name to contents.
    std::map<std::string, std::string> entries() const;
    int writes = 0;
    int removals = 0;

  private:
    std::string folder_;
    bool known_ = true;
    bool refuse_ = false;
};

}  // namespace vt::sim
