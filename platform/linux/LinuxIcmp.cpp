#include "platform/linux/LinuxIcmp.h"

#include "platform/linux/Fd.h"
#include "platform/linux/LinuxAddressTables.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <linux/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace vt::linuxos {

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kParamProblem = 12;
constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kMinIpHeader = 20;
// Room for the largest IP packet the reply to a small echo could be.
constexpr std::size_t kReceiveBuffer = 65536;

std::uint16_t read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

platform::Ipv4 read32(const std::uint8_t* p) {
    return static_cast<platform::Ipv4>(p[0]) << 24 | static_cast<platform::Ipv4>(p[1]) << 16 |
           static_cast<platform::Ipv4>(p[2]) << 8 | p[3];
}

// Sequence numbers tell this process's echoes apart, also when they overlap across threads.
std::atomic<std::uint16_t> gSequence{0};

platform::EchoReply replied(std::uint32_t status, platform::Ipv4 from) {
    return {platform::EchoOutcome::Replied, status, from};
}

// An ICMP socket of the kind the process may have; -1 when it may have none. raw tells which.
int openEchoSocket(bool mayBeRaw, bool& raw) {
    raw = false;
    if (mayBeRaw) {
        int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            raw = true;
            return fd;
        }
    }
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// A raw socket's identifier; a datagram socket gets one from the kernel, which also sorts the
// answers out by it.
std::uint16_t rawIdentifier() {
    return static_cast<std::uint16_t>(::getpid());
}

}  // namespace

// One ICMP socket between batches, with what was set on it.
struct EchoSocket {
    EchoSocket(int fd, bool raw) : fd(fd), raw(raw) {}
    Fd fd;
    bool raw;
    int ttl = -1;
    int boundIndex = 0;  // the device it is bound to; 0 for none
    std::vector<std::uint8_t> buf;
};

// The idle sockets of one LinuxIcmp, one per device, each lent to one batch at a time.
class EchoSockets {
  public:
    explicit EchoSockets(LinuxIcmp::Sockets sockets) : sockets_(sockets) {}

    // The device's idle socket, or a new one; nullptr when the process may have none.
    std::unique_ptr<EchoSocket> take(const std::string& device) {
        std::unique_lock lock(mutex_);
        auto it = idle_.find(device);
        if (it != idle_.end()) {
            auto s = std::move(it->second);
            idle_.erase(it);
            lock.unlock();
            // A raw socket sees every echo reply of its device, also between batches: a batch
            // starts from an empty queue, as on a new socket.
            if (!s->raw || drained(*s)) return s;
        }
        lock.unlock();
        return fresh();
    }

