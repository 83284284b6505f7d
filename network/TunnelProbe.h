// Where the far end of the tunnel may answer. An echo to our own address is answered by this
// computer whatever the server does, so it only stands in when no far end answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"
#include "platform/RemoteAccess.h"

namespace vt::network {

// What the address search learnt about the tunnel besides the address it lists.
struct VpnTunnel {
    std::string device;          // the tunnel's interface; "" when nobody named it
    platform::Ipv4 address = 0;  // our address on it, the one selected
    // Where the far end may answer, best first; never our own address.
    std::vector<platform::Ipv4> targets;
};

// What besides the service's configuration tells where the far end may answer: the far end that
// answered on this connection before, and what its settings say (TunnelTraits).
struct FarEndHints {
    platform::Ipv4 remembered = 0;
    std::vector<platform::Ipv4> hosts;
    // Name servers of the settings, and for a tunnel that is up without its server every name
    // server, wherever it sits: such a tunnel (WireGuard) often has a one-host subnet.
    std::vector<platform::Ipv4> dns;
    bool dnsAnywhere = false;
};

// The far-end candidates, best first. The test address of the settings, when it is a dotted
// address other than our own, is the far end and the only candidate; otherwise the connection's
// gateway, the peer of our address, the pushed name servers inside the tunnel's subnet, and the
// subnet's first host (where servers sit). config may be missing (the service said nothing); peer
// is then the address table's.
// With hints: the far end remembered comes first after the test address, the settings' hosts
// and name servers after the service's name servers.
std::vector<platform::Ipv4> ProbeCandidates(const std::string& testAddress,
                                            const platform::ConnectionIpConfig* config,
                                            platform::Ipv4 own, platform::Ipv4 peer,
                                            const FarEndHints& hints = {});

}  // namespace vt::network
