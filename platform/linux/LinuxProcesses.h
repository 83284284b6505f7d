// Processes on Linux: /proc for the list, SIGKILL to end one, and fork/exec, never a shell, to
// start programs and documents for the desktop user.
//
// The program may run as root (under sudo or pkexec); what it starts for the user then runs as the
// user who asked for it, never as root. When no such user can be told, nothing is started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace vt::linuxp {

// Whom started programs run as.
struct StartIdentity {
    bool asSelf = true;  // the program is not root: the child keeps the program's own identity
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;  // supplementary groups of that user
    std::string user;
    std::string home;
};

// The identity for a program running with effective user euid, given the values of SUDO_UID,
// SUDO_GID and PKEXEC_UID (nullptr when unset). Nothing when the program is root and no other
// user can be told (no variable, a variable naming root, a value that is not a plain uid, a uid
// without an account).
std::optional<StartIdentity> startIdentity(unsigned euid, const char* sudoUid, const char* sudoGid,
                                           const char* pkexecUid);

// The name a process goes by: the file name of its executable link ("(deleted)" dropped, so a
// program whose file was replaced by an update still answers to its name), else its command name.
std::string processExeName(const std::string& exeLink, const std::string& comm);

class LinuxProcesses : public platform::Processes {
  public:
    // opener: the desktop's opener, looked up on PATH when it holds no "/".
    explicit LinuxProcesses(std::string opener = "xdg-open");

    std::vector<platform::ProcessEntry> snapshot() override;
    // SIGKILL: the program must not get the chance to keep its connections open a moment longer.
    bool terminate(std::uint32_t pid) override;
    // An executable regular file (found on PATH when the path holds no "/") is run with no
    // arguments; anything else goes to the opener. The child has its own session, stdin from
    // /dev/null and none of the program's other descriptors (a raw socket must not leak). true
    // once the child has exec'd; it is reaped when it ends, never awaited.
    bool startProgram(const std::string& path, const std::string& workingFolder) override;
    bool openDocument(const std::string& target) override;

  private:
    bool spawn(const std::string& file, const std::vector<std::string>& argv,
               const std::string& workingFolder);
    std::string opener_;
};

}  // namespace vt::linuxp
