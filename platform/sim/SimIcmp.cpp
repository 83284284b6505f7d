#include "platform/sim/SimIcmp.h"

#include <stdexcept>

#include "platform/sim/SimAddress.h"
#include "platform/sim/SimLoop.h"

namespace vt::sim {

SimIcmp::SimIcmp(SimLoop& loop) : loop_(loop) {
    hostAnswers("127.0.0.1");
}

std::optional<platform::Ipv4> SimIcmp::resolve(const std::string& host) {
    if (auto v = platform::parseDottedIpv4(host)) return v;
    if (host == "localhost") return 0x7F000001;
    auto it = names_.find(host);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

platform::EchoReply SimIcmp::echo(platform::Ipv4 target, const platform::EchoRequest& request) {
    if (noSocket_) return platform::EchoReply::of(platform::EchoOutcome::NoSocket);
    sent.push_back({target, request.ttl, request.data, request.timeoutMs});
    auto it = answers_.find(target);
    if (target == 0 || it == answers_.end()) {
        loop_.advance(request.timeoutMs);
        return platform::EchoReply::of(platform::EchoOutcome::NoReply);
    }
    return {platform::EchoOutcome::Replied, it->second.status, it->second.from};
}

void SimIcmp::hostAnswers(const std::string& address) {
    auto a = mustParse(address);
    answers_[a] = {platform::kIpSuccess, a};
}

void SimIcmp::hostSilent(const std::string& address) {
    answers_.erase(mustParse(address));
}

void SimIcmp::hostReportsError(const std::string& address, std::uint32_t status,
                               const std::string& reporter) {
    answers_[mustParse(address)] = {status, mustParse(reporter)};
}

void SimIcmp::nameResolvesTo(const std::string& name, const std::string& address) {
    names_[name] = mustParse(address);
}

}  // namespace vt::sim
