// How long the user-interface thread is kept from its events, under the program's real Qt loop:
// a probe timer asks to run every 10 ms and notes how late it comes, while a 500 ms timer of a
// form does, on the real Linux platform, what the supervision's ticks do:
//   idle       nothing (the loop's own lateness, the baseline)
//   watching   three echoes to the tunnel's address, as every watching tick sends them
//   dropping   the process list and the address table, read as a drop and an address search do
//   silent     three echoes to an address that does not answer (only with --silent ADDRESS)
// It prints, per phase, the time one tick's work took and the probe's lateness; nothing is
// asserted. The echoes need the raw-socket right (or ICMP datagram sockets for this group); the
// default target is the loopback, so the probe sends nothing off this computer.
//
// Usage: bench_stall_probe [--seconds N] [--target ADDRESS] [--silent ADDRESS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "network/NetworkTiming.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxIcmp.h"
#include "platform/linux/LinuxProcesses.h"
#include "supervisor/SupervisorTiming.h"
#include "ui/forms/Form.h"
#include "ui/qt/QtLoop.h"

namespace {

// The probe asks often enough to see a stall of a few milliseconds.
constexpr int kProbeIntervalMs = 10;
constexpr int kTickIntervalMs = vt::supervisor::kPingWatchMs;
constexpr int kEchoesPerTick = vt::supervisor::kEchoesPerTick;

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
    std::string target = "127.0.0.1", silent;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--target")) target = argv[i + 1];
        if (!std::strcmp(argv[i], "--silent")) silent = argv[i + 1];
    }

    vt::qt::QtLoop loop;
    vt::linuxp::LinuxIcmp icmp;
    vt::linuxp::LinuxAddressTables tables;
    vt::linuxp::LinuxProcesses processes;
    const vt::platform::EchoRequest request{
        vt::network::kPingTtl, std::string(vt::network::kPingDataSize, vt::network::kPingDataByte),
        vt::network::kPingTimeoutMs};

    auto echoes = [&](const std::string& address) {
        auto to = icmp.resolve(address);
        int answered = 0;
        for (int i = 0; to && i < kEchoesPerTick; ++i)
            if (icmp.echo(*to, request).outcome == vt::platform::EchoOutcome::Replied) ++answered;
        return answered;
    };
    if (auto to = icmp.resolve(target);
        !to || icmp.echo(*to, request).outcome == vt::platform::EchoOutcome::NoSocket) {
        std::printf(
            "bench_stall_probe: no echo socket here (needs root or CAP_NET_RAW); "
            "the echo phases measure the failed attempt only\n");
    }

    struct Phase {
        const char* name;
        std::function<void()> work;
    };
    std::vector<Phase> phases = {
        {"idle", nullptr},
        {"watching", [&] { echoes(target); }},
        {"dropping",
         [&] {
             auto list = processes.snapshot();
             auto rows = tables.addresses();
             (void)list;
             (void)rows;
         }},
    };
    if (!silent.empty()) phases.push_back({"silent", [&] { echoes(silent); }});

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
    return 0;
}
