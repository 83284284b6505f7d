// Every system service the core uses, handed to it by the one place that wires a platform.
#pragma once

#include "platform/Desktop.h"
#include "platform/Loop.h"
#include "platform/System.h"
#include "platform/Tray.h"

namespace vt::platform {

class RemoteAccess;
class Icmp;
class AddressTables;
class RouteSwitch;
class Processes;
class TrayIcons;
class Http;
class DesktopUser;

struct Platform {
    Loop& loop;
    Desktop& desktop;
    Tray& tray;
    System& system;
    InstanceLock& instance;
    // Services of the subsystems; every host that runs the supervision sets them all.
    RemoteAccess* ras = nullptr;
    Icmp* icmp = nullptr;
    AddressTables* tables = nullptr;
    RouteSwitch* routes = nullptr;
    Processes* processes = nullptr;
    TrayIcons* trayIcons = nullptr;
    Http* http = nullptr;
    DesktopUser* desktopUser = nullptr;
};

}  // namespace vt::platform
