// The lab's far side of an upload: a TCP listener on the internet host that takes whatever is sent
// and throws it away, as a peer of a file-sharing client takes a file. Its acknowledgements are the
// traffic that such an upload brings back down the tunnel.
//
//   labsink ADDR:PORT [--stats FILE]
//
// With --stats it rewrites FILE once a second with "bytes N" and "connections N".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: labsink ADDR:PORT [--stats FILE]\n");
        return 2;
    }
    const std::string at = argv[1];
    const std::string statsFile = argc > 3 && std::strcmp(argv[2], "--stats") == 0 ? argv[3] : "";
    auto colon = at.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(at.c_str() + colon + 1)));
    if (colon == std::string::npos ||
        inet_pton(AF_INET, at.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "labsink: bad address %s\n", at.c_str());
        return 2;
    }
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(ls, 16) != 0) {
        std::fprintf(stderr, "labsink: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::vector<pollfd> fds{{ls, POLLIN, 0}};
    unsigned long long bytes = 0, connections = 0;
    std::time_t lastStats = 0;
    static char buf[1 << 16];
    for (;;) {
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return 1;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == ls) {
                int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) {
                    fds.push_back({c, POLLIN, 0});
                    ++connections;
                }
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                bytes += static_cast<unsigned long long>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
        const std::time_t now = std::time(nullptr);
        if (!statsFile.empty() && now != lastStats) {
            lastStats = now;
            std::string tmp = statsFile + ".new";
            if (FILE* f = std::fopen(tmp.c_str(), "w")) {
                std::fprintf(f, "bytes %llu\nconnections %llu\n", bytes, connections);
                std::fclose(f);
                std::rename(tmp.c_str(), statsFile.c_str());
            }
        }
    }
}
