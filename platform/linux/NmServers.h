// Where a VPN connection of NetworkManager goes: the hosts its settings name (an OpenVPN
// profile's remotes, a WireGuard peer's endpoints) and their addresses, so that the box can keep
// a way to them open while everything else is cut off.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "platform/RemoteAccess.h"
#include "platform/linux/NmDbus.h"

namespace vt::linuxos {

// A name resolution still unanswered after this is given up; the addresses found so far count.
inline constexpr int kServerLookupTimeoutMs = 3000;

// The hosts as the settings write them, names or addresses, without ports or protocols, each
// once, in their order.
std::vector<QString> serverHosts(const nmbus::Settings& settings);
// What a connection's settings say of its tunnel: WireGuard and OpenVPN with a static key are up
// before their server has answered; a WireGuard peer's allowed addresses of one host, and the
// connection's own name servers, are where its far end may answer.
platform::TunnelTraits tunnelTraitsOf(const nmbus::Settings& settings);
// The host of one "host", "host:port", "host:port:proto" or "[v6]:port" item; "" for none.
QString hostOfRemote(const QString& item);
// The hosts apart: those written as addresses (as text, each once) and the names.
struct SplitHosts {
    std::vector<std::string> addresses;
    std::vector<QString> names;
};
SplitHosts splitHosts(const std::vector<QString>& hosts);
// The IPv4 name servers the settings give, in host byte order, each once.
std::vector<platform::Ipv4> ipv4DnsOf(const nmbus::Settings& settings);
// Addresses stay as they are; names are looked up together, waited for in a nested event loop
// for at most timeoutMs. IPv4 and IPv6 addresses as text, each once.
std::vector<std::string> resolveHosts(const std::vector<QString>& hosts,
                                      int timeoutMs = kServerLookupTimeoutMs);
// As resolveHosts, with the names asked of those resolvers (IPv4 or IPv6 addresses as text) and
// of no other: what the computer's own resolvers cannot answer while the internet is blocked.
std::vector<std::string> resolveHostsAt(const std::vector<QString>& hosts,
                                        const std::vector<QString>& resolvers,
                                        int timeoutMs = kServerLookupTimeoutMs);
// The settings with every server named by a host name written as addresses instead: an OpenVPN
// remote of a name becomes one remote of the same port and protocol per address, a WireGuard
// peer's endpoint the first address of the family it can reach. Nothing when the settings name
// no server by a host name or no address is given. Secrets are never part of it: NetworkManager
// keeps a connection's own when an update carries none.
std::optional<nmbus::Settings> withServersAt(const nmbus::Settings& settings,
                                             const std::vector<std::string>& addresses);

}  // namespace vt::linuxos
