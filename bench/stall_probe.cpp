// How long the user-interface thread is kept from its events, under the program's real Qt loop:
// a probe timer asks to run every 10 ms and notes how late it comes, while a 500 ms timer of a
// form does, on the real Linux platform, what the supervision's ticks do:
//   idle       nothing (the loop's own lateness, the baseline)
//   watching   three echoes sent together to the tunnel's far end and awaited with events running,
//              as every watching tick does
//   dropping   the process list and the address table, read as a drop and an address search do
//   silent     the same echoes to an address that does not answer: the tick waits its whole
//              time-out, the window should not notice
// It prints, per phase, the time one tick's work took and the probe's lateness; nothing is
// asserted. The echoes need ICMP datagram sockets for this group (or root); the default target
// is the loopback and the default silent address a documentation address bound to the loopback
// device, so the probe sends nothing off this computer. Where this platform cannot send echoes
// together, a stand-in batch (answered at once, or never for the silent phase) keeps the wait
// itself measured, and the bench says so.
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
#include "network/TunnelProbe.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxIcmp.h"
#include "platform/linux/LinuxProcesses.h"
#include "qt/QtLoop.h"
#include "supervisor/SupervisorTiming.h"

namespace {

// The probe asks often enough to see a stall of a few milliseconds.
constexpr int kProbeIntervalMs = 10;
constexpr int kTickIntervalMs = vt::supervisor::kPingWatchMs;
constexpr int kEchoesPerTick = vt::supervisor::kEchoesPerTick;

struct Figures {
    std::vector<double> work;      // ms of one tick's work
    std::vector<double> lateness;  // ms the probe came after it was due
};

// Echoes sent together through the Linux platform, or a stand-in when it cannot send them so.
class BatchOrStandIn : public vt::platform::Icmp {
  public:
    explicit BatchOrStandIn(vt::linuxos::LinuxIcmp& real) : real_(real) {}
    std::optional<vt::platform::Ipv4> resolve(const std::string& host) override {
        return real_.resolve(host);
    }
    vt::platform::EchoReply echo(vt::platform::Ipv4 target,
                                 const vt::platform::EchoRequest& r) override {
        return real_.echo(target, r);
    }
    std::unique_ptr<vt::platform::EchoBatch> sendEchoes(
        vt::platform::Ipv4 target, const std::string& device, int count,
        const vt::platform::EchoRequest& r) override {
        if (auto b = real_.sendEchoes(target, device, count, r)) return b;
        standIn = true;
        return std::make_unique<Fixed>(answers);
    }
    bool standIn = false;
    bool answers = true;  // what the stand-in says

  private:
    struct Fixed : vt::platform::EchoBatch {
        explicit Fixed(bool a) : a_(a) {}
        bool answered() override { return a_; }
        bool a_;
    };
    vt::linuxos::LinuxIcmp& real_;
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
    BatchOrStandIn batches(icmp);
    // The silent address is asked on the loopback device unless told otherwise: nothing leaves.
    auto echoes = [&](const std::string& address, const std::string& on, bool standInAnswers) {
        auto to = icmp.resolve(address);
        batches.answers = standInAnswers;
        return to && vt::network::SendEchoesAndWait(loop, batches, *to, on, kEchoesPerTick) ==
                         vt::network::Echoes::Answered;
    };
    struct Phase {
        const char* name;
        std::function<void()> work;
    };
    std::vector<Phase> phases = {
        {"idle", nullptr},
        {"watching", [&] { echoes(target, device, true); }},
        {"dropping",
         [&] {
             auto list = processes.snapshot();
             auto rows = tables.addresses();
             (void)list;
             (void)rows;
         }},
    };
    phases.push_back({"silent", [&] { echoes(silent, device.empty() ? "lo" : device, false); }});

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
    if (batches.standIn)
        std::printf(
            "bench_stall_probe: this platform sends no echoes together yet; a stand-in batch "
            "took their place, so the figures are the wait's own\n");
    return 0;
}
