// The exclusive mode's switch through NetworkManager, and the address window in a terminal
// emulator. Deleting sets never-default for IPv4 and IPv6 on the applied connection of the box's
// device, takes its resolvers off and reapplies it, and puts the block in place (NmBlock.h);
// restoring reapplies the device's saved settings. NetworkManager then drops or re-adds both
// default routes itself, with their own metrics, and leaves the VPN, its routes and the host route
// to its server alone. The calls are waited for in a nested event loop bounded by a time-out;
// without NetworkManager every switch fails at once.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/RouteSwitch.h"
#include "platform/linux/NmBlock.h"
#include "platform/linux/NmDbus.h"

namespace vt::linuxos {

// Why a switch did not happen, as LaunchResult::errorNumber.
enum RouteSwitchError : int {
    kRouteBadGateway = EINVAL,      // the gateway text is no dotted IPv4 address
    kRouteNoDevice = ENODEV,        // no device of NetworkManager goes through the gateway
    kRouteUnreachable = EHOSTDOWN,  // no system bus, or no NetworkManager answering on it
    kRouteRefused = EPERM,          // NetworkManager turned the request down
};

class LinuxRouteSwitch : public platform::RouteSwitch {
  public:
    // Needs a QCoreApplication; only the thread of its event loop may call the switches.
    explicit LinuxRouteSwitch(QDBusConnection bus = QDBusConnection::systemBus());

    platform::LaunchResult deleteDefaultRoute(const std::string& gateway) override;
    platform::LaunchResult addDefaultRoute(const std::string& gateway,
                                           std::int32_t interfaceIndex) override;
    platform::LaunchResult showIpConfig() override;
    platform::LaunchResult keepServersOnly(const std::string& gateway,
                                           const std::vector<std::string>& servers) override;
    std::string boxInterface(const std::string& gateway) override;
    platform::LaunchResult liftBlock() override;
    platform::LaunchResult holdBlock() override;
    platform::LaunchResult lastBlock() const override { return lastBlock_; }
    std::optional<bool> blockInPlace() override;
    platform::LaunchResult keepBlockAlways(bool on) override;
    std::optional<bool> blockAlwaysInPlace() override;
    // The block's interface, drawn when it was raised; "" before.
    std::string blockInterface() const;

    // Process ids of the address windows started so far, oldest first.
    const std::vector<int>& launched() const { return pids_; }

  private:
    struct Device {
        QString owner;  // the NetworkManager that answered: a restarted one is another
        QString path;
        QString interface;
        QString ipv6Gateway;  // of its IPv6 default route when it was found; "" when none
    };
    std::optional<Device> deviceRoutingThrough(const QString& gateway, platform::LaunchResult& why);
    // The device whose default route goes through gateway, or the one last switched for it once
    // its routes are gone.
    std::optional<Device> boxDevice(platform::Ipv4 gateway, platform::LaunchResult& why);
    // Finds the box's device for gateway and makes change there; a change made is remembered, so
    // that the device is found again once no default route points at it.
    platform::LaunchResult changeBox(
        const std::string& gateway,
        const std::function<platform::LaunchResult(platform::Ipv4, const Device&)>& change);
    platform::LaunchResult keepOffDefault(const Device& device,
                                          const std::vector<QVariantMap>& ipv4Routes = {},
                                          const std::vector<QVariantMap>& ipv6Routes = {});

    QDBusConnection bus_;
    NmBlock block_{bus_};
    NmBlock standing_{bus_, BlockNames::standingForThisUser()};
    bool alwaysWanted_ = false;
    bool vpnUp_ = false;  // the last block raised was the one of a VPN up
    // The VPN's state the standing block was last put in step with; nothing when it was not.
    std::optional<bool> standingFor_;
    // The standing block follows the VPN: down while it is up, back the moment it is not.
    void standAsVpnIs();
    // The device each gateway's routes were last taken from: once they are gone no route says
    // which one it was, and a second deletion must find it again.
    std::map<platform::Ipv4, Device> switched_;
    platform::LaunchResult lastBlock_ = platform::LaunchResult::started();
    std::vector<int> pids_;
};

// A failed call to NetworkManager as a switch's result: away, or saying no.
platform::LaunchResult nmFailure(const QDBusMessage& reply);
// The applied connection with both never-default flags set; a family the connection has no
// settings for is left out rather than made up.
nmbus::Settings withNeverDefault(nmbus::Settings applied);
// True when the connection already keeps both families off the default route.
bool keepsOffDefault(const nmbus::Settings& applied);
// True when one of NetworkManager's routes (RouteData rows) is a default route via gateway.
bool hasDefaultRouteVia(const std::vector<QVariantMap>& routes, const QString& gateway);
// The next hop of the IPv6 default route among NetworkManager's routes; "" when there is none.
QString ipv6DefaultNextHop(const std::vector<QVariantMap>& routes);
// Host routes (route-data rows) to each server of that family through nextHop; texts that are
// no address of the family are left out.
std::vector<QVariantMap> hostRoutes(const std::vector<std::string>& servers, bool ipv6,
                                    const QString& nextHop);
// The settings with the routes added to the family's route-data where they are missing. The
// older "routes" key goes, since NetworkManager ignores route-data when it is given.
nmbus::Settings withRoutes(nmbus::Settings applied, const char* family,
                           const std::vector<QVariantMap>& routes);
// True when the family's route-data holds every one of routes.
bool hasRoutes(const nmbus::Settings& applied, const char* family,
               const std::vector<QVariantMap>& routes);
// The terminal emulator running the address listing, then waiting for Enter.
std::vector<std::string> ipConfigTerminalArgs(const std::string& terminal);
// The first of names that is an executable file in a folder of searchPath (":"-separated);
// "" when there is none. Only absolute folders count.
std::string findOnPath(const std::vector<std::string>& names, const std::string& searchPath);

}  // namespace vt::linuxos
