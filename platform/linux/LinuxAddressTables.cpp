#include "platform/linux/LinuxAddressTables.h"

#include "platform/linux/Fd.h"
#include "platform/linux/NmBlock.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vt::linuxos {

namespace {

// Large enough for one datagram of a dump at the kernel's default page-sized chunks.
constexpr std::size_t kReceiveBuffer = 32768;

platform::Ipv4 fromNetwork(const void* p) {
    std::uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return ntohl(n);
}

}  // namespace

RtnetlinkSocket::RtnetlinkSocket() = default;
RtnetlinkSocket::~RtnetlinkSocket() = default;

int RtnetlinkSocket::socket() {
    if (!fd_) {
        auto fd =
            std::make_unique<Fd>(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (fd->get() < 0) return -1;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (::bind(fd->get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
        fd_ = std::move(fd);
        buf_.resize(kReceiveBuffer);
    }
    return fd_->get();
}

bool RtnetlinkSocket::send(const void* request, std::size_t size) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_->get(), request, size, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) >= 0;
}

namespace {

// Closes the socket on every way out of a request that did not read its answer to the end.
class UnlessRead {
  public:
    explicit UnlessRead(std::unique_ptr<Fd>& fd) : fd_(fd) {}
    ~UnlessRead() {
        if (!read_) fd_.reset();
    }
    UnlessRead(const UnlessRead&) = delete;
    UnlessRead& operator=(const UnlessRead&) = delete;
    void read() { read_ = true; }

  private:
    std::unique_ptr<Fd>& fd_;
    bool read_ = false;
};

}  // namespace

bool RtnetlinkSocket::dump(int type, const std::function<void(const nlmsghdr&)>& each) {
    std::lock_guard lock(mutex_);
    UnlessRead guard(fd_);
    const int fd = socket();
    if (fd < 0) return false;

    // Each table's request carries its own header; all of them begin with the family byte.
    struct {
        nlmsghdr h;
        union {
            ifaddrmsg addr;
            ndmsg neigh;
            rtmsg route;
            ifinfomsg link;
        } body;
    } req{};
    std::size_t bodySize = type == RTM_GETADDR    ? sizeof(ifaddrmsg)
                           : type == RTM_GETNEIGH ? sizeof(ndmsg)
                           : type == RTM_GETLINK  ? sizeof(ifinfomsg)
                                                  : sizeof(rtmsg);
    req.h.nlmsg_len = NLMSG_LENGTH(bodySize);
    req.h.nlmsg_type = static_cast<unsigned short>(type);
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const std::uint32_t seq = ++sequence_;
    req.h.nlmsg_seq = seq;
    // Interfaces belong to no address family.
    req.body.addr.ifa_family = type == RTM_GETLINK ? AF_UNSPEC : AF_INET;
    if (!send(&req, req.h.nlmsg_len)) return false;

    for (;;) {
        ssize_t n = ::recv(fd, buf_.data(), buf_.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf_.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_DONE) {
                guard.read();
                return true;
            }
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            if (h->nlmsg_flags & NLM_F_DUMP_INTR) return false;
            each(*h);
        }
    }
}

std::optional<bool> RtnetlinkSocket::isLocalAddress(platform::Ipv4 address) {
    std::lock_guard lock(mutex_);
    UnlessRead guard(fd_);
    const int fd = socket();
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr h;
        rtmsg route;
        rtattr dstAttr;
        std::uint32_t dst;
    } req{};
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    const std::uint32_t seq = ++sequence_;
    req.h.nlmsg_seq = seq;
    req.route.rtm_family = AF_INET;
    req.route.rtm_dst_len = 32;
    req.dstAttr.rta_type = RTA_DST;
    req.dstAttr.rta_len = RTA_LENGTH(sizeof req.dst);
    req.dst = htonl(address);
    if (!send(&req, sizeof req)) return std::nullopt;
    for (;;) {
        ssize_t n = ::recv(fd, buf_.data(), buf_.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        int left = static_cast<int>(n);
        bool earlier = false;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf_.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq) {
                earlier = true;
                continue;
            }
            // The answer is a single message, an error or the route.
            guard.read();
            // No route at all (an error) is no local delivery either.
            if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                return false;
            const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
            return rt->rtm_type == RTN_LOCAL || rt->rtm_type == RTN_BROADCAST;
        }
        if (!earlier) return std::nullopt;
    }
}

