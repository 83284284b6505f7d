// The default-route switches with iproute2 and the address window in a terminal emulator. Every
// command is started from an argument list, never through a shell, left running and reaped by a
// thread of its own, so no child is ever left a zombie and no signal handler is needed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/RouteSwitch.h"

namespace vt::linuxp {

// The metric NetworkManager gives the default route of a wired link; a restored route without
// a known metric of its own gets it, so the tunnel's default route (metric 50) still wins.
inline constexpr std::uint32_t kDefaultRouteMetric = 100;

class LinuxRouteSwitch : public platform::RouteSwitch {
  public:
    platform::LaunchResult deleteDefaultRoute(const std::string& gateway) override;
    platform::LaunchResult addDefaultRoute(const std::string& gateway,
                                           std::int32_t interfaceIndex) override;
    platform::LaunchResult showIpConfig() override;

    // Process ids of the commands started so far, oldest first.
    const std::vector<int>& launched() const { return pids_; }

  private:
    // Metric of each gateway's default route when it was last deleted.
    std::map<platform::Ipv4, std::uint32_t> metrics_;
    std::vector<int> pids_;
};

// "ip -4 route del default via GW"; nothing unless gateway is a dotted IPv4 address.
std::optional<std::vector<std::string>> deleteDefaultRouteArgs(const std::string& gateway);
// "ip -4 route add default via GW dev IFNAME metric M"; nothing unless gateway is a dotted IPv4
// address and the interface has a name.
std::optional<std::vector<std::string>> addDefaultRouteArgs(const std::string& gateway,
                                                            const std::string& interfaceName,
                                                            std::uint32_t metric);
// The terminal emulator running the address listing, then waiting for Enter.
std::vector<std::string> ipConfigTerminalArgs(const std::string& terminal);
// The first of names that is an executable file in a folder of searchPath (":"-separated);
// "" when there is none. Only absolute folders count.
std::string findOnPath(const std::vector<std::string>& names, const std::string& searchPath);
// The metric of the main table's default route through gateway, when there is one.
std::optional<std::uint32_t> defaultRouteMetric(platform::Ipv4 gateway);

}  // namespace vt::linuxp
