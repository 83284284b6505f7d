// Processes on Linux: /proc for the list, SIGKILL through a pidfd to end one, and fork/exec, never
// a shell, to start programs and documents for the desktop user.
//
// Only the desktop user's processes are listed and ended: as root, a drop must not kill another
// user's program that happens to bear the same name. Each listed process is held by a pidfd
// opened while it was listed, so that a pid the kernel hands to a new process in the meantime
// never reaches that new process.
//
// The program may run as root (under sudo or pkexec); what it starts for the user then runs as the
// user who asked for it, never as root. When no such user can be told, nothing is started.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Processes.h"

namespace vt::linuxos {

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

// Whose processes are listed: the program's own user; as root, the desktop user startIdentity
// tells, else root itself (a root desktop session has no other user).
unsigned processOwner(unsigned euid, const char* sudoUid, const char* sudoGid,
                      const char* pkexecUid);

// Whether a /proc/PID/stat text is a kernel thread's: its flags say so, which no process can set
// or fake with a name of its own.
bool isKernelThreadStat(const std::string& stat);

// What the name rules look at in one process.
struct ProcessFacts {
    std::string exePath;            // the executable link, "(deleted)" dropped; "" when unreadable
    std::vector<std::string> args;  // its command line, argv[0] first
    std::string appImage;           // APPIMAGE of its environment: the image it was started from
    std::string appDir;             // APPDIR of its environment: where that image is mounted
};

// The script name of a process (ProcessEntry::scriptName). A process runs from an AppImage when
// its executable or its script lies under the image's mount point: the image's file name. Else,
// for an interpreter (python*, pypy*, perl*, ruby*, php*, lua*, luajit, node, nodejs, tclsh*,
// wish*, sh, bash, dash, zsh, ksh*, mksh, fish, csh, tcsh; digits and dots after the name allowed),
// the file name of the first argument that names a regular file (isFile, given the argument as
// written); for java, the file after -jar. "" for anything else.
std::string scriptNameOf(const ProcessFacts& facts,
                         const std::function<bool(const std::string&)>& isFile);

class LinuxProcesses : public platform::Processes {
  public:
    // opener: the desktop's opener, looked up on PATH when it holds no "/".
    explicit LinuxProcesses(std::string opener = "xdg-open");
    ~LinuxProcesses() override;
    LinuxProcesses(const LinuxProcesses&) = delete;
    LinuxProcesses& operator=(const LinuxProcesses&) = delete;

    // A process is the user's when its real uid is the user's: the kernel lets that user signal it.
    std::vector<platform::ProcessEntry> snapshot() override;
    // SIGKILL: the program must not get the chance to keep its connections open a moment longer.
    bool terminate(std::uint32_t pid) override;
    void releaseSnapshot() override;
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
    std::unordered_map<std::uint32_t, int> listed_;  // pid -> pidfd, of the latest snapshot
};

}  // namespace vt::linuxos
