#include "network/ExclusiveRoute.h"

#include <algorithm>
#include <utility>

#include "network/AlwaysBlock.h"
#include "network/CGetIpgateway.h"
#include "network/CGetOthersIp.h"
#include "network/CRouteAddDell.h"
#include "network/NetworkTiming.h"
#include "platform/RemoteAccess.h"
#include "platform/RouteSwitch.h"
#include "support/Ignoring.h"
#include "support/IniFiles.h"

namespace vt::network {

namespace {

// A redial that gives the box its default route back although blocking was asked for.
constexpr const char* kLogNoServerAddress =
    " reconnexion sans blocage : adresse du serveur VPN inconnue";
// What the start found of a block the previous run left, and what it did with it.
constexpr const char* kLogBlockKept = " blocage d'internet laissé par l'arrêt précédent : maintenu";
constexpr const char* kLogBlockLifted = " blocage d'internet laissé par l'arrêt précédent : levé";

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The servers' addresses of each connection (by its identity), as its last good connection
// found them: what a start into a block dials through when no name can be looked up.
constexpr const char* kSectionServers = "Serveurs des tunnels";

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list) out += (out.empty() ? "" : " ") + a;
    return out;
}

// Only addresses: the file is the user's, but what it says goes into routes and a dial.
std::vector<std::string> addressesIn(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string a = text.substr(i, end - i);
        const bool v4 = platform::parseDottedIpv4(a).has_value();
        const bool v6 = !v4 && a.find(':') != std::string::npos && a.size() <= 45 &&
                        a.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
        if ((v4 || v6) && !contains(out, a)) out.push_back(a);
        i = end + 1;
    }
    return out;
}

// The box is closed to all but the servers: the dials go through their addresses, since the
// service itself can look no name up now.
void dialThroughServers(support::Core& core) {
    try {
        core.platform.ras.dialThrough(core.state.sServeursVpnEntree, core.state.vServeursVpn);
    } catch (const std::exception&) {
    }
}

}  // namespace

bool BlockingWanted(const support::Settings& s) {
    return s.bSecuTunnel && s.bBloquerReconnexion && s.sPasserelleIP != kNoGateway;
}

std::int32_t GetIndexPasserelle(support::Core& core, const std::string& ip) {
    std::int32_t result = -1;
    try {
        CGetOthersIp locals(core.platform.tables);
        if (contains(locals.Get_Locals_IPs(), ip)) result = locals.GetIndexIP(ip);
    } catch (const std::exception&) {
    }
    try {
        CGetIpgateway gateways(core.platform.tables);
        if (result < 0 && contains(gateways.GetIpGateway(true), ip))
            result = gateways.GetIndexIP(ip);
    } catch (const std::exception&) {
    }
    return result;
}

void DelAddRoute(support::Core& core, std::int32_t mode) {
    bool& flag = core.state.bRouteSupprimee;
    core.state.bRoutesRendues = false;
    try {
        const std::string ip = core.settings.sPasserelleIP;
        CRouteAddDell route(core);
        if (mode == kRouteDelete) {
            flag = route.DelRoute(ip);
        } else if (mode == kRouteAddBack) {
            std::int32_t index = GetIndexPasserelle(core, ip);
            flag = !route.AddRoute(ip, index);
            if (!flag) core.state.sInterfaceBox.clear();
            // Names resolve again: the dials go by them.
            support::ignoring(
                [&] { core.platform.ras.dialThrough(core.state.sServeursVpnEntree, {}); });
            // Also when the box's device is away: the block must not outlive what it guarded.
            core.platform.routes.liftBlock();
        } else {
            flag = false;
        }
    } catch (const std::exception&) {
        // The switch says nothing about its failures; the flag keeps what it knew.
    }
}

void KeepServerAddresses(support::Core& core, const platform::PhoneEntry& entry) {
    auto& st = core.state;
    std::vector<std::string> found;
    try {
        found = core.platform.ras.serverAddressesOf(entry);
    } catch (const std::exception&) {
    }
    // The entry itself, also when another bears its name.
    const std::string key = entry.uuid.empty() ? entry.name : entry.uuid;
    if (found.empty() && key == st.sServeursVpnEntree) return;
    if (found.empty()) {
        found = addressesIn(support::ReadINI(core, kSectionServers, key));
    } else if (!entry.uuid.empty()) {
        const std::string text = joined(found);
        if (support::ReadINI(core, kSectionServers, key) != text)
            support::WriteINI(core, kSectionServers, key, text);
    }
    st.vServeursVpn = std::move(found);
    st.sServeursVpnEntree = key;
}

