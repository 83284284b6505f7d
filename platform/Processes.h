// The running processes of the computer: who runs, ending one, and starting a program or a
// document for the person at the desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    // The file name of the program the process runs ("qbittorrent"), without its folder.
    std::string exeName;
    bool operator==(const ProcessEntry&) const = default;
};

class Processes {
  public:
    virtual ~Processes() = default;
    // Every process the program may see, in the system's own order; empty when none can be listed.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // Ends the process at once, without letting it clean up. false when it is gone or refused.
    virtual bool terminate(std::uint32_t pid) = 0;
    // Starts a program file (a document goes to the desktop's opener instead) as the desktop user,
    // in workingFolder, without waiting for it. false when nothing could be started.
    virtual bool startProgram(const std::string& path, const std::string& workingFolder) = 0;
    // Opens a document or a web address with the desktop's opener, as the desktop user.
    virtual bool openDocument(const std::string& target) = 0;
};

}  // namespace vt::platform
