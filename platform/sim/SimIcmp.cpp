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

namespace {

class SimBatch : public platform::EchoBatch {
  public:
    SimBatch(SimLoop& loop, bool answers, std::int64_t at)
        : loop_(loop), answers_(answers), at_(at) {}
    bool answered() override { return answers_ && loop_.nowMs() >= at_; }

  private:
    SimLoop& loop_;
    bool answers_;
    std::int64_t at_;
};

}  // namespace

platform::EchoReply SimIcmp::echo(platform::Ipv4 target, const platform::EchoRequest& request) {
    if (noSocket_) return platform::EchoReply::of(platform::EchoOutcome::NoSocket);
    sent.push_back({target, request.ttl, request.data, request.timeoutMs, ""});
    if (target != 0 && behind_.count(target))
        return {platform::EchoOutcome::Replied, platform::kIpSuccess, target};
    auto it = answers_.find(target);
    if (target == 0 || it == answers_.end()) {
        loop_.advance(request.timeoutMs);
        return platform::EchoReply::of(platform::EchoOutcome::NoReply);
    }
    return {platform::EchoOutcome::Replied, it->second.status, it->second.from};
}

std::unique_ptr<platform::EchoBatch> SimIcmp::sendEchoes(platform::Ipv4 target,
                                                         const std::string& device, int count,
                                                         const platform::EchoRequest& request) {
    if (noSocket_) return nullptr;
    for (int i = 0; i < count; ++i)
        sent.push_back({target, request.ttl, request.data, request.timeoutMs, device});
    bool answers = false;
    if (target != 0) {
        auto b = behind_.find(target);
        if (b != behind_.end()) {
            answers = device.empty() || b->second == device;
        } else if (device.empty()) {
            auto it = answers_.find(target);
            answers = it != answers_.end() && it->second.status == platform::kIpSuccess;
        }
    }
    return std::make_unique<SimBatch>(loop_, answers && count > 0, loop_.nowMs() + batchLatencyMs_);
}

void SimIcmp::hostBehind(const std::string& address, const std::string& device) {
    behind_[mustParse(address)] = device;
}

void SimIcmp::hostAnswers(const std::string& address) {
    auto a = mustParse(address);
    answers_[a] = {platform::kIpSuccess, a};
}

void SimIcmp::hostSilent(const std::string& address) {
    answers_.erase(mustParse(address));
    behind_.erase(mustParse(address));
}

void SimIcmp::hostReportsError(const std::string& address, std::uint32_t status,
                               const std::string& reporter) {
    answers_[mustParse(address)] = {status, mustParse(reporter)};
}

void SimIcmp::nameResolvesTo(const std::string& name, const std::string& address) {
    names_[name] = mustParse(address);
}

}  // namespace vt::sim
