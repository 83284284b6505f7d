/*
 * Launches the system's route and address commands through the platform layer. A route command is
 * launched kRouteLaunches times, with events processed after each launch, and the first failed
 * launch ends the series. True therefore means that the launches succeeded, not that the route has
 * changed.
 */
#include "network/CRouteAddDell.h"

#include "network/NetworkTiming.h"
#include "platform/RouteSwitch.h"

namespace vt::network {

namespace {

// Shown as the line number in ShowIPconfig's error box.
constexpr int kStepLaunch = 10;

}  // namespace

bool CRouteAddDell::DelRoute(const std::string& ip) {
    for (int i = 0; i < kRouteLaunches; ++i) {
        if (!core_.platform.routes.deleteDefaultRoute(ip)) return false;
        core_.platform.loop.processEvents();
    }
    return true;
}

bool CRouteAddDell::AddRoute(const std::string& ip, std::int32_t index) {
    if (index <= 0) return false;
    for (int i = 0; i < kRouteLaunches; ++i) {
        // A failure on the second pass returns false although the first launch has already gone
        // out.
        if (!core_.platform.routes.addDefaultRoute(ip, index)) return false;
        core_.platform.loop.processEvents();
    }
    return true;
}

bool CRouteAddDell::ShowIPconfig() {
    const platform::LaunchResult r = core_.platform.routes.showIpConfig();
    if (r) return true;
    core_.platform.desktop.messageBox("Error " + std::to_string(r.errorNumber) + " (" +
                                          r.description + ") line " + std::to_string(kStepLaunch) +
                                          " in ShowIPconfig of CRouteAddDell",
                                      platform::kCritical, support::kAppTitle);
    return false;
}

}  // namespace vt::network