bool rtnetlinkDump(int type, const std::function<void(const nlmsghdr&)>& each) {
    return RtnetlinkSocket().dump(type, each);
}

const void* rtnetlinkAttribute(const nlmsghdr& msg, std::size_t headerSize, unsigned short type,
                               std::size_t& length) {
    const std::size_t start = NLMSG_LENGTH(NLMSG_ALIGN(headerSize));
    if (msg.nlmsg_len < start) return nullptr;
    int left = static_cast<int>(msg.nlmsg_len - start);
    auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(&msg) + start);
    for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == type) {
            length = RTA_PAYLOAD(a);
            return RTA_DATA(a);
        }
    }
    return nullptr;
}

std::map<int, LinkInfo> rtnetlinkLinks() {
    std::map<int, LinkInfo> links;
    bool ok = rtnetlinkDump(RTM_GETLINK, [&](const nlmsghdr& h) {
        if (h.nlmsg_type != RTM_NEWLINK || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(&h));
        std::size_t len = 0;
        const auto* name =
            static_cast<const char*>(rtnetlinkAttribute(h, sizeof(ifinfomsg), IFLA_IFNAME, len));
        LinkInfo& link = links[ifi->ifi_index];
        link.flags = ifi->ifi_flags;
        if (name) link.name.assign(name, strnlen(name, len));
    });
    if (!ok) return {};
    return links;
}

std::optional<bool> isLocalAddress(platform::Ipv4 address) {
    return RtnetlinkSocket().isLocalAddress(address);
}

std::vector<platform::AddressRow> LinuxAddressTables::addresses() {
    std::vector<platform::AddressRow> rows;
    bool ok = rtnetlink_.dump(RTM_GETADDR, [&](const nlmsghdr& h) {
        if (h.nlmsg_type != RTM_NEWADDR || h.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(&h));
        if (ifa->ifa_family != AF_INET) return;
        std::size_t localLen = 0, addressLen = 0;
        // On a point-to-point link (a tunnel) IFA_ADDRESS is the far end; IFA_LOCAL is ours.
        const void* local = rtnetlinkAttribute(h, sizeof(ifaddrmsg), IFA_LOCAL, localLen);
        const void* address = rtnetlinkAttribute(h, sizeof(ifaddrmsg), IFA_ADDRESS, addressLen);
        if (local && localLen != 4) local = nullptr;
        if (address && addressLen != 4) address = nullptr;
        if (!local && !address) return;
        platform::AddressRow row;
        row.address = fromNetwork(local ? local : address);
        row.interfaceIndex = static_cast<std::int32_t>(ifa->ifa_index);
        if (local && address && fromNetwork(address) != row.address)
            row.peer = fromNetwork(address);
        // An IPv4 address carries its device's name as its label ("eth0", or "eth0:1" for an
        // alias): the monitor reads this table every tick, a dump of the links costs far more.
        std::size_t labelLen = 0;
        if (const auto* label = static_cast<const char*>(
                rtnetlinkAttribute(h, sizeof(ifaddrmsg), IFA_LABEL, labelLen))) {
            std::string name(label, strnlen(label, labelLen));
            row.interfaceName = name.substr(0, name.find(':'));
        }
        rows.push_back(row);
    });
    if (!ok) return {};
    if (std::any_of(rows.begin(), rows.end(),
                    [](const auto& r) { return r.interfaceName.empty(); })) {
        const auto links = rtnetlinkLinks();
        for (auto& row : rows)
            if (auto it = links.find(row.interfaceIndex);
                row.interfaceName.empty() && it != links.end())
                row.interfaceName = it->second.name;
    }
    // The block's bridge is the program's own and goes nowhere: its address is no address of
    // the VPN's, of the box's or of anything the user may choose.
    std::erase_if(rows, [](const platform::AddressRow& r) {
        return isBlockInterface(QString::fromStdString(r.interfaceName));
    });
    return rows;
}

