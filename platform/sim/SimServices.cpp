/*
 * Builds the simulated services of one computer and joins them with the caller's loop, desktop,
 * tray, system and lock into one platform.
 */
#include "platform/sim/SimServices.h"

#include <utility>

#include "platform/sim/SimLoop.h"

namespace vt::sim {

// Members are built in the order the struct declares them, whatever the order here: processes
// comes before trayIcons, whose constructor already hooks into it.
SimServices::SimServices(SimLoop& loop, std::string home)
    : ras(loop), icmp(loop), trayIcons(&processes), http(loop), desktopUser(std::move(home)) {}

// services.ras is not used here; dialling goes through dial alone.
platform::Platform simPlatform(platform::Loop& loop, platform::Desktop& desktop,
                               platform::Tray& tray, platform::System& system,
                               platform::InstanceLock& instance, SimServices& services,
                               platform::RemoteAccess& dial) {
    return platform::Platform{loop,
                              desktop,
                              tray,
                              system,
                              instance,
                              dial,
                              services.icmp,
                              services.tables,
                              services.routes,
                              services.processes,
                              services.trayIcons,
                              services.http,
                              services.desktopUser};
}

}  // namespace vt::sim
