#include "network/CRouteAddDell.h"

#include "network/NetworkTiming.h"
#include "platform/RouteSwitch.h"

namespace vt::network {

namespace {

constexpr int kStepLaunch = 10;

}  // namespace

bool CRouteAddDell::DelRoute(const std::string& ip) {
    platform::RouteSwitch* routes = core_.platform.routes;
    for (int i = 0; i < kRouteLaunches; ++i) {
        if (!routes || !routes->deleteDefaultRoute(ip)) return false;
        core_.platform.loop.processEvents();
    }
    return true;
}

bool CRouteAddDell::AddRoute(const std::string& ip, std::int32_t index) {
    if (index <= 0) return false;
    platform::RouteSwitch* routes = core_.platform.routes;
    for (int i = 0; i < kRouteLaunches; ++i) {
        if (!routes || !routes->addDefaultRoute(ip, index)) return false;
        core_.platform.loop.processEvents();
    }
    return true;
}

bool CRouteAddDell::ShowIPconfig() {
    platform::LaunchResult r;
    if (core_.platform.routes) {
        r = core_.platform.routes->showIpConfig();
    } else {
        r.errorNumber = 2;
        r.description = "No such file or directory";
    }
    if (r) return true;
    core_.platform.desktop.messageBox("Error " + std::to_string(r.errorNumber) + " (" + r.description +
                                   ") line " + std::to_string(kStepLaunch) +
                                   " in ShowIPconfig of CRouteAddDell",
                               platform::kCritical, support::kAppTitle);
    return false;
}

}  // namespace vt::network
