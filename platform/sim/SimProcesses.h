// The processes of the simulated computer: programs the test starts, and a record of everything
// the program ended, started and opened. Like the real one it lists only the desktop user's
// processes and ends only a process of the latest snapshot, the very one that was listed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace vt::sim {

class SimProcesses : public platform::Processes {
  public:
    SimProcesses();

    std::vector<platform::ProcessEntry> snapshot() override;
    bool terminate(std::uint32_t pid) override;
    void releaseSnapshot() override { listed_.clear(); }
    bool startProgram(const std::string& path, const std::string& workingFolder) override;
    bool openDocument(const std::string& target) override;

    // Control face.
    // One more running instance of the named program; returns its pid.
    std::uint32_t process(const std::string& exeName);
    // One more instance of an interpreter (or a runtime) running the named script (or image).
    std::uint32_t scriptProcess(const std::string& interpreter, const std::string& scriptName);
    // One more running instance under another user: never listed, never the program's to end.
    std::uint32_t foreignProcess(const std::string& exeName);
    // The process ends, and the kernel gives its pid to a new process of exeName.
    void reusePid(std::uint32_t pid, const std::string& exeName);
    // The process refuses to end, like another user's program would.
    void cannotBeKilled(std::uint32_t pid);
    // The process ends by itself right after the next snapshot has listed it.
    void goneBeforeKill(std::uint32_t pid);
    // The path does not start (a file that is gone, a program that refuses).
    void cannotStart(const std::string& path) { unstartable_.insert(path); }
    // The processes cannot be listed at all.
    bool failSnapshot = false;
    int snapshots = 0;  // how many times every process was looked at

    bool running(std::uint32_t pid) const;
    // Running instances of the program, name compared exactly.
    std::vector<std::uint32_t> pids(const std::string& exeName) const;

    struct Started {
        std::string path;
        std::string workingFolder;
        std::uint32_t pid;
    };
    std::vector<std::uint32_t> terminated;  // pids that terminate() ended, in order
    std::vector<Started> started;
    std::vector<std::string> opened;
    // Everything in the order it happened, shared with the simulated notification area:
    // "terminate 1001", "start /opt/x/qbittorrent", "open notes.txt", "icon-removed 1001 …".
    std::vector<std::string> journal;
    // Called when a process ends, whatever ended it.
    std::function<void(std::uint32_t pid)> onExit;

  private:
    struct Proc {
        std::uint32_t pid = 0;
        std::string name;
        bool unkillable = false;
        bool vanishAfterSnapshot = false;
        std::string script;
        bool foreign = false;
        std::uint64_t serial = 0;  // tells a process from a later one with the same pid
    };
    void end(std::uint32_t pid);
    std::uint32_t add(Proc p);
    std::vector<Proc> procs_;
    std::uint32_t nextPid_ = 1000;
    std::uint64_t nextSerial_ = 1;
    std::map<std::uint32_t, std::uint64_t> listed_;  // pid -> serial, of the latest snapshot
    std::set<std::string> unstartable_;
};

}  // namespace vt::sim