    std::unique_ptr<EchoSocket> fresh() {
        std::unique_lock lock(mutex_);
        // The right to raw sockets does not come and go while the program runs.
        if (!mayBeRaw_)
            mayBeRaw_ = sockets_ == LinuxIcmp::Sockets::RawWhenPrivileged && holdsRawSocketRight();
        const bool mayBeRaw = *mayBeRaw_;
        lock.unlock();
        bool raw = false;
        const int fd = openEchoSocket(mayBeRaw, raw);
        if (fd < 0) return nullptr;
        auto s = std::make_unique<EchoSocket>(fd, raw);
        if (raw) {
            icmp_filter filter{};
            filter.data = ~(1u << kEchoReply);
            ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
        return s;
    }

    void giveBack(const std::string& device, std::unique_ptr<EchoSocket> s) {
        std::lock_guard lock(mutex_);
        // Anything beyond a few devices is closed rather than kept.
        if (idle_.count(device) || idle_.size() >= kKeptDevices) return;
        idle_.emplace(device, std::move(s));
    }

    std::optional<bool> isLocalAddress(platform::Ipv4 address) {
        return routes_.isLocalAddress(address);
    }

  private:
    static constexpr std::size_t kKeptDevices = 4;
    static constexpr int kMostDrained = 256;

    static bool drained(EchoSocket& s) {
        std::uint8_t scratch[256];
        for (int i = 0; i < kMostDrained; ++i)
            if (::recv(s.fd.get(), scratch, sizeof scratch, MSG_DONTWAIT) < 0 &&
                (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
        return false;
    }

    LinuxIcmp::Sockets sockets_;
    std::mutex mutex_;
    std::optional<bool> mayBeRaw_;
    std::map<std::string, std::unique_ptr<EchoSocket>> idle_;
    RtnetlinkSocket routes_;
};

namespace {

// Echoes sent together, answered or not in their own time. The socket is read without waiting;
// it goes back to its keeper with the batch.
class LinuxEchoBatch : public platform::EchoBatch {
  public:
    LinuxEchoBatch(std::shared_ptr<EchoSockets> keeper, std::string device,
                   std::unique_ptr<EchoSocket> socket, platform::Ipv4 target,
                   std::vector<std::uint16_t> sequences)
        : keeper_(std::move(keeper)),
          device_(std::move(device)),
          socket_(std::move(socket)),
          target_(target),
          sequences_(std::move(sequences)) {
        if (!sequences_.empty()) socket_->buf.resize(kReceiveBuffer);
    }
    ~LinuxEchoBatch() override { keeper_->giveBack(device_, std::move(socket_)); }
    LinuxEchoBatch(const LinuxEchoBatch&) = delete;
    LinuxEchoBatch& operator=(const LinuxEchoBatch&) = delete;

    // A batch that nothing can answer: its target is this computer, or its device is missing.
    static std::unique_ptr<LinuxEchoBatch> unanswerable(std::shared_ptr<EchoSockets> keeper,
                                                        std::string device,
                                                        std::unique_ptr<EchoSocket> socket) {
        return std::make_unique<LinuxEchoBatch>(std::move(keeper), std::move(device),
                                                std::move(socket), 0, std::vector<std::uint16_t>{});
    }

    bool answered() override {
        if (answered_ || sequences_.empty()) return answered_;
        auto& buf = socket_->buf;
        // Bounded, so that a flood of strangers' packets never holds the caller up.
        for (int reads = 0; reads < kReadsPerPoll && !answered_; ++reads) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t got = ::recvfrom(socket_->fd.get(), buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (got < 0) {
                // A pending error report of the socket is read away like a packet.
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                continue;
            }
            answered_ =
                isOurs(buf.data(), static_cast<std::size_t>(got), ntohl(from.sin_addr.s_addr));
        }
        return answered_;
    }

  private:
    static constexpr int kReadsPerPoll = 64;

    bool isOurs(const std::uint8_t* p, std::size_t n, platform::Ipv4 sender) const {
        for (std::uint16_t seq : sequences_) {
            if (socket_->raw) {
                auto r = parseRawIcmp(p, n, rawIdentifier(), seq);
                if (r && r->status == platform::kIpSuccess && r->from == target_) return true;
            } else if (n >= kIcmpHeader && p[0] == kEchoReply && read16(p + 6) == seq &&
                       sender == target_) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<EchoSockets> keeper_;
    std::string device_;
    std::unique_ptr<EchoSocket> socket_;
    platform::Ipv4 target_;
    std::vector<std::uint16_t> sequences_;
    bool answered_ = false;
};

}  // namespace

LinuxIcmp::LinuxIcmp(Sockets sockets)
    : sockets_(sockets), kept_(std::make_shared<EchoSockets>(sockets)) {}

LinuxIcmp::~LinuxIcmp() = default;

bool holdsRawSocketRight() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_NET_RAW / 32].effective & (1u << (CAP_NET_RAW % 32))) != 0;
}

std::uint16_t icmpChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += read16(data + i);
    if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> icmpEchoRequest(std::uint16_t id, std::uint16_t seq,
                                          const std::string& data) {
    std::vector<std::uint8_t> p(kIcmpHeader + data.size());
    p[0] = kEchoRequest;
    p[4] = static_cast<std::uint8_t>(id >> 8);
    p[5] = static_cast<std::uint8_t>(id);
    p[6] = static_cast<std::uint8_t>(seq >> 8);
    p[7] = static_cast<std::uint8_t>(seq);
    std::memcpy(p.data() + kIcmpHeader, data.data(), data.size());
    std::uint16_t sum = icmpChecksum(p.data(), p.size());
    p[2] = static_cast<std::uint8_t>(sum >> 8);
    p[3] = static_cast<std::uint8_t>(sum);
    return p;
}

std::uint32_t icmpErrorStatus(int type, int code) {
    switch (type) {
        case kDestUnreachable:
            switch (code) {
                case 0:
                case 6:
                    return platform::kIpDestNetUnreachable;
                case 2:
                    return platform::kIpDestProtUnreachable;
                case 3:
                    return platform::kIpDestPortUnreachable;
                default:
                    return platform::kIpDestHostUnreachable;
            }
        case kTimeExceeded:
            return platform::kIpTtlExpiredTransit;
        case kParamProblem:
            return platform::kIpParamProblem;
        case kSourceQuench:
            return platform::kIpSourceQuench;
        default:
            return platform::kIpGeneralFailure;
    }
}

std::optional<platform::EchoReply> parseRawIcmp(const std::uint8_t* p, std::size_t n,
                                                std::uint16_t id, std::uint16_t seq) {
    if (n < kMinIpHeader) return std::nullopt;
    std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (ihl < kMinIpHeader || n < ihl + kIcmpHeader) return std::nullopt;
    const platform::Ipv4 from = read32(p + 12);
    const std::uint8_t* icmp = p + ihl;
    const std::size_t icmpSize = n - ihl;
    if (icmp[0] == kEchoReply) {
        if (read16(icmp + 4) != id || read16(icmp + 6) != seq) return std::nullopt;
        return replied(platform::kIpSuccess, from);
    }
    if (icmp[0] != kDestUnreachable && icmp[0] != kTimeExceeded && icmp[0] != kParamProblem &&
        icmp[0] != kSourceQuench)
        return std::nullopt;
    // An error quotes the IP header and the first 8 bytes of the packet it is about.
    const std::uint8_t* inner = icmp + kIcmpHeader;
    const std::size_t innerSize = icmpSize - kIcmpHeader;
    if (innerSize < kMinIpHeader) return std::nullopt;
    std::size_t innerIhl = static_cast<std::size_t>(inner[0] & 0x0F) * 4;
    if (innerIhl < kMinIpHeader || innerSize < innerIhl + kIcmpHeader) return std::nullopt;
    if (inner[9] != IPPROTO_ICMP) return std::nullopt;
    const std::uint8_t* quoted = inner + innerIhl;
    if (quoted[0] != kEchoRequest || read16(quoted + 4) != id || read16(quoted + 6) != seq)
        return std::nullopt;
    return replied(icmpErrorStatus(icmp[0], icmp[1]), from);
}

std::optional<platform::Ipv4> LinuxIcmp::resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    platform::Ipv4 a = 0;
    bool ok = found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in);
    if (ok) a = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    if (!ok) return std::nullopt;
    return a;
}

