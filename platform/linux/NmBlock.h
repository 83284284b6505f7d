// The block of exclusive mode: a connection of the user's own, kept in NetworkManager's memory
// only, that makes a bridge with no ports and gives it default routes of both families with
// metrics between the VPN's and the box's. While it is active every packet that the VPN does not
// take ends in that bridge and goes nowhere, whatever the box's device does meanwhile: a new
// activation after its link came back, another box connection, a NetworkManager restarted; and
// it stays so when the program is gone. Its resolvers have a negative priority, which makes
// NetworkManager drop every other connection's: the VPN's are copied into it while the VPN is up
// (none at all where systemd-resolved takes the names: see BlockWanted), and "nothing" (0.0.0.0)
// stands there while it is away.
//
// Other users of the computer may make connections and delete devices too: the block is known
// by its whole settings and its owner, never by a name, and its interface's name is drawn at
// random.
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
// Just after a VPN's own (50), before any other connection's (100).
inline constexpr int kBlockDnsPriorityBehindVpn = 51;
// The block's interface names: this prefix and random hexadecimal digits, fifteen characters in
// all, the longest a Linux interface name may be.
inline constexpr const char* kBlockInterfacePrefix = "vtb";
inline constexpr int kBlockInterfaceDigits = 12;

// What tells the block of this user apart from anything else in NetworkManager. Its interface is
// not among them: it is drawn afresh, so that no other user can take it ahead.
struct BlockNames {
    QString id;    // the connection's name, as nmcli and the desktop's applets list it
    QString user;  // the owner; "" for a block without owner (the program run as root)
    // The block that stands whenever the VPN is not up is kept on disk and brought up by
    // NetworkManager itself once the user has a session, whether or not the program runs.
    bool onDisk = false;
    static BlockNames forThisUser();
    static BlockNames standingForThisUser();
};

// The blocks' connection names: the one in memory, and the standing one, which the one command
// that removes it by hand names.
inline constexpr const char* kBlockId = "VPN Tessavon - blocage";
inline constexpr const char* kStandingBlockId = "VPN Tessavon - blocage permanent";
// A connection name of the program's blocks, whoever made it.
bool isBlockId(const QString& id);

// An interface name nobody can guess.
QString freshBlockInterface();
// A name the block's interface may have: a fresh one, or the one earlier versions derived from
// the user's number.
bool isBlockInterface(const QString& name);

// The resolvers the block gives out: the VPN's, or none at all.
struct BlockResolvers {
    std::vector<QString> ipv4;
    std::vector<QByteArray> ipv6;  // 16 bytes each
    bool operator==(const BlockResolvers&) const = default;
};

// What the block is to be.
struct BlockWanted {
    BlockResolvers resolvers;
    // While the VPN is up its default routes win over the block's; while it is away the block
    // also holds both halves of each family's address space, which no default route beats,
    // whatever NetworkManager adds to metrics (its connectivity check adds 20000 to those of a
    // device without full connectivity, which a bridge without ports never has).
    bool vpnUp = false;
    // Where NetworkManager hands the names to systemd-resolved, every name goes to the link of
    // the most negative priority that has a resolver, and systemd-resolved ignores a link without
    // carrier: a block of the usual priority would send the names nowhere while the VPN is up.
    // Behind the VPN, the block gives out "nothing" at a priority just after a VPN's own: the
    // VPN's link takes every name while it is up, the block and not the box the moment it goes.
    bool behindVpn = false;
    bool operator==(const BlockWanted&) const = default;
};

// The block's full settings, with a fresh identifier.
nmbus::Settings blockSettings(const BlockNames& names, const QString& interface,
                              const BlockWanted& wanted);
// True when settings are a block of names: its owner, its kind, its addresses, its routes and its
// resolvers' priority as the program makes them, whatever its interface, resolvers and state.
bool isBlock(const nmbus::Settings& settings, const BlockNames& names);
// What a block's settings make of it; its interface name.
BlockWanted blockWantedOf(const nmbus::Settings& settings);
QString blockInterfaceOf(const nmbus::Settings& settings);
// The resolvers that settings give out; "nothing" counts as none.
BlockResolvers blockResolversOf(const nmbus::Settings& settings);

class NmBlock {
  public:
    explicit NmBlock(QDBusConnection& bus, BlockNames names = BlockNames::forThisUser());
    // Makes the block and activates it; a block in place that is not as wanted is replaced by a
    // new one, made before the old one goes. Succeeds only once it is active on a device of its
    // own with its routes in place.
    platform::LaunchResult raise(const BlockWanted& wanted);
    // Deletes every block of these names; NetworkManager then removes the bridge, and its routes
    // with it. Succeeds when there is none.
    platform::LaunchResult lift();
    // Whether NetworkManager holds a block of these names; nothing when it cannot be asked.
    std::optional<bool> present();
    // The block of a VPN away, made once (on disk for the standing block's names) and kept:
    // made when there is none, activated when it is not active and activate is asked for.
    // Succeeds once it is there, and when asked active, with its routes in place.
    platform::LaunchResult stand(bool activate);
    // Takes the block's activation down and keeps the connection: NetworkManager brings it up
    // again at its next start, or stand(true) at once.
    platform::LaunchResult standDown();
    // The resolvers of the VPN connections that are up.
    BlockResolvers vpnResolvers();
    // Whether NetworkManager hands the names to systemd-resolved.
    bool namesGoToResolved();
    // The interface of the block last raised; "" when none was.
    const QString& interface() const { return interface_; }

  private:
    struct Found {
        QString owner;
        std::vector<QString> paths;
        std::vector<nmbus::Settings> settings;  // of each
        platform::LaunchResult why;             // when NetworkManager could not be asked
    };
    Found find();
    struct Activation {
        QString device;
        QString activePath;   // the device's activation, of whichever connection
        bool active = false;  // activating or activated, with the block's connection
    };
    Activation activationOf(const QString& owner, const QString& path, const QString& interface);
    platform::LaunchResult update(const QString& owner, const QString& path,
                                  const nmbus::Settings& settings);
    // Waits a little for the routes of the block's device; false when they did not all come.
    bool waitForRoutes(const QString& owner, const QString& interface, const BlockWanted& wanted);
    bool routesInPlace(const QString& owner, const QString& interface, const BlockWanted& wanted);
    QDBusConnection& bus_;
    // While the VPN is up: the block of a VPN away, made and not activated, so that the moment
    // the VPN goes it only has to be activated.
    struct Spare {
        QString owner, path, interface;
    };
    std::optional<Spare> spare_;
    void makeSpare(const QString& owner);
    QDBusMessage activate(const QString& owner, const QString& path);
    BlockNames names_;
    QString interface_;
};

}  // namespace vt::linuxos
