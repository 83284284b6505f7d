// Other programs' notification-area icons on a Linux desktop: the StatusNotifierItem
// registrations that the desktop's watcher (org.kde.StatusNotifierWatcher on the session bus)
// holds, each with the process that owns the item's bus connection.
//
// What "removal sent" means here. No program can unregister another program's item: the watcher
// offers no such call and keeps an item exactly as long as the bus name it was registered under
// has an owner. A process ended by SIGKILL loses its bus connection at once, the bus releases its
// names and the watcher drops the item by itself, so no icon is left behind the way one is on a
// Windows taskbar. remove() therefore sends nothing and answers true: the item was found and goes
// with the termination that follows. Icons drawn through the older XEmbed tray are not seen.
//
// Every question is a blocking call with a time-out, so a missing bus, a missing watcher or a
// watcher that does not answer gives an empty list within the time-out, never a hang; the calls
// never start a watcher that is not running.
#pragma once

#include <string>
#include <vector>

#include "platform/TrayIcons.h"

namespace vt::linuxp {

class SniTrayIcons : public platform::TrayIcons {
  public:
    // busAddress empty: the session bus of the desktop; otherwise that bus (tests bring their own).
    explicit SniTrayIcons(int callTimeoutMs, std::string busAddress = "");
    ~SniTrayIcons() override;
    SniTrayIcons(const SniTrayIcons&) = delete;
    SniTrayIcons& operator=(const SniTrayIcons&) = delete;

    // The watcher's registrations in its own order; pid 0 where the owner could not be told.
    std::vector<platform::TrayIconEntry> list() override;
    bool remove(const platform::TrayIconEntry& icon) override;

  private:
    int timeoutMs_;
    std::string busAddress_;
    std::string connectionName_;
};

// "service/path" as a watcher lists it; a bare service name means the item's usual path.
platform::TrayIconEntry splitItem(const std::string& registration);

}  // namespace vt::linuxp
