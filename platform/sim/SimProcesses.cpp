/*
 * Keeps the simulated computer's process list and carries out the program's listing, ending and
 * starting on it. A snapshot notes the serial of each process it lists, and terminate() ends a pid
 * only while that note still matches, so a snapshot must come first. Processes leave the list
 * through end(), which tells onExit. The public vectors and the journal collect what happened for
 * the test to read.
 */
#include "platform/sim/SimProcesses.h"

#include <algorithm>
#include <tuple>

namespace vt::sim {

namespace {
// Accepts both kinds of separator: "/opt/x/qbittorrent" gives "qbittorrent", and a path without a
// separator comes back whole.
std::string fileNameOf(const std::string& path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
}  // namespace

// These are pushed directly instead of through add(), so they keep fixed pids below 1000, where
// add() starts counting, and serial 0, which add() never gives.
SimProcesses::SimProcesses() {
    // A desktop session is never empty: the program always meets processes that are not its own.
    // Some run as root, the session's own as the desktop user.
    for (auto [pid, name, foreign] :
         {std::tuple<std::uint32_t, const char*, bool>{1, "systemd", true},
          {2, "kthreadd", true},
          {400, "dbus-daemon", false},
          {500, "Xorg", true}}) {
        Proc p;
        p.pid = pid;
        p.name = name;
        p.foreign = foreign;
        procs_.push_back(p);
    }
}

std::vector<platform::ProcessEntry> SimProcesses::snapshot() {
    ++snapshots;
    std::vector<platform::ProcessEntry> out;
    // Cleared before the failure check, so after a failed listing terminate() refuses every pid
    // instead of relying on an older list.
    listed_.clear();
    if (failSnapshot) return out;
    for (auto& p : procs_) {
        if (p.foreign) continue;
        out.push_back({p.pid, p.name, p.script});
        listed_[p.pid] = p.serial;
    }
    // The pids are gathered first because end() erases from procs_, which would break a loop still
    // walking it. The caller's list already holds these processes, so a later terminate() meets a
    // pid that is gone.
    std::vector<std::uint32_t> vanishing;
    for (auto& p : procs_)
        if (p.vanishAfterSnapshot) vanishing.push_back(p.pid);
    for (auto pid : vanishing) end(pid);
    return out;
}

void SimProcesses::end(std::uint32_t pid) {
    std::erase_if(procs_, [&](const Proc& p) { return p.pid == pid; });
    // Called after the erase, so a callback that asks running() for this pid already gets false.
    if (onExit) onExit(pid);
}

bool SimProcesses::terminate(std::uint32_t pid) {
    auto it =
        std::find_if(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.pid == pid; });
    auto held = listed_.find(pid);
    // The serial test catches a reused pid: 1000 is listed with serial 1, reusePid() gives it to a
    // process with serial 2, and terminate(1000) fails as 1 is not 2. Foreign processes fail here
    // too, since snapshot() never puts them in listed_.
    if (it == procs_.end() || it->unkillable || held == listed_.end() ||
        held->second != it->serial) {
        journal.push_back("terminate-failed " + std::to_string(pid));
        return false;
    }
    // onExit runs inside this call, so whatever it writes to the journal stands before the
    // "terminate" line.
    end(pid);
    terminated.push_back(pid);
    journal.push_back("terminate " + std::to_string(pid));
    return true;
}

bool SimProcesses::startProgram(const std::string& path, const std::string& workingFolder) {
    if (unstartable_.count(path)) {
        journal.push_back("start-failed " + path);
        return false;
    }
    // Starting never asks whether the program already runs: a second instance is a second process.
    std::uint32_t pid = process(fileNameOf(path));
    started.push_back({path, workingFolder, pid});
    journal.push_back("start " + path);
    return true;
}

bool SimProcesses::openDocument(const std::string& target) {
    opened.push_back(target);
    journal.push_back("open " + target);
    return true;
}

std::uint32_t SimProcesses::add(Proc p) {
    // Overwrites any pid the caller set. Numbers only count up, so a pid comes back only through
    // reusePid().
    p.pid = nextPid_++;
    p.serial = nextSerial_++;
    procs_.push_back(std::move(p));
    return procs_.back().pid;
}

std::uint32_t SimProcesses::process(const std::string& exeName) {
    Proc p;
    p.name = exeName;
    return add(std::move(p));
}

std::uint32_t SimProcesses::scriptProcess(const std::string& interpreter,
                                          const std::string& scriptName) {
    Proc p;
    p.name = interpreter;
    p.script = scriptName;
    return add(std::move(p));
}

std::uint32_t SimProcesses::foreignProcess(const std::string& exeName) {
    Proc p;
    p.name = exeName;
    p.foreign = true;
    return add(std::move(p));
}

void SimProcesses::reusePid(std::uint32_t pid, const std::string& exeName) {
    // The old process goes first so that onExit hears of it. The new one starts with default
    // flags, even if the old one could not be killed.
    end(pid);
    Proc p;
    p.pid = pid;
    p.name = exeName;
    p.serial = nextSerial_++;
    procs_.push_back(std::move(p));
}

void SimProcesses::cannotBeKilled(std::uint32_t pid) {
    for (auto& p : procs_)
        if (p.pid == pid) p.unkillable = true;
}

void SimProcesses::goneBeforeKill(std::uint32_t pid) {
    for (auto& p : procs_)
        if (p.pid == pid) p.vanishAfterSnapshot = true;
}

bool SimProcesses::running(std::uint32_t pid) const {
    return std::any_of(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.pid == pid; });
}

// Counts foreign instances too, unlike snapshot().
std::vector<std::uint32_t> SimProcesses::pids(const std::string& exeName) const {
    std::vector<std::uint32_t> out;
    for (auto& p : procs_)
        if (p.name == exeName) out.push_back(p.pid);
    return out;
}

}  // namespace vt::sim