void RouteForRedial(support::Core& core) {
    auto& st = core.state;
    // Without blocking, or without a server's address a blocked box could be redialled through
    // (the log said so before the drop), the routes come back. The next turns of the
    // reconnection loop find them as this one left them: giving them back again would re-apply
    // the box's device, and run the system's dispatcher scripts, every few seconds for nothing.
    // A box activated anew meanwhile has them from its own profile.
    if (!core.settings.bBloquerReconnexion || st.vServeursVpn.empty()) {
        if (st.bRoutesRendues && !st.bRouteSupprimee) return;
        DelAddRoute(core, kRouteAddBack);
        st.bRoutesRendues = !st.bRouteSupprimee;
        return;
    }
    try {
        platform::RouteSwitch& routes = core.platform.routes;
        const std::string& gw = core.settings.sPasserelleIP;
        // The box cannot always be switched (its link away, its device being activated again);
        // the block holds on meanwhile, and a later turn switches the box once it is back. The
        // routes are never given back here: only the user or the VPN's return ends the block.
        if (routes.keepServersOnly(gw, st.vServeursVpn))
            st.sInterfaceBox = routes.boxInterface(gw);
        else
            routes.holdBlock();
        dialThroughServers(core);
        st.bRouteSupprimee = true;
        st.bRoutesRendues = false;
    } catch (const std::exception&) {
    }
}

void LogRedialWithoutBlocking(support::Core& core) {
    if (core.settings.bBloquerReconnexion && core.settings.bLog && core.state.vServeursVpn.empty())
        support::WriteLog(core, support::kLogDisconnections, kLogNoServerAddress);
}

bool KeepOrLiftBlockLeftBehind(support::Core& core) {
    bool kept = false;
    try {
        platform::RouteSwitch& routes = core.platform.routes;
        if (!routes.blockInPlace().value_or(false)) return false;
        kept = BlockingWanted(core.settings);
        core.state.bBlocageLaisse = kept;
        if (!kept) routes.liftBlock();
        if (core.settings.bLog)
            support::WriteLog(core, support::kLogDisconnections,
                              kept ? kLogBlockKept : kLogBlockLifted);
    } catch (const std::exception&) {
    }
    return kept;
}

bool StartIntoBlockLeftBehind(support::Core& core, const platform::PhoneEntry& entry) {
    auto& st = core.state;
    // A block left behind, or the standing one: either way the dial goes through the block.
    const bool left = std::exchange(st.bBlocageLaisse, false);
    if ((!left && !AlwaysBlockWanted(core.settings)) || !BlockingWanted(core.settings))
        return false;
    // With the block in place a name cannot be looked up: only servers written as addresses.
    KeepServerAddresses(core, entry);
    if (st.vServeursVpn.empty()) return false;
    RouteForRedial(core);
    return true;
}

void HoldBlockAtDrop(support::Core& core) {
    if (!BlockingWanted(core.settings) || core.state.vServeursVpn.empty()) return;
    try {
        core.platform.routes.holdBlock();
    } catch (const std::exception&) {
    }
}

void LiftBlockAtQuit(support::Core& core) {
    if (BlockingWanted(core.settings)) return;
    try {
        core.platform.routes.liftBlock();
    } catch (const std::exception&) {
    }
}

void timerReDelRoute_Timer(support::Core& core, NetworkState& state) {
    if (state.bReDelRouteEnCours) return;
    state.bReDelRouteEnCours = true;
    try {
        if (++state.nTicksReDelRoute >= kReDelRouteTicks) {
            state.nTicksReDelRoute = 0;
            if (core.state.bVpnConnecte && core.settings.bSecuTunnel &&
                core.settings.sPasserelleIP != kNoGateway)
                DelAddRoute(core, kRouteDelete);
        }
    } catch (...) {
        state.bReDelRouteEnCours = false;
        throw;
    }
    state.bReDelRouteEnCours = false;
}

void mnuPopupDelRoute_Click(support::Core& core) {
    if (core.settings.sPasserelleIP != kNoGateway) DelAddRoute(core, kRouteDelete);
}

}  // namespace vt::network
