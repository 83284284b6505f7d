// Runs the echo service as whoever starts it, so that a test can start it as an ordinary user
// with no capability at all (setpriv) and read the outcome from the exit status:
//   echo_probe ADDRESS           one echo
//   echo_probe ADDRESS DEVICE    watches through DEVICE one after the other, as a watch is made
//                                for each connection: three echoes each, waited for up to a second;
//                                answered when every watch was
// Exit status: 0 answered, 1 not answered, 2 no socket, 3 the process holds a capability.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/LinuxIcmp.h"

namespace {

// True when any capability line of the process status is not all zeroes.
bool holdsAnyCapability() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Cap", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        if (name == "CapInh" || name == "CapPrm" || name == "CapEff" || name == "CapBnd" ||
            name == "CapAmb") {
            if (line.find_first_not_of("0\t ", colon + 1) != std::string::npos) {
                std::printf("%s\n", line.c_str());
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: echo_probe ADDRESS [DEVICE]\n");
        return 64;
    }
    if (holdsAnyCapability()) return 3;
    vt::linuxos::LinuxIcmp icmp;
    const vt::platform::EchoRequest request{255, std::string(32, 'A'), 200};
    const auto target = icmp.resolve(argv[1]);
    if (!target) return 1;
    if (argc == 2) {
        auto r = icmp.echo(*target, request);
        if (r.outcome == vt::platform::EchoOutcome::NoSocket) return 2;
        return r.outcome == vt::platform::EchoOutcome::Replied && r.status == 0 ? 0 : 1;
    }
    for (int round = 0; round < 3; ++round) {
        auto watch = icmp.watchEchoes(*target, argv[2], request);
        if (!watch) return 2;
        for (int i = 0; i < 3; ++i) watch->send();
        bool answered = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!answered && std::chrono::steady_clock::now() < until) {
            answered = !watch->replies().empty();
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!answered) return 1;
    }
    return 0;
}
