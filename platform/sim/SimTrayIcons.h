// The notification area of the simulated computer, holding the other programs' icons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/TrayIcons.h"

namespace vt::sim {

class SimProcesses;

class SimTrayIcons : public platform::TrayIcons {
  public:
    // With processes, an icon goes when its process ends, as a notification area drops the
    // icons of a program whose connection closed; removals are written to its journal.
    explicit SimTrayIcons(SimProcesses* processes = nullptr);
    ~SimTrayIcons() override;
    SimTrayIcons(const SimTrayIcons&) = delete;
    SimTrayIcons& operator=(const SimTrayIcons&) = delete;

    std::vector<platform::TrayIconEntry> list() override;
    bool remove(const platform::TrayIconEntry& icon) override;

    // Control face.
    // The process shows one more icon, after the ones already shown; returns it.
    platform::TrayIconEntry icon(std::uint32_t pid, const std::string& id = "");
    const std::vector<platform::TrayIconEntry>& shown() const { return icons_; }
    // No notification area runs: nothing is listed.
    bool absent = false;

    std::vector<platform::TrayIconEntry> removed;
    int listings = 0;

  private:
    SimProcesses* processes_;
    std::function<void(std::uint32_t)> previousOnExit_;
    std::vector<platform::TrayIconEntry> icons_;
    int next_ = 1;
};

}  // namespace vt::sim
