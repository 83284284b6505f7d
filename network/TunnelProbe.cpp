#include "network/TunnelProbe.h"

#include <algorithm>

#include "platform/RouteSwitch.h"

namespace vt::network {

namespace {

platform::Ipv4 maskOf(int prefix) {
    // Both ends are handled apart because shifting 32 bits by 32 or by a negative count is
    // undefined; 24 gives 0xFFFFFF00.
    if (prefix <= 0) return 0;
    if (prefix >= 32) return 0xFFFFFFFFu;
    return ~platform::Ipv4{0} << (32 - prefix);
}

}  // namespace

std::vector<platform::Ipv4> ProbeCandidates(const std::string& testAddress,
                                            const platform::ConnectionIpConfig* config,
                                            platform::Ipv4 own, platform::Ipv4 peer,
                                            const FarEndHints& hints) {
    std::vector<platform::Ipv4> out;
    auto take = [&](platform::Ipv4 a) {
        if (a == 0 || a == own || std::find(out.begin(), out.end(), a) != out.end()) return;
        out.push_back(a);
    };
    // Our own address is no far end, whoever asks for it.
    if (auto t = platform::parseDottedIpv4(testAddress); t && *t != 0 && *t != own) {
        take(*t);
        return out;
    }
    // What answered on this connection before answers again once its server is back.
    take(hints.remembered);
    const platform::ConnectionAddress* mine = nullptr;
    if (config) {
        for (auto& a : config->addresses)
            if (a.address == own) mine = &a;
        take(config->gateway);
    }
    take(mine ? mine->peer : peer);
    const platform::Ipv4 mask = mine ? maskOf(mine->prefix) : 0xFFFFFFFFu;
    auto inside = [&](platform::Ipv4 d) { return hints.dnsAnywhere || (d & mask) == (own & mask); };
    if (mine)
        for (auto d : config->dns)
            if (inside(d)) take(d);
    for (auto d : hints.dns)
        if (inside(d)) take(d);
    for (auto h : hints.hosts) take(h);
    // A /31 or /32 has no first host apart from its own ends.
    if (mine && mine->prefix <= 30) take((own & mask) + 1);
    return out;
}

}  // namespace vt::network
