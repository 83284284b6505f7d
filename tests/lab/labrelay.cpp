// The lab's line: a UDP relay that plays a far or lossy line where the kernel has no netem. It
// listens where the clients' VPN profile points and forwards every datagram to the real server,
// holding each one for a delay drawn from [delay - spread, delay + spread] and losing some, each
// direction on its own terms. Datagrams are held independently, so a spread reorders them as a
// jittery line does. Each client address gets an upstream socket of its own, so the server tells
// the clients apart as it would without the relay.
//
//   labrelay --listen ADDR:PORT --to ADDR:PORT [--up-delay MS] [--up-spread MS] [--up-loss P]
//            [--down-delay MS] [--down-spread MS] [--down-loss P] [--seed N] [--stats FILE]
//
// "up" is client to server, "down" server to client; P is a probability between 0 and 1. With
// --stats the relay rewrites FILE once a second with "name value" lines: the datagrams that came
// in and the ones it lost, each way, so the lab can show what the line really did.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A client that said nothing for this long has redialled from another port or gone.
constexpr long long kIdleNs = 300'000'000'000;
// Far more than a line of a few hundred milliseconds holds at a few hundred datagrams a second:
// past it the line loses what comes in, as a full queue does.
constexpr std::size_t kMaxHeld = 100'000;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool parseAddress(const std::string& text, sockaddr_in& out) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) == 1;
}

struct Direction {
    double delayMs = 0, spreadMs = 0, loss = 0;
    unsigned long long in = 0, lost = 0;
};

struct Held {
    long long due;
    unsigned long long order;  // datagrams due at the same moment leave in the order they came
    int fd;
    sockaddr_in to;
    std::string data;
    bool operator>(const Held& o) const { return std::tie(due, order) > std::tie(o.due, o.order); }
};

struct Client {
    int fd;
    long long lastNs;
};

using Key = std::pair<std::uint32_t, std::uint16_t>;
Key keyOf(const sockaddr_in& a) {
    return {a.sin_addr.s_addr, a.sin_port};
}

void writeStats(const std::string& file, const Direction& up, const Direction& down) {
    if (file.empty()) return;
    std::string tmp = file + ".new";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "up_in %llu\nup_lost %llu\ndown_in %llu\ndown_lost %llu\n", up.in, up.lost,
                 down.in, down.lost);
    std::fclose(f);
    std::rename(tmp.c_str(), file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    sockaddr_in listenAt{}, server{};
    bool haveListen = false, haveServer = false;
    Direction up, down;
    std::string statsFile;
    unsigned long long seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], val = argv[i + 1];
        const double v = std::atof(val.c_str());
        if (opt == "--listen")
            haveListen = parseAddress(val, listenAt);
        else if (opt == "--to")
            haveServer = parseAddress(val, server);
        else if (opt == "--up-delay")
            up.delayMs = v;
        else if (opt == "--up-spread")
            up.spreadMs = v;
        else if (opt == "--up-loss")
            up.loss = v;
        else if (opt == "--down-delay")
            down.delayMs = v;
        else if (opt == "--down-spread")
            down.spreadMs = v;
        else if (opt == "--down-loss")
            down.loss = v;
        else if (opt == "--seed")
            seed = std::strtoull(val.c_str(), nullptr, 10);
        else if (opt == "--stats")
            statsFile = val;
        else {
            std::fprintf(stderr, "labrelay: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    if (!haveListen || !haveServer) {
        std::fprintf(stderr, "usage: labrelay --listen ADDR:PORT --to ADDR:PORT [line options]\n");
        return 2;
    }
    const int front = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (front < 0 || bind(front, reinterpret_cast<sockaddr*>(&listenAt), sizeof listenAt) != 0) {
        std::fprintf(stderr, "labrelay: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<Key, Client> clients;
    std::map<int, sockaddr_in> clientOfFd;
    std::priority_queue<Held, std::vector<Held>, std::greater<>> held;
    unsigned long long order = 0;
    long long nextStats = 0;

    auto hold = [&](Direction& d, int fd, const sockaddr_in& to, const char* p, std::size_t n) {
        ++d.in;
        if (unit(rng) < d.loss || held.size() >= kMaxHeld) {
            ++d.lost;
            return;
        }
        double ms = d.delayMs + (unit(rng) * 2.0 - 1.0) * d.spreadMs;
        if (ms < 0) ms = 0;
        held.push({nowNs() + static_cast<long long>(ms * 1e6), order++, fd, to, std::string(p, n)});
    };

    static char buf[65536];
    for (;;) {
        long long now = nowNs();
        while (!held.empty() && held.top().due <= now) {
            const Held& h = held.top();
            // A server that is not there answers with an error on the upstream socket; the line
            // itself carries on, as the internet does.
            if (h.fd == front)
                sendto(front, h.data.data(), h.data.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
            else
                send(h.fd, h.data.data(), h.data.size(), MSG_DONTWAIT);
            held.pop();
        }
        if (now >= nextStats) {
            writeStats(statsFile, up, down);
            for (auto it = clients.begin(); it != clients.end();) {
                if (now - it->second.lastNs > kIdleNs) {
                    clientOfFd.erase(it->second.fd);
                    close(it->second.fd);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
            nextStats = now + 1'000'000'000;
        }
        std::vector<pollfd> fds{{front, POLLIN, 0}};
        for (const auto& [fd, who] : clientOfFd) fds.push_back({fd, POLLIN, 0});
        long long wakeNs = nextStats;
        if (!held.empty() && held.top().due < wakeNs) wakeNs = held.top().due;
        long long waitNs = wakeNs - nowNs();
        if (waitNs < 0) waitNs = 0;
        timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000), waitNs % 1'000'000'000};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) return 1;
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLERR))) continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t n = recvfrom(p.fd, buf, sizeof buf, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 0) {
                    // A refusal from a dead server is reported once per error; read on.
                    if (errno == ECONNREFUSED || errno == EINTR) continue;
                    break;
                }
                const std::size_t len = static_cast<std::size_t>(n);
                if (p.fd == front) {
                    auto it = clients.find(keyOf(from));
                    if (it == clients.end()) {
                        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                        if (fd < 0) continue;
                        if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
                            close(fd);
                            continue;
                        }
                        it = clients.emplace(keyOf(from), Client{fd, 0}).first;
                        clientOfFd[fd] = from;
                    }
                    it->second.lastNs = nowNs();
                    hold(up, it->second.fd, server, buf, len);
                } else {
                    auto who = clientOfFd.find(p.fd);
                    if (who != clientOfFd.end()) hold(down, front, who->second, buf, len);
                }
            }
        }
    }
}
