// What one long outage costs and shows, on the simulated computer: the program watches its
// tunnel, the server dies for an hour (its dials find nobody and resend their handshakes), then
// comes back. For each mode it prints what the user was told meanwhile (log lines, balloons, tray
// tip changes), the route switches the loop asked for, how often Config. could be pressed in the
// outage's first minutes, and the CPU the program's own code took per second of the outage.
// The simulated platform costs next to nothing, so the CPU is the core's own work. Nothing is
// asserted.
//
// Usage: bench_outage_hour [virtual minutes of outage, 60]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "support/Cp1252.h"
#include "tests/harness/SimWorld.h"

namespace {

using What = vt::sim::RouteLaunch::What;
constexpr const char* kGateway = "192.168.1.1";
constexpr std::int64_t kSampleMs = 10;
constexpr std::int64_t kFirstMinutesMs = 3 * 60 * 1000;

double cpuMs() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Mode {
    const char* name;
    bool exclusive, blocking, serversKnown;
    // Dials that find the server away wait for it and resend their handshakes; otherwise they
    // fail once their time is up, and the loop turns faster.
    bool handshakesResent;
};

void configure(vt::testkit::SimWorld& w, const Mode& m) {
    auto flag = [](bool b) { return b ? "1" : "0"; };
    w.ras.addEntry("labvpn");
    if (m.serversKnown) w.ras.serverOf("labvpn", {"203.0.113.7"});
    w.icmp.hostAnswers(kGateway);
    w.tables.addAddress("192.168.1.10", 2);
    w.tables.addNeighbour(kGateway, {0x00, 0x24, 0xd4, 0x01, 0x02, 0x03}, 2);
    w.writeSettings(std::string("[Paramètres du VPN]\r\nAdresse IP=\r\n") +
                    "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=" + kGateway +
                    "\r\nActiver=" + flag(m.exclusive) +
                    "\r\nBloquer internet pendant la reconnexion=" + flag(m.blocking) + "\r\n" +
                    "[Divers]\r\nLog de déconnexions=1\r\n"
                    "[Paramètres des applications]\r\nNombre d'applications=1\r\n"
                    "Application1=/usr/bin/qbittorrent\r\nCheckbox0=1\r\n");
}

bool watching(vt::testkit::SimWorld& w) {
    auto& t = w.main()("timerPing");
    return w.prog().state.bVpnConnecte && t.enabled() && t.interval() <= 500 &&
           !w.prog().sup.bRechercheAdresse && w.prog().sup.veille;
}

bool runUntilWatching(vt::testkit::SimWorld& w, int limitSeconds) {
    for (int i = 0; i < limitSeconds * 10 && !watching(w); ++i) w.loop.run(100);
    return watching(w);
}

struct Figures {
    std::size_t logLines = 0, logBytes = 0, drops = 0, connections = 0;
    std::size_t balloons = 0, tipChanges = 0, trayUpdates = 0;
    std::size_t addBack = 0, deleteDefault = 0, keepServers = 0, holdBlock = 0;
    std::size_t dials = 0;
    int counted = 0;
    double configUsable = 0, cpuMsPerS = 0;
    bool back = false;
};

std::size_t countOf(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

Figures run(const Mode& m, int minutes) {
    Figures f;
    vt::testkit::SimWorld w;
    configure(w, m);
    w.ras.dialTakes(400);
    w.ras.handshakesRetried(m.handshakesResent);
    if (w.start()) return f;
    w.processes.process("qbittorrent");
    w.main()("cmdDemarrer").click();
    if (!runUntilWatching(w, 120)) return f;
    // The log's entries are a second apart.
    w.loop.run(2000);

    const std::string log0 = w.folder.read("Déconnexions.log");
    const std::size_t sent0 = w.tray.sent.size(), routes0 = w.routes.launches.size(),
                      dials0 = w.ras.dials().size();
    std::string tip = w.tray.sent.empty() ? std::string() : w.tray.sent.back().tip;

    const double cpu0 = cpuMs();
    const std::int64_t t0 = w.loop.nowMs();
    w.vpn.serverDies();
    // Looked at as events of their own, so that they also land inside the program's waits.
    std::int64_t usable = 0, samples = 0;
    std::function<void()> sample = [&] {
        ++samples;
        usable += w.main()("cmdConfigurer").enabled() ? 1 : 0;
        if (w.loop.nowMs() - t0 < kFirstMinutesMs) w.loop.after(kSampleMs, sample);
    };
    w.loop.after(kSampleMs, sample);
    const std::int64_t endAt = t0 + static_cast<std::int64_t>(minutes) * 60'000;
    if (w.loop.nowMs() < endAt) w.loop.run(endAt - w.loop.nowMs());
    const double cpu = cpuMs() - cpu0;
    const double seconds = static_cast<double>(w.loop.nowMs() - t0) / 1000.0;

    w.vpn.serverBack();
    f.back = runUntilWatching(w, 120);
    w.loop.run(1000);

    const std::string log = w.folder.read("Déconnexions.log");
    const std::string added = vt::support::cp1252ToUtf8(log.substr(log0.size()));
    f.logBytes = log.size() - log0.size();
    f.logLines = countOf(added, "\r\n");
    f.drops = countOf(added, "= déconnexion\r\n");
    f.connections = countOf(added, "= connexion\r\n");
    for (std::size_t i = sent0; i < w.tray.sent.size(); ++i) {
        const auto& s = w.tray.sent[i];
        if (s.op == vt::sim::SimTray::Op::Balloon) ++f.balloons;
        if (s.op != vt::sim::SimTray::Op::Update) continue;
        ++f.trayUpdates;
        if (s.tip != tip) ++f.tipChanges;
        tip = s.tip;
    }
    for (std::size_t i = routes0; i < w.routes.launches.size(); ++i)
        switch (w.routes.launches[i].what) {
            case What::AddDefault:
                ++f.addBack;
                break;
            case What::DeleteDefault:
                ++f.deleteDefault;
                break;
            case What::KeepServersOnly:
                ++f.keepServers;
                break;
            case What::HoldBlock:
                ++f.holdBlock;
                break;
            default:
                break;
        }
    f.dials = w.ras.dials().size() - dials0;
    f.counted = w.prog().state.nNombreDeconnexions;
    f.configUsable =
        samples ? 100.0 * static_cast<double>(usable) / static_cast<double>(samples) : 0.0;
    f.cpuMsPerS = cpu / seconds;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const Mode modes[] = {
        {"plain", false, false, false, true},
        {"plain, dials failing at once", false, false, false, false},
        {"exclusive", true, false, false, true},
        {"blocking, servers known", true, true, true, true},
        {"blocking, no server address", true, true, false, true},
        {"blocking, no server address, dials failing at once", true, true, false, false},
    };
    std::printf("bench_outage_hour: a dead server for %d virtual minutes, then back\n", minutes);
    bool all = true;
    for (const auto& m : modes) {
        const Figures f = run(m, minutes);
        all = all && f.back;
        std::printf("%s\n", m.name);
        std::printf("  %-48s %10zu\n", "dials", f.dials);
        std::printf("  %-48s %10zu\n", "log lines", f.logLines);
        std::printf("  %-48s %10zu\n", "  of which \" déconnexion\"", f.drops);
        std::printf("  %-48s %10zu\n", "  of which \" connexion\"", f.connections);
        std::printf("  %-48s %10zu\n", "log bytes", f.logBytes);
        std::printf("  %-48s %10d\n", "drops counted", f.counted);
        std::printf("  %-48s %10zu\n", "balloons", f.balloons);
        std::printf("  %-48s %10zu\n", "tray tip changes", f.tipChanges);
        std::printf("  %-48s %10zu\n", "tray icon updates", f.trayUpdates);
        std::printf("  %-48s %10zu\n", "routes given back (Reapply, saved settings)", f.addBack);
        std::printf("  %-48s %10zu\n", "routes deleted (Reapply, never-default)", f.deleteDefault);
        std::printf("  %-48s %10zu\n", "servers kept open through the box", f.keepServers);
        std::printf("  %-48s %10zu\n", "block held", f.holdBlock);
        std::printf("  %-48s %10.1f\n", "% of the first 3 minutes Config. was usable",
                    f.configUsable);
        std::printf("  %-48s %10.3f\n", "CPU ms per second of outage", f.cpuMsPerS);
        std::printf("  %-48s %10s\n", "watching again after the server's return",
                    f.back ? "yes" : "NO");
    }
    return all ? 0 : 1;
}
