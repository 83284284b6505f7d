// The computer's own IPv4 addresses and its IPv4 neighbours, as the address and gateway
// searches read them. Rows come in the system's own order; ordering them is the caller's rule.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Icmp.h"

namespace vt::platform {

struct AddressRow {
    Ipv4 address = 0;
    std::int32_t interfaceIndex = 0;
    // The interface's name ("tun0"); empty when the platform cannot tell.
    std::string interfaceName{};
    // The far end of a point-to-point address; 0 when there is none.
    Ipv4 peer = 0;
    bool operator==(const AddressRow&) const = default;
};

// A neighbour the computer has resolved, tried to resolve, or was told about. Its physical
// address holds physLength meaningful bytes; a length above 8 says more than the row can hold.
struct NeighbourRow {
    std::int32_t interfaceIndex = 0;
    std::uint32_t physLength = 0;
    std::array<std::uint8_t, 8> phys{};
    Ipv4 address = 0;
    bool operator==(const NeighbourRow&) const = default;
};

class AddressTables {
  public:
    virtual ~AddressTables() = default;
    // Every IPv4 address of every interface; empty when the table cannot be read.
    virtual std::vector<AddressRow> addresses() = 0;
    // Every IPv4 neighbour entry that names a machine on a real link, whatever its state: rows
    // of the loopback and rows that need no resolution (NOARP) are left out. Empty when the
    // table cannot be read.
    virtual std::vector<NeighbourRow> neighbours() = 0;
};

}  // namespace vt::platform
