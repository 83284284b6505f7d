// The lab's capture: a packet socket in the namespace it runs in, seeing every interface. One line
// per packet of interest on standard output, as it arrives:
//   U <ns> <interface> <source> <destination> <mode> <generation> <sequence> <family>
//       a datagram of the managed helper (payload "VTLAB ...")
//   I <ns> <interface> <source> <destination> <identifier> <sequence>
//       an ICMP echo request (only with --echoes)
//   V <ns> <interface> <source> <destination>
//       a UDP datagram to the VPN's port (only with --vpn-port PORT): the client's attempts to
//       reach its server show as these
// Only packets arriving at an interface are counted, so a forwarded datagram counts once, where it
// came in, and a loopback packet once, not as it leaves and again as it arrives. <ns> is
// CLOCK_REALTIME, the clock the helper and the fixture stamp their events with. A first line
// "READY" says the socket is open, so nothing sent after it is missed.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void emit(const std::string& line) {
    std::string out = line + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string interfaceName(int index) {
    static std::map<int, std::string> names;
    auto it = names.find(index);
    if (it != names.end()) return it->second;
    char buf[IF_NAMESIZE] = {};
    std::string name =
        if_indextoname(static_cast<unsigned>(index), buf) ? buf : "if" + std::to_string(index);
    names[index] = name;
    return name;
}

std::string text(int family, const void* address) {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, address, buf, sizeof buf);
    return buf;
}

// The helper's payload, or nothing when the datagram is someone else's.
bool helperPayload(const unsigned char* p, std::size_t n, std::string& fields) {
    static const char kMagic[] = "VTLAB ";
    if (n < sizeof kMagic - 1 || std::memcmp(p, kMagic, sizeof kMagic - 1) != 0) return false;
    fields.assign(reinterpret_cast<const char*>(p) + sizeof kMagic - 1, n - (sizeof kMagic - 1));
    for (char& c : fields)
        if (c < ' ' || c > '~') c = '?';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool echoes = false;
    int vpnPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--echoes") == 0)
            echoes = true;
        else if (std::strcmp(argv[i], "--vpn-port") == 0 && i + 1 < argc)
            vpnPort = std::atoi(argv[++i]);
    }
    int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        std::fprintf(stderr, "labcapture: packet socket: %s\n", std::strerror(errno));
        return 1;
    }
    emit("READY");
    unsigned char buf[65536];
    for (;;) {
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (from.sll_pkttype == PACKET_OUTGOING) continue;
        const long long ts = nowNs();
        const std::size_t len = static_cast<std::size_t>(n);
        const unsigned proto = ntohs(from.sll_protocol);
        std::string fields;
        if (proto == ETH_P_IP && len >= 20) {
            const std::size_t ihl = (buf[0] & 0x0F) * 4u;
            if (ihl < 20 || len < ihl + 8) continue;
            const int l4 = buf[9];
            const unsigned char* seg = buf + ihl;
            const std::string head = std::to_string(ts) + " " + interfaceName(from.sll_ifindex) +
                                     " " + text(AF_INET, buf + 12) + " " + text(AF_INET, buf + 16);
            if (l4 == IPPROTO_UDP && helperPayload(seg + 8, len - ihl - 8, fields)) {
                emit("U " + head + " " + fields);
            } else if (vpnPort > 0 && l4 == IPPROTO_UDP && ((seg[2] << 8) | seg[3]) == vpnPort) {
                emit("V " + head);
            } else if (echoes && l4 == IPPROTO_ICMP && seg[0] == 8) {
                emit("I " + head + " " + std::to_string((seg[4] << 8) | seg[5]) + " " +
                     std::to_string((seg[6] << 8) | seg[7]));
            }
        } else if (proto == ETH_P_IPV6 && len >= 48 && buf[6] == IPPROTO_UDP) {
            if (!helperPayload(buf + 48, len - 48, fields)) continue;
            emit("U " + std::to_string(ts) + " " + interfaceName(from.sll_ifindex) + " " +
                 text(AF_INET6, buf + 8) + " " + text(AF_INET6, buf + 24) + " " + fields);
        }
    }
}