std::vector<platform::NeighbourRow> LinuxAddressTables::neighbours() {
    std::vector<platform::NeighbourRow> rows;
    bool ok = rtnetlink_.dump(RTM_GETNEIGH, [&](const nlmsghdr& h) {
        if (h.nlmsg_type != RTM_NEWNEIGH || h.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
        const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(&h));
        if (nd->ndm_family != AF_INET) return;
        // A row that needs no resolution names no machine: the kernel keeps such rows for the
        // loopback, tunnels and multicast, all with made-up physical addresses.
        if (nd->ndm_state & NUD_NOARP) return;
        std::size_t len = 0;
        const void* dst = rtnetlinkAttribute(h, sizeof(ndmsg), NDA_DST, len);
        if (!dst || len != 4) return;
        platform::NeighbourRow row;
        row.interfaceIndex = nd->ndm_ifindex;
        row.address = fromNetwork(dst);
        if (const void* ll = rtnetlinkAttribute(h, sizeof(ndmsg), NDA_LLADDR, len)) {
            row.physLength = static_cast<std::uint32_t>(len);
            std::memcpy(row.phys.data(), ll, std::min(len, row.phys.size()));
        }
        rows.push_back(row);
    });
    if (!ok) return {};
    // Whatever stands on the loopback is this computer itself. Without the interfaces no row can
    // be told to be on a real link.
    const auto links = rtnetlinkLinks();
    if (links.empty()) return {};
    std::erase_if(rows, [&](const platform::NeighbourRow& r) {
        auto it = links.find(r.interfaceIndex);
        return it == links.end() || (it->second.flags & IFF_LOOPBACK);
    });
    return rows;
}

