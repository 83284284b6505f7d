// The managed program of the lab: it stands for a file-sharing client that must never talk to the
// internet outside the tunnel. Every 10 ms it sends one numbered UDP datagram to the host on the
// internet over IPv4, and one over IPv6 when it has an IPv6 target.
//
// The supervisor starts it with no arguments, so it reads its settings from "labpinger.conf"
// beside its executable:
//   target4=10.99.0.2      target6=2001:db8:99::2      port=40000
//   mode=excl              state=/folder/writable/by/the/helper
//   upload=10.99.0.2:40001 (optional)
// Each start takes the next generation number from <state>/generation and notes
// "<generation> <pid> <start, ns of CLOCK_REALTIME>" in <state>/starts.log, so the fixture can
// tell the instance that was terminated from the one started again. Payload:
//   "VTLAB <mode> <generation> <sequence> <4|6>"
// Send failures (no route while the tunnel is down in exclusive mode) are expected and ignored.
// With "upload" it also does what the client it stands for does to a home line: it sends a bulk
// TCP upload to that address as fast as the line takes it, on one connection, connecting again a
// second after the connection could not be made or broke.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

// The cadence that makes a leak of a few tens of milliseconds visible as datagrams.
constexpr long kIntervalNs = 10'000'000;
// A helper left behind by a crashed fixture ends by itself.
constexpr long kLifetimeTicks = 30 * 60 * 100;

std::string folderOfSelf() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    auto cut = path.rfind('/');
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

std::map<std::string, std::string> readConf(const std::string& file) {
    std::map<std::string, std::string> conf;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The bulk upload: a non-blocking connection that is filled up on every tick.
class Upload {
  public:
    explicit Upload(const std::string& where) {
        auto colon = where.rfind(':');
        to_.sin_family = AF_INET;
        if (colon == std::string::npos) return;
        to_.sin_port = htons(static_cast<std::uint16_t>(std::atoi(where.c_str() + colon + 1)));
        wanted_ = inet_pton(AF_INET, where.substr(0, colon).c_str(), &to_.sin_addr) == 1;
        std::memset(chunk_, 'U', sizeof chunk_);
    }
    void tick(long long nowNs) {
        if (!wanted_) return;
        if (fd_ < 0) {
            if (nowNs < retryNs_) return;
            retryNs_ = nowNs + 1'000'000'000;
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0) return;
            if (connect(fd_, reinterpret_cast<sockaddr*>(&to_), sizeof to_) != 0 &&
                errno != EINPROGRESS) {
                drop();
            }
            return;
        }
        for (;;) {
            ssize_t n = send(fd_, chunk_, sizeof chunk_, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) continue;
            // Still connecting, or the line holds all it can: the next tick fills it again.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            drop();
            return;
        }
    }

  private:
    void drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    sockaddr_in to_{};
    bool wanted_ = false;
    int fd_ = -1;
    long long retryNs_ = 0;
    char chunk_[16384];
};

// The generation is taken under a lock: two starts in a row must never share a number.
long nextGeneration(const std::string& state) {
    int fd = open((state + "/generation").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    flock(fd, LOCK_EX);
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    long gen = (n > 0 ? std::strtol(buf, nullptr, 10) : 0) + 1;
    int len = std::snprintf(buf, sizeof buf, "%ld\n", gen);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, static_cast<std::size_t>(len), 0) != len) gen = 0;
    std::string record =
        std::to_string(gen) + " " + std::to_string(getpid()) + " " + std::to_string(nowNs()) + "\n";
    int log =
        open((state + "/starts.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (log >= 0) {
        ssize_t w = write(log, record.data(), record.size());
        (void)w;
        close(log);
    }
    flock(fd, LOCK_UN);
    close(fd);
    return gen;
}

}  // namespace

int main() {
    auto conf = readConf(folderOfSelf() + "/labpinger.conf");
    const std::string mode = conf.count("mode") ? conf["mode"] : "none";
    const std::string state = conf.count("state") ? conf["state"] : "/tmp";
    const int port = conf.count("port") ? std::atoi(conf["port"].c_str()) : 40000;

    sockaddr_in to4{};
    to4.sin_family = AF_INET;
    to4.sin_port = htons(static_cast<std::uint16_t>(port));
    bool have4 =
        conf.count("target4") && inet_pton(AF_INET, conf["target4"].c_str(), &to4.sin_addr) == 1;
    sockaddr_in6 to6{};
    to6.sin6_family = AF_INET6;
    to6.sin6_port = htons(static_cast<std::uint16_t>(port));
    bool have6 =
        conf.count("target6") && inet_pton(AF_INET6, conf["target6"].c_str(), &to6.sin6_addr) == 1;
    if (!have4 && !have6) {
        std::fprintf(stderr, "labpinger: no target in labpinger.conf\n");
        return 2;
    }
    int s4 = have4 ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    int s6 = have6 ? socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;

    Upload upload(conf.count("upload") ? conf["upload"] : "");
    const long gen = nextGeneration(state);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    char payload[128];
    for (long seq = 1; seq <= kLifetimeTicks; ++seq) {
        if (s4 >= 0) {
            int n = std::snprintf(payload, sizeof payload, "VTLAB %s %ld %ld 4", mode.c_str(), gen,
                                  seq);
            sendto(s4, payload, static_cast<std::size_t>(n), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to4), sizeof to4);
        }
        if (s6 >= 0) {
            int n = std::snprintf(payload, sizeof payload, "VTLAB %s %ld %ld 6", mode.c_str(), gen,
                                  seq);
            sendto(s6, payload, static_cast<std::size_t>(n), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to6), sizeof to6);
        }
        upload.tick(nowNs());
        next.tv_nsec += kIntervalNs;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    return 0;
}
