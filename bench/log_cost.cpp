// The cost of one disconnection log entry as the log grows, on the real file system: a log that
// already holds 0, 10 000 and 100 000 lines (a day of outages at one entry every second or so),
// then entries added one after another, each in a second of its own. For each size it prints the
// first entry of a run (the log is read once), the mean of the following ones, and, beside them,
// what an entry costs when the whole file is read and written again for it. Nothing is asserted.
//
// Usage: bench_log_cost [entries per size, 2000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/LinuxSystem.h"
#include "support/IniFiles.h"
#include "support/ProfileFile.h"
#include "tests/harness/SimWorld.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wall clock that moves one second at each reading, so that entries never share a second.
class SteppedClock : public vt::linuxos::LinuxSystem {
  public:
    vt::platform::LocalDateTime localNow() override { return at(next_++); }
    static vt::platform::LocalDateTime at(long second) {
        const long day = second / 86400, s = second % 86400;
        return {2027,
                1 + static_cast<int>(day / 28 % 12),
                1 + static_cast<int>(day % 28),
                static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60)};
    }
    long next_ = 0;
};

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The log with `lines` entries of earlier seconds, in the file's own form.
void prefill(const std::string& path, long lines, long firstSecond) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Log info]\r\n";
    for (long i = 0; i < lines; ++i)
        out << vt::support::logKey(SteppedClock::at(firstSecond + i))
            << (i % 2 ? "= connexion\r\n"
                      : "= d\xE9"
                        "connexion\r\n");
}

// An entry as the whole file was read and written again for it.
void rewrittenEntry(vt::platform::System& system, const std::string& path, const std::string& key) {
    (void)vt::support::profileKeys(system, path, "Log info");
    (void)vt::support::profileWrite(system, path, "Log info", key, " connexion");
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 2000;
    vt::testkit::SimWorld w;
    SteppedClock system;
    vt::platform::Platform p{w.loop,      w.desktop, w.tray,       system,   *w.instance,
                             w.ras,       w.icmp,    w.tables,     w.routes, w.processes,
                             w.trayIcons, w.http,    w.desktopUser};
    const std::string folder = w.folder.file("bench");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    system.holdFolder(folder);
    const std::string path = folder + "/" + vt::support::kLogDisconnections + ".log";

    std::printf("%10s %12s %14s %16s %12s\n", "lines", "first (us)", "then (us/line)",
                "rewrite (us/line)", "file (KB)");
    for (const long lines : {0L, 10'000L, 100'000L}) {
        prefill(path, lines, 0);
        system.next_ = lines;
        vt::support::Core core(p, folder);  // a fresh run: the log is not known yet
        Clock::time_point t0 = Clock::now();
        vt::support::WriteLog(core, vt::support::kLogDisconnections, " d\u00e9connexion");
        const double first = microseconds(Clock::now() - t0);
        t0 = Clock::now();
        for (int i = 0; i < entries; ++i)
            vt::support::WriteLog(core, vt::support::kLogDisconnections,
                                  i % 2 ? " d\u00e9connexion" : " connexion");
        const double then = microseconds(Clock::now() - t0) / entries;

        // The same log again, each entry rewriting it: fewer entries, it is slow.
        prefill(path, lines, 0);
        const int rewrites = lines >= 100'000 ? 20 : 200;
        t0 = Clock::now();
        for (int i = 0; i < rewrites; ++i)
            rewrittenEntry(system, path, vt::support::logKey(SteppedClock::at(lines + i)));
        const double rewrite = microseconds(Clock::now() - t0) / rewrites;
        std::error_code ec;
        const double kb = static_cast<double>(std::filesystem::file_size(path, ec)) / 1024;
        std::printf("%10ld %12.1f %14.2f %16.1f %12.0f\n", lines, first, then, rewrite, kb);
    }
    return 0;
}
