// Every system service the core uses, handed to it by the one function of each host that wires a
// platform; a host without a service hands it one of platform/Absent.h.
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
    RemoteAccess& ras;
    Icmp& icmp;
    AddressTables& tables;
    RouteSwitch& routes;
    Processes& processes;
    TrayIcons& trayIcons;
    Http& http;
    DesktopUser& desktopUser;
};

}  // namespace vt::platform