namespace {

// Our address on the tunnel's device, told by the kernel's notices of address and link changes
// rather than a dump every tick, and the device's counter of received packets, asked of the
// device alone on the same socket. Both come from the network namespace the watch was made in,
// whatever /sys shows.
class LinuxDeviceWatch : public platform::DeviceWatch {
  public:
    LinuxDeviceWatch(LinuxAddressTables& tables, platform::Ipv4 address, std::string device)
        : tables_(tables), address_(address), device_(std::move(device)) {
        if (!device_.empty()) {
            for (const auto& [index, link] : rtnetlinkLinks())
                if (link.name == device_) index_ = index;
            if (index_ == 0) gone_ = true;
        }
        // Subscribed before the first look at the table, so that no change falls in between.
        notices_ = std::make_unique<Fd>(
            ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (notices_->get() >= 0 &&
            ::bind(notices_->get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            notices_.reset();
        if (notices_ && notices_->get() < 0) notices_.reset();
        buf_.resize(kReceiveBuffer);
        stands_ = fromTable();
    }

    std::optional<bool> addressStands() override {
        if (gone_) return false;
        // Without notices the table is read every time, as it always could be.
        if (!notices_ || drain()) stands_ = fromTable();
        if (gone_) return false;
        return stands_;
    }

    std::optional<std::uint64_t> receivedPackets() override {
        if (gone_ || index_ == 0 || !notices_) return std::nullopt;
        struct {
            nlmsghdr header;
            ifinfomsg link;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETLINK;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.header.nlmsg_seq = ++sequence_;
        request.link.ifi_family = AF_UNSPEC;
        request.link.ifi_index = index_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(notices_->get(), &request, sizeof request, 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return std::nullopt;
        // The kernel answers within the request: the answer waits among the notices.
        received_.reset();
        if (drain()) stands_ = fromTable();
        return received_;
    }

  private:
    // Reads every notice and answer that waits; true when notices were lost or only the whole
    // table can tell what one means.
    bool drain() {
        bool reread = false;
        for (;;) {
            const ssize_t got = ::recv(notices_->get(), buf_.data(), buf_.size(), MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR) continue;
                // Notices were lost (ENOBUFS): only the table itself can tell now.
                reread = true;
                continue;
            }
            if (got == 0) break;
            auto len = static_cast<std::size_t>(got);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buf_.data()); NLMSG_OK(h, len);
                 h = NLMSG_NEXT(h, len))
                reread = notice(*h) || reread;
        }
        return reread;
    }

    // What one notice says; true when only the whole table can tell what it means.
    bool notice(const nlmsghdr& h) {
        if (h.nlmsg_seq == sequence_ && h.nlmsg_type == NLMSG_ERROR &&
            h.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            // The device asked for is not there any more.
            if (static_cast<const nlmsgerr*>(NLMSG_DATA(&h))->error == -ENODEV) gone_ = true;
            return false;
        }
        if ((h.nlmsg_type == RTM_DELLINK || h.nlmsg_type == RTM_NEWLINK) &&
            h.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
            const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(&h));
            if (index_ == 0 || ifi->ifi_index != index_) return false;
            if (h.nlmsg_type == RTM_DELLINK) {
                gone_ = true;
                return false;
            }
            std::size_t len = 0;
            if (h.nlmsg_seq == sequence_)
                if (const void* stats = rtnetlinkAttribute(h, sizeof(ifinfomsg), IFLA_STATS64, len);
                    stats && len >= sizeof(rtnl_link_stats64)) {
                    rtnl_link_stats64 s;
                    std::memcpy(&s, stats, sizeof s);
                    received_ = s.rx_packets;
                }
            return false;
        }
        if ((h.nlmsg_type != RTM_NEWADDR && h.nlmsg_type != RTM_DELADDR) ||
            h.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return false;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(&h));
        if (ifa->ifa_family != AF_INET) return false;
        if (index_ != 0 && static_cast<int>(ifa->ifa_index) != index_) return false;
        std::size_t len = 0;
        const void* local = rtnetlinkAttribute(h, sizeof(ifaddrmsg), IFA_LOCAL, len);
        if (!local || len != 4) local = rtnetlinkAttribute(h, sizeof(ifaddrmsg), IFA_ADDRESS, len);
        if (!local || len != 4 || fromNetwork(local) != address_) return false;
        if (h.nlmsg_type == RTM_NEWADDR) {
            stands_ = true;
            return false;
        }
        // On any interface, the address may still stand on another one.
        if (index_ == 0) return true;
        stands_ = false;
        return false;
    }

    std::optional<bool> fromTable() {
        const auto rows = tables_.addresses();
        if (rows.empty()) return std::nullopt;
        return std::any_of(rows.begin(), rows.end(), [&](const platform::AddressRow& r) {
            return r.address == address_ && (index_ == 0 || r.interfaceIndex == index_);
        });
    }

    LinuxAddressTables& tables_;
    platform::Ipv4 address_;
    std::string device_;
    int index_ = 0;
    bool gone_ = false;
    std::optional<bool> stands_;
    std::unique_ptr<Fd> notices_;
    std::uint32_t sequence_ = 0;
    std::optional<std::uint64_t> received_;
    std::vector<char> buf_;
};

}  // namespace

std::unique_ptr<platform::DeviceWatch> LinuxAddressTables::watchDevice(platform::Ipv4 address,
                                                                       const std::string& device) {
    return std::make_unique<LinuxDeviceWatch>(*this, address, device);
}

}  // namespace vt::linuxos
