// The cost of watching, on the simulated computer: the program's own supervision, connected and
// watching the tunnel's far end through the tunnel, for a number of virtual minutes; then drops of
// a server that dies behind a tunnel that stays (the device keeps our address), and
// reconnections. It prints the CPU time the program's code needs per virtual minute and per drop,
// and what the supervision did meanwhile.
// The simulated platform costs next to nothing, so the figures are the core's own work: timers,
// form updates, settings and log writes. Nothing is asserted.
//
// Usage: bench_idle_cost [virtual minutes, 60] [drops, 200]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "supervisor/SupervisorTiming.h"
#include "tests/harness/SimWorld.h"

namespace {

constexpr int kWatchingIntervalMs = vt::supervisor::kPingWatchMs;
constexpr std::int64_t kVirtualMinuteMs = 60'000;
constexpr std::int64_t kSilenceMs = 3000;

double cpuMs() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void configure(vt::testkit::SimWorld& w) {
    w.ras.addEntry("labvpn");
    w.icmp.hostAnswers("192.168.1.1");
    w.tables.addAddress("192.168.1.10", 2);
    w.tables.addNeighbour("192.168.1.1", {0x00, 0x24, 0xd4, 0x01, 0x02, 0x03}, 2);
    w.writeSettings(
        "[Paramètres du VPN]\r\nAdresse IP=\r\n"
        "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.1\r\nActiver=1\r\n"
        "[Autodémarrage]\r\nDémarrer=1\r\nApplications gérées=1\r\n"
        "[Divers]\r\nLog de déconnexions=1\r\n"
        "[Paramètres des applications]\r\nNombre d'applications=1\r\n"
        "Application1=/usr/bin/qbittorrent\r\nCheckbox0=1\r\n");
}

bool watching(vt::testkit::SimWorld& w) {
    return w.prog().state.bVpnConnecte && w.main()("timerPing").interval() <= kWatchingIntervalMs &&
           w.main()("timerPing").enabled() && !w.prog().sup.bRechercheAdresse;
}

bool runUntil(vt::testkit::SimWorld& w, bool (*what)(vt::testkit::SimWorld&), int limitSeconds) {
    for (int i = 0; i < limitSeconds && !what(w); ++i) w.loop.run(1000);
    return what(w);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int drops = argc > 2 ? std::atoi(argv[2]) : 200;
    vt::testkit::SimWorld w;
    configure(w);
    w.ras.dialTakes(200);
    if (w.start()) {
        std::fprintf(stderr, "bench_idle_cost: the program ended at its start\n");
        return 1;
    }
    if (!runUntil(w, watching, 120)) {
        std::fprintf(stderr, "bench_idle_cost: the supervision never reached watching\n");
        return 1;
    }

    const std::size_t echoes0 = w.icmp.sent.size();
    const double cpu0 = cpuMs();
    const std::int64_t virtual0 = w.loop.nowMs();
    for (int m = 0; m < minutes; ++m) w.loop.run(kVirtualMinuteMs);
    const double watchCpu = cpuMs() - cpu0;
    const double watchedMinutes = static_cast<double>(w.loop.nowMs() - virtual0) / kVirtualMinuteMs;
    const std::size_t echoes = w.icmp.sent.size() - echoes0;

    int done = 0;
    const double cpu1 = cpuMs();
    const std::int64_t virtual1 = w.loop.nowMs();
    for (; done < drops; ++done) {
        w.vpn.serverGoesSilent();
        // Longer than the watch's window on a short line: a silence it must take for a drop.
        w.loop.run(kSilenceMs);
        w.vpn.serverBack();
        if (!runUntil(w, watching, 60)) break;
    }
    const double dropCpu = cpuMs() - cpu1;
    const double dropVirtualS = static_cast<double>(w.loop.nowMs() - virtual1) / 1000.0;

    std::printf("bench_idle_cost: the supervision on the simulated computer\n");
    std::printf("  %-46s %12.1f\n", "virtual minutes watched", watchedMinutes);
    std::printf("  %-46s %12.3f\n", "CPU ms per virtual minute of watching",
                watchCpu / watchedMinutes);
    const auto far = w.prog().sup.cibleSonde;
    const std::string target =
        far ? std::to_string(far >> 24) + "." + std::to_string((far >> 16) & 0xFF) + "." +
                  std::to_string((far >> 8) & 0xFF) + "." + std::to_string(far & 0xFF) + " on " +
                  w.prog().sup.tunnel.device
            : std::string("our own address");
    std::printf("  %-46s %12s\n", "watched", target.c_str());
    std::printf("  %-46s %12.1f\n", "echoes per virtual minute",
                static_cast<double>(echoes) / watchedMinutes);
    std::printf("  %-46s %12.2f\n", "CPU us per echo",
                echoes ? 1000.0 * watchCpu / static_cast<double>(echoes) : 0.0);
    std::printf("  %-46s %12d\n", "drops and reconnections", done);
    std::printf("  %-46s %12.3f\n", "CPU ms per drop and reconnection",
                done ? dropCpu / done : 0.0);
    std::printf("  %-46s %12.1f\n", "virtual s per drop and reconnection",
                done ? dropVirtualS / done : 0.0);
    std::printf("  %-46s %12d\n", "drops counted by the program",
                w.prog().state.nNombreDeconnexions);
    std::printf("  %-46s %12zu\n", "managed programs terminated", w.processes.terminated.size());
    std::printf("  %-46s %12zu\n", "managed programs started", w.processes.started.size());
    return done == drops ? 0 : 1;
}
