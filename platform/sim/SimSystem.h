// The simulated computer's process facts. Its files are real files in the test's own folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"

namespace vt::sim {

class SimLoop;

// Thrown where the real program would end its process at once; the flow test catches it.
struct ProcessExit {
    int code;
};

class SimSystem : public platform::System {
  public:
    SimSystem(SimLoop& loop, std::string executablePath)
        : loop_(loop), exe_(std::move(executablePath)) {}

    std::optional<bool> isAdministrator() override { return admin; }
    std::string executablePath() override { return exe_; }
    bool fileExists(const std::string& path) override;
    bool copyFile(const std::string& from, const std::string& to) override;
    bool folderExists(const std::string& path) override;
    bool canWriteFolder(const std::string& path) override;
    bool makeFolder(const std::string& path) override;
    std::string configHome() override { return configFolder; }
    platform::Owner ownerOf(const std::string& path) override;
    platform::Owner holdFolder(const std::string& path) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::vector<std::string> fileNames(const std::string& folder) override;
    bool replaceFile(const std::string& path, const std::string& content) override;
    std::optional<platform::FileVersion> appendFile(
        const std::string& path, const std::string& content,
        const std::optional<platform::FileVersion>& expected) override;
    std::string makePrivateFile(const std::string& folder, const std::string& name) override;
    bool removeFile(const std::string& path) override;
    std::string osName() override { return os; }
    platform::LocalDateTime localNow() override;
    std::optional<platform::FileVersion> settledVersion(const std::string& path) override;
    [[noreturn]] void exitProcess(int code) override { throw ProcessExit{code}; }

    // Control face.
    std::optional<bool> admin = true;
    std::string os = "Debian GNU/Linux 12 (bookworm)";
    // Wall clock at virtual time 0.
    platform::LocalDateTime start{2026, 12, 22, 9, 0, 0};
    int copies = 0;
    // A copy the system refuses, or one that comes out with other bytes than the original's.
    bool copyRefused = false;
    std::optional<std::string> copyComesOutAs;
    std::set<std::string> heldFolders;  // by holdFolder
    // Folders this user may not write, whatever the test process itself may do there.
    std::set<std::string> readOnlyFolders;
    // Who may change a file or folder, there or not; this user alone when it is not named here
    // and is there.
    std::map<std::string, platform::Owner> owners;
    int privateFiles = 0;           // made by makePrivateFile
    int appends = 0, replaces = 0;  // writes that were made, by appendFile and replaceFile
    std::string configFolder;
    // Files are taken as settled, their version their size and time of change; else no file has
    // a version and every read reads the file.
    bool filesSettle = false;

  private:
    SimLoop& loop_;
    std::string exe_;
};

// Instances of the program that share one simulated desktop session.
class SimSession {
  public:
    std::map<std::string, std::function<void()>> holders;
};

class SimInstanceLock : public platform::InstanceLock {
  public:
    explicit SimInstanceLock(std::shared_ptr<SimSession> session) : session_(std::move(session)) {}
    bool acquire(const std::string& title, std::function<void()> comeForward) override;

  private:
    std::shared_ptr<SimSession> session_;
};

}  // namespace vt::sim
