#include "network/CGetIpgateway.h"

#include <algorithm>

#include "network/CGetOthersIp.h"

namespace vt::network {

namespace {
constexpr platform::Ipv4 kNoAddress = 0;              // 0.0.0.0
constexpr platform::Ipv4 kEveryAddress = 0xFFFFFFFF;  // 255.255.255.255
}  // namespace

std::string CGetIpgateway::IpToString(platform::Ipv4 address) {
    return CGetOthersIp::IpToString(address);
}

std::string CGetIpgateway::GetMacString(const platform::NeighbourRow& row) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::size_t n = std::min<std::size_t>(row.physLength, row.phys.size());
    std::string mac;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) mac += '-';
        mac += kHex[row.phys[i] >> 4];
        mac += kHex[row.phys[i] & 0x0F];
    }
    return mac;
}

std::vector<platform::NeighbourRow> CGetIpgateway::ReadIpNetTable() {
    try {
        auto rows = tables_.neighbours();
        // No address and every address name no box: such rows come from the computer talking
        // to itself or to everyone, never from a neighbour.
        std::erase_if(rows, [](const platform::NeighbourRow& r) {
            return r.address == kNoAddress || r.address == kEveryAddress;
        });
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.address < b.address; });
        return rows;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> CGetIpgateway::GetIpGateway(bool FullIpTable) {
    std::vector<std::string> list;
    for (const auto& row : ReadIpNetTable()) {
        try {
            // The short list keeps to physical addresses beginning with 00, which leaves
            // broadcast and multicast entries out.
            if (GetMacString(row).rfind("00", 0) == 0 || FullIpTable)
                list.push_back(IpToString(row.address));
        } catch (const std::exception&) {
            // one unreadable row does not spoil the others
        }
    }
    return list;
}

std::int32_t CGetIpgateway::GetIndexIP(const std::string& ip) {
    for (const auto& row : ReadIpNetTable())
        if (IpToString(row.address) == ip) return row.interfaceIndex > 0 ? row.interfaceIndex : -1;
    return -1;
}

}  // namespace vt::network
