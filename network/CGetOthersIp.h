// The computer's own IPv4 addresses: the candidates for the tunnel's address, ordered so that the
// adapter created last (the highest interface index) comes last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AddressTables.h"

namespace vt::network {

class CGetOthersIp {
  public:
    explicit CGetOthersIp(platform::AddressTables& tables) : tables_(tables) {}

    // The local addresses but loopback and unset ones, by ascending interface index; empty when
    // the table cannot be read or holds more candidates than the list can count.
    std::vector<std::string> Get_Locals_IPs();
    // The interface of the last row holding ip, or -1.
    std::int32_t GetIndexIP(const std::string& ip);
    // The address rows in ascending address order; rows of one address keep the system's order.
    std::vector<platform::AddressRow> ReadIpAddrTable();
    static std::string IpToString(platform::Ipv4 address);

  private:
    platform::AddressTables& tables_;
};

}  // namespace vt::network