platform::EchoReply LinuxIcmp::echo(platform::Ipv4 target, const platform::EchoRequest& request) {
    bool raw = false;
    const int fd =
        openEchoSocket(sockets_ == Sockets::RawWhenPrivileged && holdsRawSocketRight(), raw);
    if (fd < 0) return platform::EchoReply::of(platform::EchoOutcome::NoSocket);
    Fd socket(fd);
    // Linux delivers a packet for 0.0.0.0 to this computer itself; as a target it names no host.
    if (target == 0) return platform::EchoReply::of(platform::EchoOutcome::NoReply);

    int ttl = request.ttl;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (raw) {
        // Only answers and error reports are worth waking up for.
        icmp_filter filter{};
        filter.data = ~((1u << kEchoReply) | (1u << kDestUnreachable) | (1u << kSourceQuench) |
                        (1u << kTimeExceeded) | (1u << kParamProblem));
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else {
        int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }

    const std::uint16_t id = raw ? rawIdentifier() : 0;
    const std::uint16_t seq = ++gSequence;
    auto packet = icmpEchoRequest(id, seq, request.data);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target);
    if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
        0)
        return platform::EchoReply::of(platform::EchoOutcome::NoReply);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
    std::vector<std::uint8_t> buf(kReceiveBuffer);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return platform::EchoReply::of(platform::EchoOutcome::NoReply);
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return platform::EchoReply::of(platform::EchoOutcome::NoReply);

        if (!raw && (pfd.revents & POLLERR)) {
            char control[512];
            iovec iov{buf.data(), buf.size()};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t got = ::recvmsg(fd, &msg, MSG_ERRQUEUE);
            if (got < 0) continue;
            // The queued error returns the ICMP message this socket sent.
            bool ours = got >= static_cast<ssize_t>(kIcmpHeader) && read16(buf.data() + 6) == seq;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c && ours; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
                sock_extended_err err;
                std::memcpy(&err, CMSG_DATA(c), sizeof err);
                if (err.ee_origin != SO_EE_ORIGIN_ICMP) continue;
                sockaddr_in offender;
                std::memcpy(&offender, reinterpret_cast<const char*>(CMSG_DATA(c)) + sizeof err,
                            sizeof offender);
                return replied(icmpErrorStatus(err.ee_type, err.ee_code),
                               ntohl(offender.sin_addr.s_addr));
            }
            continue;
        }
        if (pfd.revents & POLLNVAL) return platform::EchoReply::of(platform::EchoOutcome::NoReply);
        if (raw && (pfd.revents & POLLERR)) {
            // A raw socket keeps a pending error until someone reads it; the report itself
            // arrives as a packet of its own.
            int pending = 0;
            socklen_t len = sizeof pending;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len);
        }
        if (!(pfd.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t got =
            ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) continue;
        const auto size = static_cast<std::size_t>(got);
        if (raw) {
            if (auto r = parseRawIcmp(buf.data(), size, id, seq)) return *r;
        } else if (size >= kIcmpHeader && buf[0] == kEchoReply && read16(buf.data() + 6) == seq) {
            return replied(platform::kIpSuccess, ntohl(from.sin_addr.s_addr));
        }
    }
}

