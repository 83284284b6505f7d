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
#include <utility>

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

// A socket opened once and kept: a datagram socket takes its identifier at once, so that another
// user of the computer who holds every free identifier later can no longer stop this program's
// echoes. -1 when none could be had.
int openKeptSocket(bool mayBeRaw, bool& raw) {
    Fd fd(openEchoSocket(mayBeRaw, raw));
    if (fd.get() < 0 || raw) return fd.release();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return -1;
    return fd.release();
}

// A watch's socket: the kernel's time of arrival on each reply, and on a raw socket only replies.
void prepareWatchSocket(int fd, bool raw) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (raw) {
        icmp_filter filter{};
        filter.data = ~(1u << kEchoReply);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

// Reads away whatever an earlier use of a kept socket left on it.
void drain(int fd) {
    std::uint8_t buf[1500];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_ERRQUEUE) >= 0) {
    }
}

}  // namespace

// The watches' sockets, kept for the program's life: a watch borrows one and gives it back.
struct LinuxIcmp::Pool {
    std::mutex lock;
    std::vector<int> idle;
    bool raw = false;
    ~Pool() {
        for (int fd : idle) ::close(fd);
    }
    void giveBack(int fd) {
        if (fd < 0) return;
        // Unbound again and emptied, as a fresh one would be. Only a process with the raw-socket
        // right may change the device a socket is bound to: one that stays bound to a tunnel
        // gone is of no more use, and closed.
        int none = 0;
        int bound = 0;
        socklen_t size = sizeof bound;
        if (::getsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &bound, &size) != 0 ||
            (bound != 0 &&
             ::setsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &none, sizeof none) != 0)) {
            ::close(fd);
            return;
        }
        drain(fd);
        std::lock_guard<std::mutex> hold(lock);
        idle.push_back(fd);
    }
};

namespace {

// Echoes of one far end on a socket of their own, bound to the device's index of the moment: a
// tunnel that comes back has a new index, and the supervision makes a new watch for it.
class LinuxEchoWatch : public platform::EchoWatch {
  public:
    // fd < 0 (or target 0) makes a watch that nothing answers. A socket of pool goes back to it
    // with the watch.
    LinuxEchoWatch(int fd, bool raw, platform::Ipv4 target, std::string data,
                   std::shared_ptr<LinuxIcmp::Pool> pool = nullptr)
        : socket_(fd), raw_(raw), target_(target), data_(std::move(data)), pool_(std::move(pool)) {
        if (fd >= 0) buf_.resize(kReceiveBuffer);
    }
    ~LinuxEchoWatch() override {
        if (pool_) pool_->giveBack(socket_.release());
    }

