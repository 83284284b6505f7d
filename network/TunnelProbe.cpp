#include "network/TunnelProbe.h"

#include <algorithm>

#include "network/NetworkTiming.h"
#include "platform/AddressTables.h"
#include "platform/RouteSwitch.h"

namespace vt::network {

namespace {

platform::Ipv4 maskOf(int prefix) {
    if (prefix <= 0) return 0;
    if (prefix >= 32) return 0xFFFFFFFFu;
    return ~platform::Ipv4{0} << (32 - prefix);
}

}  // namespace

std::vector<platform::Ipv4> ProbeCandidates(const std::string& testAddress,
                                            const platform::ConnectionIpConfig* config,
                                            platform::Ipv4 own, platform::Ipv4 peer) {
    std::vector<platform::Ipv4> out;
    auto take = [&](platform::Ipv4 a) {
        if (a == 0 || a == own || std::find(out.begin(), out.end(), a) != out.end()) return;
        out.push_back(a);
    };
    if (auto t = platform::parseDottedIpv4(testAddress)) take(*t);
    const platform::ConnectionAddress* mine = nullptr;
    if (config) {
        for (auto& a : config->addresses)
            if (a.address == own) mine = &a;
        take(config->gateway);
    }
    take(mine ? mine->peer : peer);
    if (!mine) return out;
    const platform::Ipv4 mask = maskOf(mine->prefix);
    for (auto d : config->dns)
        if ((d & mask) == (own & mask)) take(d);
    // A /31 or /32 has no first host apart from its own ends.
    if (mine->prefix <= 30) take((own & mask) + 1);
    return out;
}

Echoes SendEchoesAndWait(platform::Loop& loop, platform::Icmp& icmp, platform::Ipv4 target,
                         const std::string& device, int count) {
    auto batch =
        icmp.sendEchoes(target, device, count,
                        {kPingTtl, std::string(kPingDataSize, kPingDataByte), kPingTimeoutMs});
    if (!batch) return Echoes::NoSocket;
    const std::int64_t start = loop.nowMs();
    for (;;) {
        if (batch->answered()) return Echoes::Answered;
        const std::int64_t left = kPingTimeoutMs - (loop.nowMs() - start);
        if (left <= 0) return Echoes::Silent;
        loop.waitWithEvents(static_cast<int>(std::min<std::int64_t>(kEchoPollMs, left)));
    }
}

std::optional<bool> AddressOnDevice(support::Core& core, platform::Ipv4 address,
                                    const std::string& device) {
    std::vector<platform::AddressRow> rows;
    try {
        rows = core.platform.tables.addresses();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Every computer lists at least its loopback: an empty table is one that could not be read.
    if (rows.empty()) return std::nullopt;
    return std::any_of(rows.begin(), rows.end(), [&](const platform::AddressRow& r) {
        return r.address == address &&
               (device.empty() || r.interfaceName.empty() || r.interfaceName == device);
    });
}

}  // namespace vt::network
