// One ICMP echo at a time, as the link probes need it: the request's own shape (time to live,
// data, time-out) comes from the caller, the platform only sends it and says what came back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

// IPv4 addresses travel as numbers whose first byte is the top byte: 192.168.1.1 is 0xC0A80101.
using Ipv4 = std::uint32_t;

// Status of a reply, with the values the program's callers have always compared against.
inline constexpr std::uint32_t kIpSuccess = 0;
inline constexpr std::uint32_t kIpDestNetUnreachable = 11002;
inline constexpr std::uint32_t kIpDestHostUnreachable = 11003;
inline constexpr std::uint32_t kIpDestProtUnreachable = 11004;
inline constexpr std::uint32_t kIpDestPortUnreachable = 11005;
inline constexpr std::uint32_t kIpTtlExpiredTransit = 11013;
inline constexpr std::uint32_t kIpParamProblem = 11015;
inline constexpr std::uint32_t kIpSourceQuench = 11016;
inline constexpr std::uint32_t kIpGeneralFailure = 11050;

struct EchoRequest {
    int ttl = 0;
    std::string data;  // sent as it stands
    int timeoutMs = 0;
};

enum class EchoOutcome {
    NoSocket,  // nothing could be opened to send with (no privilege for it)
    NoReply,   // sent or not, nothing answered within the time-out
    Replied,   // an answer came: an echo reply, or an error report about this request
};

struct EchoReply {
    EchoOutcome outcome = EchoOutcome::NoReply;
    std::uint32_t status = kIpGeneralFailure;  // of a reply: kIpSuccess for an echo reply
    Ipv4 from = 0;                             // of a reply: who answered
    static EchoReply of(EchoOutcome o) {
        EchoReply r;
        r.outcome = o;
        return r;
    }
};

// One reply of a watch: how long its round trip took, and how long ago it arrived.
struct EchoArrival {
    int roundTripMs = 0;
    std::int64_t agoMs = 0;
};

// The echoes of one far end, sent one at a time through one device for as long as the far end is
// watched. A reply counts whenever it comes within the lifetime of its request, whichever request
// it answers, so that a slow or congested line is never taken for a silent one.
class EchoWatch {
  public:
    virtual ~EchoWatch() = default;
    // Sends one echo request now, without waiting; false when it could not leave.
    virtual bool send() = 0;
    // The echo replies from the target that came since the last call, matched to requests of
    // this watch by identifier and sequence number, in the order they came.
    virtual std::vector<EchoArrival> replies() = 0;
};

// How long a request of a watch waits for its reply before it is forgotten.
inline constexpr int kEchoLifetimeMs = 10000;

class Icmp {
  public:
    virtual ~Icmp() = default;
    // The first IPv4 address of a host name or a dotted address; nothing when it does not
    // resolve.
    virtual std::optional<Ipv4> resolve(const std::string& host) = 0;
    // Sends one echo request to target and blocks until its answer or the time-out. The address
    // 0.0.0.0 names no host: it is never answered.
    virtual EchoReply echo(Ipv4 target, const EchoRequest& request) = 0;
    // A watch of target. With a device ("" for none) the requests leave through that interface
    // only, and an answer the computer gives itself (a local address, the loopback) never counts.
    // nullptr when no socket could be opened.
    virtual std::unique_ptr<EchoWatch> watchEchoes(Ipv4 target, const std::string& device,
                                                   const EchoRequest& request) {
        (void)target, (void)device, (void)request;
        return nullptr;
    }
};

}  // namespace vt::platform
