/*
 * Reads the computer's address rows, sorted by address, and answers two questions from them: which
 * interface holds an address, and which local addresses are candidates. The candidates are sorted
 * a second time, by interface index, so the address order only decides how equal indexes enter
 * that sort. Each call reads the table anew.
 */
#include "network/CGetOthersIp.h"

#include <algorithm>

#include "network/CSortArray2Col.h"
#include "network/NetworkTiming.h"

namespace vt::network {

namespace {

constexpr int kTextColumn = 0;
constexpr int kIndexColumn = 1;

}  // namespace

std::string CGetOthersIp::IpToString(platform::Ipv4 a) {
    // The first part sits in the highest byte: 0xC0A8010A gives 192.168.1.10.
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::vector<platform::AddressRow> CGetOthersIp::ReadIpAddrTable() {
    try {
        auto rows = tables_.addresses();
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.address < b.address; });
        return rows;
    } catch (const std::exception&) {
        return {};
    }
}

std::int32_t CGetOthersIp::GetIndexIP(const std::string& ip) {
    // The loop does not stop at a match, so a later row with the same address replaces the result.
    std::int32_t result = -1;
    for (const auto& row : ReadIpAddrTable())
        if (IpToString(row.address) == ip) result = row.interfaceIndex;
    return result;
}

std::vector<std::string> CGetOthersIp::Get_Locals_IPs() {
    SortTable candidates;
    for (const auto& row : ReadIpAddrTable()) {
        std::string text = IpToString(row.address);
        if (text == "127.0.0.1" || text == "0.0.0.0") continue;
        candidates.push_back({text, std::int64_t{row.interfaceIndex}});
    }
    // Too many candidates give an empty list, not a shortened one.
    if (candidates.size() > kMaxAddressCandidates) return {};
    if (!CSortArray2Col().SortArray(candidates, kIndexColumn)) return {};
    std::vector<std::string> list;
    for (auto& row : candidates) list.push_back(std::get<std::string>(row[kTextColumn]));
    return list;
}

}  // namespace vt::network
