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
// Nothing here waits for the bus: list() answers from the registrations last read and starts
// reading them again, the watcher's own announcements of items coming and going start a reading
// too, and each reading is one question to the watcher plus one per item, all asynchronous with
// a time-out. A missing bus, a missing watcher or a watcher that does not answer leaves the list
// empty, never a hang; the questions never start a watcher that is not running. The answers come
// with the events of the thread that made the object (the user-interface thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/TrayIcons.h"

class QObject;
class QDBusConnection;

namespace vt::linuxos {

class SniTrayIcons : public platform::TrayIcons {
  public:
    // busAddress empty: the session bus of the desktop; otherwise that bus (tests bring their own).
    explicit SniTrayIcons(int callTimeoutMs, std::string busAddress = "");
    ~SniTrayIcons() override;
    SniTrayIcons(const SniTrayIcons&) = delete;
    SniTrayIcons& operator=(const SniTrayIcons&) = delete;

    // The watcher's registrations in its own order as last read; pid 0 where the owner could
    // not be told. Starts another reading.
    std::vector<platform::TrayIconEntry> list() override;
    bool remove(const platform::TrayIconEntry& icon) override;

    // Readings finished since the object was made, and whether one is under way.
    int readings() const { return readings_; }
    bool reading() const;

  private:
    struct Reading;
    void read();
    void askOwners(QDBusConnection& bus);
    void finish(Reading& r);

    int timeoutMs_;
    std::string busAddress_;
    std::string connectionName_;
    std::vector<platform::TrayIconEntry> known_;
    int readings_ = 0;
    bool again_ = false;  // a reading was asked for while one ran
    std::unique_ptr<Reading> current_;
    std::unique_ptr<QObject> context_;  // owns the pending questions; goes first
};

// "service/path" as a watcher lists it; a bare service name means the item's usual path.
platform::TrayIconEntry splitItem(const std::string& registration);

}  // namespace vt::linuxos
