/*
 * Plays route and block commands against plain fields. Switches, showIpConfig and holdBlock go
 * through launch, which settles the block first and the default route second, records the launch
 * and calls the hook; liftBlock and keepBlockAlways change the block fields directly and leave no
 * record. The two blocks are tied by vpnUpShape_: while it is set, the standing block can be on
 * disk but not active.
 */
#include "platform/sim/SimRouteSwitch.h"

#include <algorithm>

namespace vt::sim {

namespace {

constexpr int kNoSuchFile = 2;  // what the real launch reports for a missing program
constexpr int kRefused = 1;     // EPERM
constexpr int kNoDevice = 19;   // ENODEV

}  // namespace

// When nothing can be started it returns before any other step, so lastBlock_ and the route table
// keep their earlier values.
platform::LaunchResult SimRouteSwitch::launch(RouteLaunch l) {
    if (fail_) {
        ++failed;
        return {false, kNoSuchFile, "No such file or directory"};
    }
    const bool wantsBlock = l.what == RouteLaunch::What::DeleteDefault ||
                            l.what == RouteLaunch::What::KeepServersOnly ||
                            l.what == RouteLaunch::What::HoldBlock;
    // Settled before the boxAway check, so a switch that then fails for want of a device has still
    // changed the block. A refused block shows only in lastBlock(); launch itself can still return
    // started().
    if (wantsBlock) {
        lastBlock_ = blockRefused ? platform::LaunchResult{false, kRefused, "the block was refused"}
                                  : platform::LaunchResult::started();
        if (!blockRefused) blockPresent = true;
        // A VPN up takes the standing block down; an outage's block brings it back.
        vpnUpShape_ = l.what == RouteLaunch::What::DeleteDefault;
        // With alwaysOnDisk true, a DeleteDefault gives alwaysActive false and a later HoldBlock
        // gives true again, even when the block itself was refused.
        alwaysActive = alwaysOnDisk && !vpnUpShape_;
    }
    if (boxAway && l.what != RouteLaunch::What::HoldBlock &&
        l.what != RouteLaunch::What::ShowIpConfig) {
        ++failed;
        return {false, kNoDevice, "no device routes through the gateway"};
    }
    launches.push_back(l);
    if (l.what == RouteLaunch::What::DeleteDefault || l.what == RouteLaunch::What::KeepServersOnly)
        defaultRoutePresent = false;
    if (l.what == RouteLaunch::What::AddDefault) {
        defaultRoutePresent = true;
        serversRouted.clear();  // the saved settings hold none
    }
    // The hook sees the new default route, but for KeepServersOnly it runs before the addresses
    // reach serversRouted.
    if (hook_) hook_(launches.back());
    return platform::LaunchResult::started();
}

platform::LaunchResult SimRouteSwitch::deleteDefaultRoute(const std::string& gateway) {
    // Bad gateway text counts in refused, not in failed, and never reaches launch, so neither the
    // block nor the records change.
    if (!platform::parseDottedIpv4(gateway)) {
        ++refused;
        return {false, 0, "not an IPv4 gateway address"};
    }
    return launch({RouteLaunch::What::DeleteDefault, gateway, 0});
}

platform::LaunchResult SimRouteSwitch::addDefaultRoute(const std::string& gateway,
                                                       std::int32_t interfaceIndex) {
    if (!platform::parseDottedIpv4(gateway) || interfaceIndex <= 0) {
        ++refused;
        return {false, 0, "not an IPv4 gateway address on an interface"};
    }
    return launch({RouteLaunch::What::AddDefault, gateway, interfaceIndex});
}

platform::LaunchResult SimRouteSwitch::keepServersOnly(const std::string& gateway,
                                                       const std::vector<std::string>& servers) {
    if (!platform::parseDottedIpv4(gateway) || servers.empty()) {
        ++refused;
        return {false, 0, "not an IPv4 gateway address, or no server"};
    }
    auto r = launch({RouteLaunch::What::KeepServersOnly, gateway, 0});
    // Addresses gather over calls without duplicates until an AddDefault clears them: {a, b} and
    // then {b, c} leaves a, b, c.
    if (r)
        for (const auto& s : servers)
            if (std::find(serversRouted.begin(), serversRouted.end(), s) == serversRouted.end())
                serversRouted.push_back(s);
    return r;
}

std::string SimRouteSwitch::boxInterface(const std::string& gateway) {
    return platform::parseDottedIpv4(gateway) ? boxDevice : "";
}

platform::LaunchResult SimRouteSwitch::liftBlock() {
    ++blockLifts;
    if (fail_) return {false, kNoSuchFile, "No such file or directory"};
    blockPresent = false;
    // Forgetting the VPN's block lets a standing block that was waiting on disk become active on
    // the next line.
    vpnUpShape_ = false;
    alwaysActive = alwaysOnDisk;
    return platform::LaunchResult::started();
}

platform::LaunchResult SimRouteSwitch::keepBlockAlways(bool on) {
    if (fail_) return {false, kNoSuchFile, "No such file or directory"};
    // Only turning the standing block on can be refused; turning it off still works while
    // blockRefused is set.
    if (on && blockRefused) return {false, kRefused, "the block was refused"};
    // Made beside a VPN up, it waits for the VPN to go.
    alwaysOnDisk = on;
    alwaysActive = on && !vpnUpShape_;
    return platform::LaunchResult::started();
}

std::optional<bool> SimRouteSwitch::blockAlwaysInPlace() {
    if (blockUnknown) return std::nullopt;
    return alwaysOnDisk;
}

platform::LaunchResult SimRouteSwitch::holdBlock() {
    return launch({RouteLaunch::What::HoldBlock, "", 0});
}

std::optional<bool> SimRouteSwitch::blockInPlace() {
    if (blockUnknown) return std::nullopt;
    return blockPresent;
}

platform::LaunchResult SimRouteSwitch::showIpConfig() {
    return launch({RouteLaunch::What::ShowIpConfig, "", 0});
}

}  // namespace vt::sim
