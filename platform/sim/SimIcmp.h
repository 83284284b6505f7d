// The simulated computer's echoes: hosts answer only when the test says so, and an echo that
// nobody answers spends its whole time-out on the virtual clock. Echoes sent together are
// answered on the virtual clock too, and the caller's wait is what spends the time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"

namespace vt::sim {

class SimLoop;

struct SentEcho {
    platform::Ipv4 target = 0;
    int ttl = 0;
    std::string data;
    int timeoutMs = 0;
    std::string device;  // the interface the echo was bound to; "" for none
};

class SimIcmp : public platform::Icmp {
  public:
    // The loopback answers from the start, as on any computer.
    explicit SimIcmp(SimLoop& loop);

    std::optional<platform::Ipv4> resolve(const std::string& host) override;
    platform::EchoReply echo(platform::Ipv4 target, const platform::EchoRequest& request) override;
    std::unique_ptr<platform::EchoWatch> watchEchoes(platform::Ipv4 target,
                                                     const std::string& device,
                                                     const platform::EchoRequest& request) override;

    // Control face. Every other host is silent until it is told to answer.
    void hostAnswers(const std::string& address);
    // A host that is reached through device only (the far end of a tunnel): it answers echoes
    // bound to that device and unbound ones, never echoes bound to another interface. A host that
    // only answers (hostAnswers) is the computer itself or a machine outside every tunnel, and
    // answers no echo bound to a device.
    void hostBehind(const std::string& address, const std::string& device);
    void hostSilent(const std::string& address);  // also a host behind a device
    // Answers to a watch's echoes take this long on the virtual clock.
    void watchAnswersAfter(int ms) { watchLatencyMs_ = ms; }
    // The line between this computer and every host behind a device: given when an echo leaves,
    // its round trip, or nothing when it is lost (on the way, at a dead server or on the way
    // back). Without one, every echo a host answers comes back after watchAnswersAfter.
    using Line = std::function<std::optional<int>(std::int64_t sentMs)>;
    void line(Line l) { line_ = std::move(l); }
    // The host's echoes come back as an error report from another machine (a router saying the
    // host is unreachable, for instance).
    void hostReportsError(const std::string& address, std::uint32_t status,
                          const std::string& reporter);
    void nameResolvesTo(const std::string& name, const std::string& address);
    // No socket can be opened, as for a program without the right to send echoes.
    void noSocket(bool none) { noSocket_ = none; }

    std::vector<SentEcho> sent;  // every echo request, answered or not

  private:
    struct Answer {
        std::uint32_t status;
        platform::Ipv4 from;
    };
    SimLoop& loop_;
    std::map<platform::Ipv4, Answer> answers_;
    std::map<platform::Ipv4, std::string> behind_;
    int watchLatencyMs_ = 1;
    Line line_;
    std::map<std::string, platform::Ipv4> names_;
    bool noSocket_ = false;
};

}  // namespace vt::sim