    bool send() override {
        if (socket_.get() < 0 || target_ == 0) return false;
        const auto seq = ++gSequence;
        auto packet = icmpEchoRequest(raw_ ? rawIdentifier() : 0, seq, data_);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(target_);
        const std::int64_t sent = realtimeMs();
        if (::sendto(socket_.get(), packet.data(), packet.size(), MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            return false;
        forget(sent);
        pending_.emplace(seq, sent);
        return true;
    }

    std::vector<platform::EchoArrival> replies() override {
        std::vector<platform::EchoArrival> out;
        if (socket_.get() < 0 || pending_.empty()) return out;
        const std::int64_t now = realtimeMs();
        // Bounded, so that a flood of strangers' packets never holds the caller up.
        for (int reads = 0; reads < kReadsPerLook; ++reads) {
            sockaddr_in from{};
            iovec iov{buf_.data(), buf_.size()};
            alignas(cmsghdr) char control[128];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(socket_.get(), &msg, MSG_DONTWAIT);
            if (got < 0) {
                // A pending error report of the socket is read away like a packet.
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                continue;
            }
            const auto seq =
                sequenceOf(buf_.data(), static_cast<std::size_t>(got), ntohl(from.sin_addr.s_addr));
            if (!seq) continue;
            auto it = pending_.find(*seq);
            if (it == pending_.end()) continue;
            // The kernel's own time of arrival: a reply read late still has its true round trip.
            std::int64_t arrived = now;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrived =
                        std::min<std::int64_t>(now, ts.tv_sec * 1000LL + ts.tv_nsec / 1000000);
                }
            // A clock set back or forth between send and arrival gives a round trip out of
            // bounds; it is kept within them.
            const auto trip = std::clamp<std::int64_t>(arrived - it->second, 0, kLifetime);
            out.push_back(
                {static_cast<int>(trip), std::clamp<std::int64_t>(now - arrived, 0, kLifetime)});
            pending_.erase(it);
        }
        forget(now);
        return out;
    }

  private:
    static constexpr int kReadsPerLook = 64;
    static constexpr std::int64_t kLifetime = platform::kEchoLifetimeMs;

    static std::int64_t realtimeMs() {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
    }

    void forget(std::int64_t now) {
        for (auto it = pending_.begin(); it != pending_.end();)
            it = now - it->second > kLifetime || it->second - now > kLifetime ? pending_.erase(it)
                                                                              : std::next(it);
    }

    std::optional<std::uint16_t> sequenceOf(const std::uint8_t* p, std::size_t n,
                                            platform::Ipv4 sender) const {
        if (raw_) {
            if (n < kMinIpHeader) return std::nullopt;
            const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
            if (ihl < kMinIpHeader || n < ihl + kIcmpHeader) return std::nullopt;
            const std::uint16_t seq = read16(p + ihl + 6);
            auto r = parseRawIcmp(p, n, rawIdentifier(), seq);
            if (r && r->status == platform::kIpSuccess && r->from == target_) return seq;
            return std::nullopt;
        }
        // The kernel hands a datagram socket only the replies carrying its own identifier.
        if (n >= kIcmpHeader && p[0] == kEchoReply && sender == target_) return read16(p + 6);
        return std::nullopt;
    }

    Fd socket_;
    bool raw_;
    platform::Ipv4 target_;
    std::string data_;
    std::vector<std::uint8_t> buf_;
    std::map<std::uint16_t, std::int64_t> pending_;  // sequence -> sent, in ms of the real clock
    std::shared_ptr<LinuxIcmp::Pool> pool_;
};

}  // namespace

LinuxIcmp::LinuxIcmp(Sockets sockets) : sockets_(sockets), pool_(std::make_shared<Pool>()) {}

LinuxIcmp::~LinuxIcmp() = default;

bool LinuxIcmp::mayBeRaw() {
    // The right to raw sockets does not come and go while the program runs.
    if (!mayBeRaw_) mayBeRaw_ = sockets_ == Sockets::RawWhenPrivileged && holdsRawSocketRight();
    return *mayBeRaw_;
}

void LinuxIcmp::keepSockets() {
    // Opened once; asked again only while the system gave none (its ping range may change).
    if (echoSocket_ && echoSocket_->get() >= 0) return;
    bool raw = false;
    echoSocket_ = std::make_unique<Fd>(openKeptSocket(mayBeRaw(), raw));
    echoRaw_ = raw;
    const int fd = echoSocket_->get();
    if (fd >= 0) {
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
    }
    if (fd < 0) return;
    // As many as a search of the far end watches candidates at once, and the watch after it.
    std::lock_guard<std::mutex> hold(pool_->lock);
    for (int i = static_cast<int>(pool_->idle.size()); i < kKeptWatchSockets; ++i) {
        bool watchRaw = false;
        const int w = openKeptSocket(mayBeRaw(), watchRaw);
        if (w < 0) break;
        prepareWatchSocket(w, watchRaw);
        pool_->raw = watchRaw;
        pool_->idle.push_back(w);
    }
}

bool LinuxIcmp::keptSockets() {
    std::lock_guard<std::mutex> hold(echoLock_);
    keepSockets();
    return echoSocket_->get() >= 0;
}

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
    // One echo at a time on the one socket, whichever thread asks.
    std::lock_guard<std::mutex> hold(echoLock_);
    keepSockets();
    const int fd = echoSocket_->get();
    const bool raw = echoRaw_;
    if (fd < 0) return platform::EchoReply::of(platform::EchoOutcome::NoSocket);
    // Linux delivers a packet for 0.0.0.0 to this computer itself; as a target it names no host.
    if (target == 0) return platform::EchoReply::of(platform::EchoOutcome::NoReply);
    drain(fd);

    int ttl = request.ttl;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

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

std::unique_ptr<platform::EchoWatch> LinuxIcmp::watchEchoes(platform::Ipv4 target,
                                                            const std::string& device,
                                                            const platform::EchoRequest& request) {
    {
        std::lock_guard<std::mutex> hold(echoLock_);
        keepSockets();
    }
    bool raw = false;
    int borrowed = -1;
    {
        std::lock_guard<std::mutex> hold(pool_->lock);
        if (!pool_->idle.empty()) {
            borrowed = pool_->idle.back();
            pool_->idle.pop_back();
            raw = pool_->raw;
        }
    }
    // More watches at once than were kept: one of their own, while the computer still has one.
    std::shared_ptr<Pool> pool = borrowed >= 0 ? pool_ : nullptr;
    if (borrowed < 0) borrowed = openEchoSocket(mayBeRaw(), raw);
    if (borrowed < 0) return nullptr;
    // Back to the pool on every way out below, unless a watch takes it.
    struct Lease {
        int fd;
        std::shared_ptr<Pool> pool;
        ~Lease() {
            if (fd < 0) return;
            if (pool)
                pool->giveBack(fd);
            else
                ::close(fd);
        }
        int release() { return std::exchange(fd, -1); }
    } socket{borrowed, pool};
    auto unanswerable = [&] {
        return std::make_unique<LinuxEchoWatch>(-1, false, 0, std::string());
    };
    if (target == 0) return unanswerable();
    const int fd = socket.fd;
    if (!device.empty()) {
        // The computer answers an echo to any of its own addresses itself, whichever device the
        // socket is bound to: such an answer says nothing about the far end of the device. A
        // target that cannot be told apart counts as one of them.
        if (device.size() >= IFNAMSIZ || linuxos::isLocalAddress(target).value_or(true))
            return unanswerable();
        // Without its device the echoes could leave by another way and be answered there.
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, device.c_str(), device.size());
        if (::ioctl(fd, SIOCGIFINDEX, &ifr) != 0) return unanswerable();
        const int index = ifr.ifr_ifindex;
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &index, sizeof index) != 0)
            return unanswerable();
    }
    int ttl = request.ttl;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (!socket.pool) prepareWatchSocket(fd, raw);
    auto keptPool = socket.pool;
    return std::make_unique<LinuxEchoWatch>(socket.release(), raw, target, request.data,
                                            std::move(keptPool));
}

}  // namespace vt::linuxos
