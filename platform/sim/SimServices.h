// The simulated computer's services, and the one function that makes a platform of them.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimDesktopUser.h"
#include "platform/sim/SimHttp.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimRemoteAccess.h"
#include "platform/sim/SimRouteSwitch.h"
#include "platform/sim/SimTrayIcons.h"

namespace vt::sim {

class SimLoop;

struct SimServices {
    SimServices(SimLoop& loop, std::string home);
    SimServices(const SimServices&) = delete;
    SimServices& operator=(const SimServices&) = delete;

    SimRemoteAccess ras;
    SimIcmp icmp;
    SimAddressTables tables;
    SimRouteSwitch routes;
    SimProcesses processes;
    SimTrayIcons trayIcons;
    SimHttp http;
    SimDesktopUser desktopUser;
};

// The platform of a host that runs the program on the simulated services; dial is what the
// program dials through (a scripted VPN in front of the remote access, or the remote access).
platform::Platform simPlatform(platform::Loop& loop, platform::Desktop& desktop,
                               platform::Tray& tray, platform::System& system,
                               platform::InstanceLock& instance, SimServices& services,
                               platform::RemoteAccess& dial);

}  // namespace vt::sim
