// This computer's services, and the one function that makes the program's platform of them.
#pragma once

#include "platform/Platform.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxDesktopUser.h"
#include "platform/linux/LinuxIcmp.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxRouteSwitch.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/LocalInstanceLock.h"
#include "platform/linux/NmRemoteAccess.h"
#include "platform/linux/QtHttp.h"
#include "platform/linux/SniTrayIcons.h"

namespace vt::linuxos {

struct LinuxServices {
    // A stop lists the notification area's icons on the user-interface thread: each bus call
    // waits trayIconsTimeoutMs at most.
    LinuxServices(platform::Loop& loop, int trayIconsTimeoutMs)
        : ras(loop), trayIcons(trayIconsTimeoutMs) {}
    LinuxServices(const LinuxServices&) = delete;
    LinuxServices& operator=(const LinuxServices&) = delete;

    LinuxSystem system;
    LocalInstanceLock instance;
    NmRemoteAccess ras;
    LinuxIcmp icmp;
    LinuxAddressTables tables;
    LinuxRouteSwitch routes;
    LinuxProcesses processes;
    SniTrayIcons trayIcons;
    QtHttp http;
    LinuxDesktopUser desktopUser;

    // The program's platform: these services under the host's loop, desktop and tray.
    platform::Platform platform(platform::Loop& loop, platform::Desktop& desktop,
                                platform::Tray& tray) {
        return {loop,   desktop, tray,      system,    instance, ras,        icmp,
                tables, routes,  processes, trayIcons, http,     desktopUser};
    }
};

}  // namespace vt::linuxos
