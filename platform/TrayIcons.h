// The other programs' icons in the notification area, so that the icon of a program about to be
// ended from outside can be taken away first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

struct TrayIconEntry {
    std::string owner;      // what the icon was registered by (a window, a bus name)
    std::string id;         // which of the owner's icons it is
    std::uint32_t pid = 0;  // the process behind the owner; 0 when it cannot be told
    bool operator==(const TrayIconEntry&) const = default;
};

class TrayIcons {
  public:
    virtual ~TrayIcons() = default;
    // The icons in the notification area's own order; empty when there is no notification area.
    // Called on the user-interface thread while a stop runs: a backend that has to ask another
    // process answers from what it last learnt rather than wait.
    virtual std::vector<TrayIconEntry> list() = 0;
    // Sends the icon's removal in its owner's name. true when the removal was sent (each backend
    // says what that means for it).
    virtual bool remove(const TrayIconEntry& icon) = 0;
};

}  // namespace vt::platform
