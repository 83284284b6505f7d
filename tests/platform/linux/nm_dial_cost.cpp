// The cost of a dial that never ends: the stand-in NetworkManager keeps the VPN activating for
// good, as for a server that never answers, and the dial waits for it the given number of seconds
// with the user-interface thread idle. It prints the CPU time each of the program's threads and
// the stand-in spent meanwhile, how often they ran, and how soon a cancel ended the dial.
// Given an entry, it dials that one through the NetworkManager of the system bus instead (the
// lab's, with its server stopped). Nothing is asserted.
//
// With a number of attempts, it then plays the reconnection loop's platform side that many times
// more: the entry dialled, given up after the seconds, hung up and waited for until no VPN is
// active, and prints what one attempt cost the program (its whole CPU time, finished threads
// included).
//
// Usage: nm_dial_cost [seconds, 30] [entry] [attempts, 0]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/NmRemoteAccess.h"
#include "tests/harness/QtTestLoop.h"
#include "tests/platform/linux/NmStandIn.h"

namespace {

struct Run {
    double cpuMs = 0;
    long long slices = 0;  // times the thread was put on a CPU
};

// Every thread of a process, by its id, with its name.
std::map<std::string, std::pair<std::string, Run>> threadsOf(pid_t pid) {
    std::map<std::string, std::pair<std::string, Run>> out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream stat(t.path() / "schedstat");
        std::ifstream comm(t.path() / "comm");
        long long ns = 0, waited = 0, slices = 0;
        std::string name;
        if (!(stat >> ns >> waited >> slices)) continue;
        std::getline(comm, name);
        out[t.path().filename().string()] = {name, {ns / 1e6, slices}};
    }
    return out;
}

Run total(const std::map<std::string, std::pair<std::string, Run>>& threads) {
    Run r;
    for (const auto& [id, t] : threads) {
        r.cpuMs += t.second.cpuMs;
        r.slices += t.second.slices;
    }
    return r;
}

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void waitIdle(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!done || done() || clock.elapsed() >= ms) loop.quit();
    });
    tick.start(done ? 1 : ms);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string entry = argc > 2 ? argv[2] : "labvpn";
    std::unique_ptr<vt::testkit::PrivateBus> bus;
    std::unique_ptr<vt::testkit::NmStandIn> standIn;
    pid_t nmPid = -1;
    if (argc > 2) {
        auto reply = QDBusConnection::systemBus().interface()->servicePid(
            QStringLiteral("org.freedesktop.NetworkManager"));
        if (!reply.isValid()) {
            std::fprintf(stderr, "nm_dial_cost: no NetworkManager on the system bus\n");
            return 1;
        }
        nmPid = static_cast<pid_t>(reply.value());
    } else {
        bus = std::make_unique<vt::testkit::PrivateBus>();
        if (bus->address.empty()) {
            std::fprintf(stderr, "nm_dial_cost: needs /usr/bin/dbus-daemon\n");
            return 1;
        }
        standIn = std::make_unique<vt::testkit::NmStandIn>(bus->address, R"({"connections": [
            {"id": "lan", "type": "802-3-ethernet", "interface": "eth0", "active": true,
             "states": "2"},
            {"id": "labvpn", "type": "vpn", "interface": "tun0", "states": "1"}]})");
        if (!standIn->ready()) {
            std::fprintf(stderr, "nm_dial_cost: the stand-in did not start\n");
            return 1;
        }
        nmPid = standIn->pid;
    }
    vt::testkit::QtTestLoop loop;
    auto connection = bus ? QDBusConnection::connectToBus(QString::fromStdString(bus->address),
                                                          QStringLiteral("cost"))
                          : QDBusConnection::systemBus();
    std::optional<vt::platform::DialOutcome> got;
    {
        vt::linuxos::NmRemoteAccess ras(loop, connection);
        const auto ours0 = threadsOf(getpid());
        const auto theirs0 = total(threadsOf(nmPid));
        QElapsedTimer clock;
        clock.start();
        ras.dial(entry, [&](vt::platform::DialOutcome o) { got = o; });
        waitIdle(seconds * 1000);
        const auto ours1 = threadsOf(getpid());
        const auto theirs1 = total(threadsOf(nmPid));
        const auto waited = clock.elapsed();

        std::printf("dial pending for %lld ms (%s)\n", static_cast<long long>(waited),
                    got ? "it ended: not the world this measures" : "still pending");
        std::printf("%-8s %-18s %10s %8s\n", "thread", "name", "cpu ms", "runs");
        for (const auto& [id, t] : ours1) {
            Run before;
            if (auto it = ours0.find(id); it != ours0.end()) before = it->second.second;
            std::printf("%-8s %-18s %10.2f %8lld\n", id.c_str(), t.first.c_str(),
                        t.second.cpuMs - before.cpuMs, t.second.slices - before.slices);
        }
        const Run a = total(ours0), b = total(ours1);
        std::printf("program: %.2f ms of CPU in %d s (%.3f ms/s), %lld runs\n", b.cpuMs - a.cpuMs,
                    seconds, (b.cpuMs - a.cpuMs) / seconds, b.slices - a.slices);
        std::printf("%s: %.2f ms of CPU, %lld runs\n",
                    standIn ? "stand-in NetworkManager" : "NetworkManager",
                    theirs1.cpuMs - theirs0.cpuMs, theirs1.slices - theirs0.slices);

        clock.restart();
        ras.cancelDial();
        waitIdle(5000, [&] { return got.has_value(); });
        std::printf("cancel -> report: %lld ms, code %d\n", static_cast<long long>(clock.elapsed()),
                    got ? got->returnCode : -1);

        const int attempts = argc > 3 ? std::atoi(argv[3]) : 0;
        vt::platform::PhoneEntry phone{entry, ""};
        for (const auto& e : ras.phoneBook())
            if (e.name == entry) phone = e;
        auto hangUpAll = [&] {
            if (got && got->handle) ras.hangUp(got->handle);
            for (int i = 0; i < 20 && !ras.activeConnections().empty(); ++i) waitIdle(50);
        };
        hangUpAll();
        const double cpu0 = processCpuMs();
        const auto theirs2 = total(threadsOf(nmPid));
        clock.restart();
        // The report ends the wait itself: a wait that looked every millisecond would cost more
        // than what it measures.
        QEventLoop* waiting = nullptr;
        auto waitReport = [&](int ms) {
            if (got) return;
            QEventLoop loop;
            waiting = &loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
            waiting = nullptr;
        };
        for (int k = 0; k < attempts; ++k) {
            got.reset();
            ras.dialEntry(phone, "", [&](vt::platform::DialOutcome o) {
                got = o;
                if (waiting) waiting->quit();
            });
            waitReport(seconds * 1000);
            if (!got) ras.cancelDial();
            waitReport(5000);
            hangUpAll();
        }
        if (attempts > 0) {
            const double cpu = processCpuMs() - cpu0;
            const auto theirs3 = total(threadsOf(nmPid));
            std::printf(
                "%d attempts in %lld ms: %.2f ms of the program's CPU an attempt (%.3f "
                "ms/s), %.2f ms of NetworkManager's\n",
                attempts, static_cast<long long>(clock.elapsed()), cpu / attempts,
                cpu / (clock.elapsed() / 1000.0), (theirs3.cpuMs - theirs2.cpuMs) / attempts);
        }
    }
    if (bus) QDBusConnection::disconnectFromBus(QStringLiteral("cost"));
    return 0;
}
