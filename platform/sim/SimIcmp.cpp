/*
 * Answers echoes from tables of hosts that the test fills in. A single echo is settled within the
 * call, and the virtual clock moves on only when nobody answers. A watch instead asks the tables
 * at each send, keeps the arrival time of every answer and hands over those that are due when
 * replies() is called. In both, behind_ is looked at before answers_, so a host in both tables
 * counts as behind its device.
 */
#include "platform/sim/SimIcmp.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sim/SimAddress.h"
#include "platform/sim/SimLoop.h"

namespace vt::sim {

SimIcmp::SimIcmp(SimLoop& loop) : loop_(loop) {
    hostAnswers("127.0.0.1");
}

std::optional<platform::Ipv4> SimIcmp::resolve(const std::string& host) {
    // Dotted addresses and localhost are settled before names_, so a scripted name cannot override
    // them.
    if (auto v = platform::parseDottedIpv4(host)) return v;
    if (host == "localhost") return 0x7F000001;
    auto it = names_.find(host);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

namespace {

// A watch on the virtual clock: each echo that its host answers comes back after the line's
// round trip, and is handed over at the first look after that.
class SimWatch : public platform::EchoWatch {
  public:
    SimWatch(SimLoop& loop, std::function<std::optional<int>()> send)
        : loop_(loop), send_(std::move(send)) {}
    bool send() override {
        const std::int64_t now = loop_.nowMs();
        // A lost echo, or one whose trip exceeds the lifetime, is simply not queued; the send
        // still succeeds and the caller sees only the missing reply.
        if (const auto trip = send_(); trip && *trip <= platform::kEchoLifetimeMs)
            pending_.push_back({now, now + *trip});
        return true;
    }
    std::vector<platform::EchoArrival> replies() override {
        std::vector<platform::EchoArrival> out;
        const std::int64_t now = loop_.nowMs();
        // Taking due echoes out while collecting them hands each reply over once. An echo sent at
        // 1000 with a trip of 30, looked for at 1100, gives a trip of 30 that arrived 70 ms ago.
        std::erase_if(pending_, [&](const Pending& p) {
            if (p.arrives > now) return false;
            out.push_back({static_cast<int>(p.arrives - p.sent), now - p.arrives});
            return true;
        });
        // Orders by arrival, oldest first, since trips may differ: an echo sent at 0 taking 50
        // arrives after one sent at 10 taking 20.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.agoMs > b.agoMs; });
        return out;
    }

  private:
    struct Pending {
        std::int64_t sent;
        std::int64_t arrives;
    };
    SimLoop& loop_;
    std::function<std::optional<int>()> send_;
    std::vector<Pending> pending_;
};

}  // namespace

platform::EchoReply SimIcmp::echo(platform::Ipv4 target, const platform::EchoRequest& request) {
    // Checked before recording, so an echo without a socket does not show up in sent.
    if (noSocket_) return platform::EchoReply::of(platform::EchoOutcome::NoSocket);
    sent.push_back({target, request.ttl, request.data, request.timeoutMs, ""});
    if (target != 0 && behind_.count(target))
        return {platform::EchoOutcome::Replied, platform::kIpSuccess, target};
    auto it = answers_.find(target);
    if (target == 0 || it == answers_.end()) {
        loop_.advance(request.timeoutMs);
        return platform::EchoReply::of(platform::EchoOutcome::NoReply);
    }
    // An error report counts as Replied too; status and from tell it apart from the host's own
    // answer.
    return {platform::EchoOutcome::Replied, it->second.status, it->second.from};
}

std::unique_ptr<platform::EchoWatch> SimIcmp::watchEchoes(platform::Ipv4 target,
                                                          const std::string& device,
                                                          const platform::EchoRequest& request) {
    if (noSocket_) return nullptr;
    // Evaluated at every send, so a host silenced or moved behind another device changes the next
    // echo of a running watch. An error report counts as no answer here.
    auto answers = [this, target, device] {
        if (target == 0) return false;
        auto b = behind_.find(target);
        if (b != behind_.end()) return device.empty() || b->second == device;
        if (!device.empty()) return false;
        auto it = answers_.find(target);
        return it != answers_.end() && it->second.status == platform::kIpSuccess;
    };
    // The sender uses this object's tables, so the watch must not outlive it. The socket switch is
    // read just once, above, and does not stop a watch already made.
    return std::make_unique<SimWatch>(
        loop_, [this, target, device, request, answers]() -> std::optional<int> {
            sent.push_back({target, request.ttl, request.data, request.timeoutMs, device});
            if (!answers()) return std::nullopt;
            // The computer's own answers and the hosts outside every tunnel take no line.
            if (line_ && behind_.count(target)) return line_(loop_.nowMs());
            return watchLatencyMs_;
        });
}

void SimIcmp::hostBehind(const std::string& address, const std::string& device) {
    behind_[mustParse(address)] = device;
}

void SimIcmp::hostAnswers(const std::string& address) {
    // An existing entry in behind_ stays and keeps precedence; hostSilent clears both.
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