std::unique_ptr<platform::EchoBatch> LinuxIcmp::sendEchoes(platform::Ipv4 target,
                                                           const std::string& device, int count,
                                                           const platform::EchoRequest& request) {
    auto socket = kept_->take(device);
    if (!socket) return nullptr;
    auto unanswerable = [&] {
        return LinuxEchoBatch::unanswerable(kept_, device, std::move(socket));
    };
    if (target == 0 || count <= 0) return unanswerable();
    if (!device.empty()) {
        // The computer answers an echo to any of its own addresses itself, whichever device the
        // socket is bound to: such an answer says nothing about the far end of the device. A
        // target that cannot be told apart counts as one of them.
        if (device.size() >= IFNAMSIZ || kept_->isLocalAddress(target).value_or(true))
            return unanswerable();
        // Without its device the echoes could leave by another way and be answered there. The
        // kernel binds to the device's index of the moment: a tunnel that came back has a new
        // one, and only a process with the raw-socket right may change a socket's binding, so a
        // socket bound to the old index gives way to a new one.
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, device.c_str(), device.size());
        if (::ioctl(socket->fd.get(), SIOCGIFINDEX, &ifr) != 0) return unanswerable();
        const int index = ifr.ifr_ifindex;
        if (socket->boundIndex != index) {
            if (socket->boundIndex != 0) {
                socket = kept_->fresh();
                if (!socket) return nullptr;
            }
            if (::setsockopt(socket->fd.get(), SOL_SOCKET, SO_BINDTOIFINDEX, &index,
                             sizeof index) != 0)
                return unanswerable();
            socket->boundIndex = index;
        }
    }
    const int fd = socket->fd.get();
    if (socket->ttl != request.ttl) {
        int ttl = request.ttl;
        if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0) socket->ttl = ttl;
    }
    const bool raw = socket->raw;

    const auto n = static_cast<std::uint16_t>(std::min(count, 0xFFFF));
    const std::uint16_t first = gSequence.fetch_add(n);
    std::vector<std::uint16_t> sequences;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(target);
    const std::uint16_t id = raw ? rawIdentifier() : 0;
    for (std::uint16_t i = 1; i <= n; ++i) {
        const auto seq = static_cast<std::uint16_t>(first + i);
        auto packet = icmpEchoRequest(id, seq, request.data);
        // One request lost on the way out leaves the others to be answered.
        if (::sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0)
            sequences.push_back(seq);
    }
    return std::make_unique<LinuxEchoBatch>(kept_, device, std::move(socket), target,
                                            std::move(sequences));
}

}  // namespace vt::linuxos
