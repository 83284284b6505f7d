// Watching the tunnel itself: the far end that answers through it, echoes sent together and
// awaited with events running, and whether our own address still stands on the tunnel.
// An echo to our own address is answered by this computer whatever the server does, so it only
// stands in when no far end answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"
#include "platform/Loop.h"
#include "platform/RemoteAccess.h"
#include "support/Core.h"

namespace vt::network {

// What the address search learnt about the tunnel besides the address it lists.
struct VpnTunnel {
    std::string device;          // the tunnel's interface; "" when nobody named it
    platform::Ipv4 address = 0;  // our address on it, the one selected
    // Where the far end may answer, best first; never our own address.
    std::vector<platform::Ipv4> targets;
};

// The far-end candidates in the order they are tried: the test address of the settings (when it
// is a dotted address), the connection's gateway, the peer of our address, the pushed name
// servers inside the tunnel's subnet, and the subnet's first host (where servers sit).
// config may be missing (the service said nothing); peer is then the address table's.
std::vector<platform::Ipv4> ProbeCandidates(const std::string& testAddress,
                                            const platform::ConnectionIpConfig* config,
                                            platform::Ipv4 own, platform::Ipv4 peer);

enum class Echoes { Answered, Silent, NoSocket };
// Sends count echoes to target at once, on device when it is not "", and lets events run until
// one is answered or the echo time-out has passed.
Echoes SendEchoesAndWait(platform::Loop& loop, platform::Icmp& icmp, platform::Ipv4 target,
                         const std::string& device, int count);

// Whether address stands on device ("" for any interface) in the computer's address table;
// nothing when the table cannot be read.
std::optional<bool> AddressOnDevice(support::Core& core, platform::Ipv4 address,
                                    const std::string& device);

}  // namespace vt::network
