// The block lab's hands: the exclusive mode's switches, made by the program's own Linux services
// against the NetworkManager of the world it runs in. One command a line on standard input, as
// the supervision would make them over a run (the switch remembers the box's device between
// them, as in the program); one answer a line, "ok <ms> [what]" or "failed <ms> <number> <why>".
// The fixture kills it (SIGKILL) as a crash would, and starts another as the next run.
//   close GATEWAY                 the VPN is up: the box's defaults go, the block comes
//   keep GATEWAY SERVER...        the VPN is away: only its servers stay reachable
//   open GATEWAY INTERFACE        Stop: the box as its settings have it, the block goes
//   present                       "ok <ms> yes" / "ok <ms> no": is a block in place
//   dial ENTRY INTERFACE          the redial, based on the box's device
#include <net/if.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxRouteSwitch.h"
#include "platform/linux/NmRemoteAccess.h"
#include "tests/harness/QtTestLoop.h"

namespace {

int report(const vt::platform::LaunchResult& r, const QElapsedTimer& clock,
           const std::string& what = "") {
    if (r)
        std::printf("ok %lld%s%s\n", static_cast<long long>(clock.elapsed()),
                    what.empty() ? "" : " ", what.c_str());
    else
        std::printf("failed %lld %d %s\n", static_cast<long long>(clock.elapsed()), r.errorNumber,
                    r.description.c_str());
    return r ? 0 : 1;
}

int run(vt::linuxos::LinuxRouteSwitch& routes, vt::linuxos::NmRemoteAccess& ras,
        vt::testkit::QtTestLoop& loop, const std::vector<std::string>& a) {
    QElapsedTimer clock;
    clock.start();
    const std::string& what = a[0];
    if (what == "close" && a.size() == 2) return report(routes.deleteDefaultRoute(a[1]), clock);
    if (what == "keep" && a.size() >= 3)
        return report(routes.keepServersOnly(a[1], {a.begin() + 2, a.end()}), clock);
    if (what == "open" && a.size() == 3) {
        auto r = routes.addDefaultRoute(a[1], static_cast<int>(::if_nametoindex(a[2].c_str())));
        auto l = routes.liftBlock();
        return report(r ? l : r, clock);
    }
    if (what == "present") {
        auto p = routes.blockInPlace();
        if (!p) return report({false, 0, "NetworkManager cannot say"}, clock);
        return report(vt::platform::LaunchResult::started(), clock, *p ? "yes" : "no");
    }
    if (what == "dial" && a.size() == 3) {
        std::optional<vt::platform::DialOutcome> got;
        ras.dialOn(a[1], a[2], [&](vt::platform::DialOutcome o) { got = o; });
        while (!got && clock.elapsed() < 40000) loop.waitWithEvents(5);
        if (!got) return report({false, 0, "no report"}, clock);
        if (got->returnCode != 0)
            return report({false, got->returnCode, "dial refused or failed"}, clock);
        return report(vt::platform::LaunchResult::started(), clock);
    }
    return report({false, 0, "unknown command"}, clock);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vt::testkit::QtTestLoop loop;
    vt::linuxos::LinuxRouteSwitch routes;
    vt::linuxos::NmRemoteAccess ras(loop);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::vector<std::string> a{std::istream_iterator<std::string>(words), {}};
        if (!a.empty()) run(routes, ras, loop, a);
    }
    return 0;
}
