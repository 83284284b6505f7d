// The system's remote-access service as the dialer sees it: a phone book of VPN entries, the
// active connections as opaque handles, their state, hang-up, and a dial that runs off the
// user-interface thread. Rules the program puts on top (one connection record, so two active
// connections count as none) belong to the dialer, not to a platform.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Icmp.h"

namespace vt::platform {

// A connection is up and usable; every other non-zero state is on its way up or down.
inline constexpr std::uint32_t kRasConnected = 8192;
// No such connection, or its state could not be read.
inline constexpr std::uint32_t kRasStateUnreadable = 0;

// The worker itself broke down (not the dial, which reports through its return code).
struct DialFailure {
    std::int32_t number = 0;
    std::string description;
};

// What one dial ends with. A failed dial may still hold a handle, which the caller releases.
struct DialOutcome {
    std::uint32_t handle = 0;
    std::int32_t returnCode = 0;  // 0 = connected
    std::optional<DialFailure> failure;
};

// One IPv4 address of a connection, as the service configured it.
struct ConnectionAddress {
    Ipv4 address = 0;
    int prefix = 32;
    Ipv4 peer = 0;  // the far end of a point-to-point address; 0 when there is none
    bool operator==(const ConnectionAddress&) const = default;
};

// What the service configured for an active connection: its IP interface and IPv4 settings.
struct ConnectionIpConfig {
    std::string device;  // the connection's IP interface ("tun0"); empty when unknown
    std::vector<ConnectionAddress> addresses;
    Ipv4 gateway = 0;  // 0 when the service names none
    std::vector<Ipv4> dns;
    bool operator==(const ConnectionIpConfig&) const = default;
};

// One entry of the phone book: its name, which several entries may share, and the identity the
// service keeps for it (NetworkManager's UUID); "" when the service gives none.
struct PhoneEntry {
    std::string name;
    std::string uuid;
    bool operator==(const PhoneEntry&) const = default;
};

// What the service's settings say of an entry's tunnel.
struct TunnelTraits {
    // The tunnel is up as soon as it is made, whether or not its server answers (WireGuard, an
    // OpenVPN profile with a static key, which has no handshake): only the server's own signs
    // show it connected.
    bool upWithoutServer = false;
    // Hosts inside the tunnel that the settings name (a WireGuard peer's allowed addresses of a
    // single host), where the far end may answer.
    std::vector<Ipv4> hosts;
    // The settings' own name servers, which for such a tunnel sit behind it wherever they are.
    std::vector<Ipv4> dns;
    bool operator==(const TunnelTraits&) const = default;
};

class RemoteAccess {
  public:
    virtual ~RemoteAccess() = default;

    // The entry names, in the order the system keeps them; empty when there is none or the
    // service does not answer.
    virtual std::vector<std::string> entries() = 0;
    // Every active connection (also one being dialled or torn down), as non-zero handles in the
    // system's order; empty when there is none or the service does not answer.
    virtual std::vector<std::uint32_t> activeConnections() = 0;
    // kRasConnected, another non-zero state of the platform's own, or kRasStateUnreadable.
    virtual std::uint32_t connectState(std::uint32_t handle) = 0;
    // 0 when the service accepted the hang-up; it may take the connection down a little later.
    virtual std::int32_t hangUp(std::uint32_t handle) = 0;
    // Starts a dial of the named entry with its saved credentials and returns at once. The
    // blocking work runs off the user-interface thread; done runs exactly once, on the
    // user-interface thread (through Loop::post), unless the service is destroyed first.
    virtual void dial(const std::string& entryName, std::function<void(DialOutcome)> done) = 0;
    // Gives up the dial that runs, if any: it reports soon after as failed, with the handle of its
    // half-made connection for the caller to release.
    virtual void cancelDial() {}
    // The IPv4 configuration of an active connection; nothing while it has none yet, when the
    // handle names no connection, or when the service does not answer.
    virtual std::optional<ConnectionIpConfig> ipConfig(std::uint32_t handle) {
        (void)handle;
        return std::nullopt;
    }
    // As dial, with the VPN based on the connection of the device of that interface (the box's),
    // which its default routes may have left: without it the service finds no way to the server.
    virtual void dialOn(const std::string& entryName, const std::string& baseInterface,
                        std::function<void(DialOutcome)> done) {
        (void)baseInterface;
        dial(entryName, std::move(done));
    }
    // The entries with their identities, in the order of entries(); a service that keeps no
    // identity gives the names alone.
    virtual std::vector<PhoneEntry> phoneBook() {
        std::vector<PhoneEntry> book;
        for (auto& name : entries()) book.push_back({name, ""});
        return book;
    }
    // As dialOn ("" = as dial), for that very entry: the one of its identity when it has one, so
    // that another entry of the same name is never dialled instead.
    virtual void dialEntry(const PhoneEntry& entry, const std::string& baseInterface,
                           std::function<void(DialOutcome)> done) {
        if (baseInterface.empty())
            dial(entry.name, std::move(done));
        else
            dialOn(entry.name, baseInterface, std::move(done));
    }
    // The addresses, IPv4 and IPv6 as text, of the servers the entry connects to (an OpenVPN
    // profile's remotes, a WireGuard peer's endpoint), names resolved now; empty when none is
    // known or the service does not answer.
    virtual std::vector<std::string> serverAddresses(const std::string& entryName) {
        (void)entryName;
        return {};
    }
    // As serverAddresses, of that entry itself when several bear its name.
    virtual std::vector<std::string> serverAddressesOf(const PhoneEntry& entry) {
        return serverAddresses(entry.name);
    }
    // The entry (by its identity, or its name when it has none) is dialled through these
    // addresses of its servers, IPv4 or IPv6 as text, instead of the host names its settings
    // give: while the internet is blocked no name resolves for the service itself. The entry's
    // settings are as they were after each dial. Empty: by its names again.
    virtual void dialThrough(const std::string& entryKey, std::vector<std::string> addresses) {
        (void)entryKey;
        (void)addresses;
    }
    // changed runs on the user-interface thread, soon after the service tells of a change of any
    // connection's state, for as long as the service lives; a service that tells nothing never
    // runs it.
    virtual void whenConnectionsChange(std::function<void()> changed) { (void)changed; }
    // What the entry's settings say of its tunnel; a service that says nothing gives a tunnel
    // whose activation proves its server.
    virtual TunnelTraits tunnelTraits(const PhoneEntry& entry) {
        (void)entry;
        return {};
    }
};

}  // namespace vt::platform
