// Candidates for the internet box, taken from the computer's IPv4 neighbours rather than from
// its routes, and the interface through which one of them is reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AddressTables.h"

namespace vt::network {

class CGetIpgateway {
  public:
    explicit CGetIpgateway(platform::AddressTables& tables) : tables_(tables) {}

    // The neighbours' addresses in ascending address order: with FullIpTable all of them,
    // without it only those whose physical address begins with the byte 00.
    std::vector<std::string> GetIpGateway(bool FullIpTable);
    // The interface of the first row holding ip; -1 when there is none or it names no interface.
    std::int32_t GetIndexIP(const std::string& ip);
    // The neighbour rows in ascending address order; rows of one address keep the system's order.
    // Rows of 0.0.0.0 and 255.255.255.255 are left out: neither is ever a gateway.
    std::vector<platform::NeighbourRow> ReadIpNetTable();
    // "00-1A-2B-3C-4D-5E": the row's physical address bytes, at most the 8 a row holds.
    static std::string GetMacString(const platform::NeighbourRow& row);
    static std::string IpToString(platform::Ipv4 address);

  private:
    platform::AddressTables& tables_;
};

}  // namespace vt::network
