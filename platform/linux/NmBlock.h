// The block of exclusive mode: a connection of the user's own, kept in NetworkManager's memory
// only, that makes a bridge with no ports and gives it default routes of both families with
// metrics between the VPN's and the box's. While it is active every packet that the VPN does not
// take ends in that bridge and goes nowhere, whatever the box's device does meanwhile: a new
// activation after its link came back, another box connection, a NetworkManager restarted; and
// it stays so when the program is gone. Its resolvers have a negative priority, which makes
// NetworkManager drop every other connection's: the VPN's are copied into it while the VPN is up,
// and "nothing" (0.0.0.0) stands there while it is away.
//
// The routes go through the bridge, not as blackhole routes: a blackhole route belongs to no
// device, and one that a NetworkManager restarted since could no longer take away stayed after
// the connection was deleted. A device's routes go with the device.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "platform/RouteSwitch.h"
#include "platform/linux/NmDbus.h"

namespace vt::linuxos {

// Metrics of the block's default routes: above the VPN's (50), below a wired box's (100).
inline constexpr unsigned kBlockMetric4 = 98;
inline constexpr unsigned kBlockMetric6 = 95;
// Below every priority NetworkManager gives by itself, so only the block's resolvers count.
inline constexpr int kBlockDnsPriority = -1400;

// What tells the block of this user apart from anything else in NetworkManager.
struct BlockNames {
    QString id;         // the connection's name, as nmcli and the desktop's applets list it
    QString interface;  // of the bridge, one per user of the computer
    QString user;       // the owner; "" for a block without owner (the program run as root)
    static BlockNames forThisUser();
};

// The resolvers the block gives out: the VPN's, or none at all.
struct BlockResolvers {
    std::vector<QString> ipv4;
    std::vector<QByteArray> ipv6;  // 16 bytes each
    bool operator==(const BlockResolvers&) const = default;
};

// The block's full settings, with a fresh identifier.
nmbus::Settings blockSettings(const BlockNames& names, const BlockResolvers& resolvers);
// True when settings are the block of names (whatever its resolvers).
bool isBlock(const nmbus::Settings& settings, const BlockNames& names);
// The resolvers that settings give out; "nothing" counts as none.
BlockResolvers blockResolversOf(const nmbus::Settings& settings);

class NmBlock {
  public:
    explicit NmBlock(QDBusConnection& bus, BlockNames names = BlockNames::forThisUser());
    // Makes the block and activates it, or brings the one in place to these resolvers.
    platform::LaunchResult raise(const BlockResolvers& resolvers);
    // Deletes every block of these names; NetworkManager then removes the bridge, and its routes
    // with it. Succeeds when there is none.
    platform::LaunchResult lift();
    // Whether NetworkManager holds a block of these names; nothing when it cannot be asked.
    std::optional<bool> present();
    // The resolvers of the VPN connections that are up.
    BlockResolvers vpnResolvers();

  private:
    struct Found {
        QString owner;
        std::vector<QString> paths;
        std::optional<nmbus::Settings> settings;  // of the first
        platform::LaunchResult why;               // when NetworkManager could not be asked
    };
    Found find();
    // Whether the active connection's default routes of both families are set up.
    bool routesInPlace(const QString& owner, const QString& active);
    QDBusConnection& bus_;
    BlockNames names_;
};

}  // namespace vt::linuxos
