// The two switches of the default routes through the internet box (IPv4 and IPv6 together), and
// the window that shows the computer's addresses. A switch reports whether the system accepted
// it; the window is started and left running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Icmp.h"

namespace vt::platform {

struct LaunchResult {
    bool launched = false;
    int errorNumber = 0;      // why not, when it did not happen
    std::string description;  // the same, in words
    explicit operator bool() const { return launched; }
    static LaunchResult started() {
        LaunchResult r;
        r.launched = true;
        return r;
    }
};

class RouteSwitch {
  public:
    virtual ~RouteSwitch() = default;
    // Takes the default routes off the device whose default route goes through gateway. Asking
    // again once they are off changes nothing and succeeds.
    virtual LaunchResult deleteDefaultRoute(const std::string& gateway) = 0;
    // Gives the device of the interface of that index its default routes back, with the metrics
    // its own settings give them.
    virtual LaunchResult addDefaultRoute(const std::string& gateway,
                                         std::int32_t interfaceIndex) = 0;
    // Opens a window listing the computer's addresses that stays until the user presses Enter.
    virtual LaunchResult showIpConfig() = 0;
    // Takes the default routes off as deleteDefaultRoute does and routes each of servers (IPv4
    // or IPv6 addresses as text) through the box instead, so that while the VPN is away nothing
    // but its servers can be reached. Fails when no server could be given a route.
    virtual LaunchResult keepServersOnly(const std::string& gateway,
                                         const std::vector<std::string>& servers) {
        (void)gateway;
        (void)servers;
        return {false, 0, "not available"};
    }
    // Deleting the default routes and keeping only the servers also put a block in place: a
    // connection of the computer's own whose default routes win over any the box's device may
    // get back (a new activation of it, another box), and whose resolvers replace everyone
    // else's by the VPN's, or by none while the VPN is away. It stays when the program is gone.
    // This takes it away; with none in place it succeeds.
    virtual LaunchResult liftBlock() { return LaunchResult::started(); }
    // Puts the block of a VPN away in place, or keeps it there, whatever the box's device does:
    // what an outage holds on to while the box cannot be switched (its link away, its device
    // being activated again).
    virtual LaunchResult holdBlock() { return {false, 0, "not available"}; }
    // How the last switch that wanted the block left it: in place and checked, or why not.
    virtual LaunchResult lastBlock() const { return LaunchResult::started(); }
    // Whether a block is in place, as a run killed during an outage leaves it; nothing when the
    // system cannot be asked.
    virtual std::optional<bool> blockInPlace() { return false; }
    // The standing block: a block of a VPN away kept on disk, which the system brings up by
    // itself at the user's session, whether or not the program runs. With on, it is made when
    // there is none and stands whenever the VPN is not up: the switches that take the box's
    // routes off for a VPN up take it down, the block of an outage and a lift put it back. With
    // off, it is deleted, from disk too.
    virtual LaunchResult keepBlockAlways(bool on) {
        (void)on;
        return {false, 0, "not available"};
    }
    // Whether a standing block is there; nothing when the system cannot be asked.
    virtual std::optional<bool> blockAlwaysInPlace() { return false; }
    // The interface of the box's device that the last switch through gateway acted on; "" when
    // none is known.
    virtual std::string boxInterface(const std::string& gateway) {
        (void)gateway;
        return "";
    }
};

// The gateway text comes from the settings file: every implementation accepts nothing but four
// decimal numbers 0-255 joined by dots, without signs, blanks or leading zeros, and refuses any
// other text without doing anything.
inline std::optional<Ipv4> parseDottedIpv4(std::string_view text) {
    Ipv4 value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t start = i;
        unsigned part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            part = part * 10 + static_cast<unsigned>(text[i++] - '0');
        std::size_t digits = i - start;
        if (digits == 0 || part > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        value = (value << 8) | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

}  // namespace vt::platform
