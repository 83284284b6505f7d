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
    // For a program that shows only its interpreter or its image's runtime in exeName: the file
    // name of the script the interpreter runs ("deluge-client.py"), or of the AppImage the process
    // runs from ("Deluge-2.1.AppImage"); empty for any other process.
    std::string scriptName;
    bool operator==(const ProcessEntry&) const = default;
};

class Processes {
  public:
    virtual ~Processes() = default;
    // The desktop user's processes, in the system's own order; empty when none can be listed.
    // Another user's programs are never the program's to end, so they are never listed.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // Ends a process of the latest snapshot at once, without letting it clean up: the very process
    // that was listed, never another that has been given its pid since. false when it was not
    // listed, is gone or refused.
    virtual bool terminate(std::uint32_t pid) = 0;
    // The latest snapshot's processes need not be reachable any more.
    virtual void releaseSnapshot() {}
    // Starts a program file (a document goes to the desktop's opener instead) as the desktop user,
    // in workingFolder, without waiting for it. false when nothing could be started.
    virtual bool startProgram(const std::string& path, const std::string& workingFolder) = 0;
    // Opens a document or a web address with the desktop's opener, as the desktop user.
    virtual bool openDocument(const std::string& target) = 0;
};

}  // namespace vt::platform
