/*
 * Keeps a list of other programs' icons and drops those of a process when it exits, by hooking
 * into the onExit of SimProcesses.
 */
#include "platform/sim/SimTrayIcons.h"

#include <algorithm>

#include "platform/sim/SimProcesses.h"

namespace vt::sim {

SimTrayIcons::SimTrayIcons(SimProcesses* processes) : processes_(processes) {
    if (!processes_) return;
    // The handler found here is kept and called after the icons are gone, so earlier listeners
    // still hear of the exit.
    previousOnExit_ = std::move(processes_->onExit);
    processes_->onExit = [this](std::uint32_t pid) {
        std::erase_if(icons_, [&](const platform::TrayIconEntry& i) { return i.pid == pid; });
        if (previousOnExit_) previousOnExit_(pid);
    };
}

// Puts the earlier handler back, so processes must still exist here, and several hooks on one
// SimProcesses must go in reverse order.
SimTrayIcons::~SimTrayIcons() {
    if (processes_) processes_->onExit = std::move(previousOnExit_);
}

std::vector<platform::TrayIconEntry> SimTrayIcons::list() {
    ++listings;
    if (absent) return {};
    return icons_;
}

bool SimTrayIcons::remove(const platform::TrayIconEntry& icon) {
    auto it = std::find(icons_.begin(), icons_.end(), icon);
    if (it == icons_.end()) return false;
    icons_.erase(it);
    removed.push_back(icon);
    if (processes_)
        processes_->journal.push_back("icon-removed " + std::to_string(icon.pid) + " " + icon.id);
    return true;
}

// The number advances for named icons too: after two icons of any kind, an unnamed one is
// "/icon3".
platform::TrayIconEntry SimTrayIcons::icon(std::uint32_t pid, const std::string& id) {
    platform::TrayIconEntry e{":1." + std::to_string(pid),
                              id.empty() ? "/icon" + std::to_string(next_) : id, pid};
    ++next_;
    icons_.push_back(e);
    return e;
}

}  // namespace vt::sim
