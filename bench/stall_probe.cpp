// How long the user-interface thread is kept from its events, under the program's real Qt loop:
// a probe timer asks to run every 10 ms and notes how late it comes, while a 500 ms timer of a
// form does, on the real Linux platform, what the supervision's ticks do:
//   idle       nothing (the loop's own lateness, the baseline)
//   watching   one look of the link watch at the tunnel's far end: the replies and the device's
//              counter taken in, the echo that is due sent, nothing awaited
//   dropping   the process list and the address table, read as a drop and an address search do
//   silent     the same look at an address that does not answer: the bursts of echoes that a
//              silence brings go out, the window should not notice
// It prints, per phase, the time one tick's work took and the probe's lateness; nothing is
// asserted. The echoes need ICMP datagram sockets for this group (or root); the default target
// is the loopback and the default silent address a documentation address bound to the loopback
// device, so the probe sends nothing off this computer.
//
// Usage: bench_stall_probe [--seconds N] [--target ADDRESS] [--silent ADDRESS] [--device NAME]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/Form.h"
#include "network/NetworkTiming.h"
#include "network/TunnelWatch.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxIcmp.h"
#include "platform/linux/LinuxProcesses.h"
#include "qt/QtLoop.h"
#include "supervisor/SupervisorTiming.h"

namespace {

// The probe asks often enough to see a stall of a few milliseconds.
constexpr int kProbeIntervalMs = 10;
constexpr int kTickIntervalMs = vt::supervisor::kPingWatchMs;

struct Figures {
    std::vector<double> work;      // ms of one tick's work
    std::vector<double> lateness;  // ms the probe came after it was due
};

double at(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 10;
    std::string target = "127.0.0.1", silent = "192.0.2.1", device;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--target")) target = argv[i + 1];
        if (!std::strcmp(argv[i], "--silent")) silent = argv[i + 1];
        if (!std::strcmp(argv[i], "--device")) device = argv[i + 1];
    }

    vt::qt::QtLoop loop;
    vt::linuxos::LinuxIcmp icmp;
    vt::linuxos::LinuxAddressTables tables;
    vt::linuxos::LinuxProcesses processes;
    bool noSocket = false;
    // A watch as the supervision makes one; a verdict of death starts it again, as a redial does.
    auto watchOf = [&](const std::string& address, const std::string& on) {
        const auto to = icmp.resolve(address).value_or(0);
        auto echoes = icmp.watchEchoes(to, on, vt::network::WatchRequest());
        noSocket = noSocket || !echoes;
        return std::make_unique<vt::network::TunnelWatch>(
            loop, to, std::move(echoes), tables.watchDevice(0, on), vt::network::RoundTrip{});
    };
    std::unique_ptr<vt::network::TunnelWatch> live, quiet;
    auto look = [&](std::unique_ptr<vt::network::TunnelWatch>& w, const std::string& address,
                    const std::string& on) {
        if (!w || w->look() == vt::network::Verdict::Dead) w = watchOf(address, on);
    };
    struct Phase {
        const char* name;
        std::function<void()> work;
    };
    std::vector<Phase> phases = {
        {"idle", nullptr},
        {"watching", [&] { look(live, target, device); }},
        {"dropping",
         [&] {
             auto list = processes.snapshot();
             auto rows = tables.addresses();
             (void)list;
             (void)rows;
         }},
    };
    // The silent address is asked on the loopback device unless told otherwise: nothing leaves.
    phases.push_back({"silent", [&] { look(quiet, silent, device.empty() ? "lo" : device); }});

    vt::forms::Form form("frmBench");
    auto& tick = form.add(vt::forms::Kind::Timer, "timerPing");
    loop.bind(form);

    std::printf("bench_stall_probe: %d s per phase, probe every %d ms, tick every %d ms\n", seconds,
                kProbeIntervalMs, kTickIntervalMs);
    std::printf("  %-9s %6s %10s %10s %12s %12s %12s\n", "phase", "ticks", "work p50", "work max",
                "late p50", "late p99", "late max");
    for (auto& phase : phases) {
        Figures f;
        QElapsedTimer clock;
        clock.start();
        double due = kProbeIntervalMs;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            f.lateness.push_back(std::max(0.0, now - due));
            due = now + kProbeIntervalMs;
        });
        tick.onTimer = [&] {
            if (!phase.work) return;
            QElapsedTimer t;
            t.start();
            phase.work();
            f.work.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        };
        tick.setInterval(kTickIntervalMs).setEnabled(true);
        probe.start(kProbeIntervalMs);
        loop.waitWithEvents(seconds * 1000);
        probe.stop();
        tick.setEnabled(false);
        std::printf("  %-9s %6zu %7.2f ms %7.2f ms %9.2f ms %9.2f ms %9.2f ms\n", phase.name,
                    f.work.size(), at(f.work, 0.5), at(f.work, 1.0), at(f.lateness, 0.5),
                    at(f.lateness, 0.99), at(f.lateness, 1.0));
    }
    loop.unbind(form);
    if (noSocket)
        std::printf(
            "bench_stall_probe: no echo socket could be opened here; the looks read the "
            "device only\n");
    return 0;
}
