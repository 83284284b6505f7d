// The exclusive mode's switch against a real NetworkManager, run by tests/platform/linux/nm_lab.sh
// in its "routes" world inside the lab's client namespace: the box offers IPv4 and IPv6, the VPN
// runs through it. VT_NM_LAB says which world the script made: "running", "frozen" (NetworkManager
// stopped with SIGSTOP) or "absent" (no NetworkManager, or no system bus at all).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "network/ExclusiveRoute.h"
#include "platform/linux/LinuxAddressTables.h"
#include "platform/linux/LinuxRouteSwitch.h"
#include "platform/linux/NmRemoteAccess.h"
#include "tests/harness/QtTestLoop.h"
#include "tests/harness/SimWorld.h"
#include "tests/network/Netns.h"

namespace vt::network {
using vt::testkit::QtTestLoop;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool ctl(const QStringList& args) {
    return QProcess::execute(QString::fromStdString(env("VT_NM_CTL")), args) == 0;
}

// Lets Qt's events run (NetworkManager's replies) for ms.
void pump(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

bool eventually(const std::function<bool()>& condition, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (condition()) return true;
        pump(50);
    }
    return condition();
}

// The metrics of the main table's default routes of a family via gateway, or through a device
// whose name starts with devicePrefix.
std::vector<int> defaultMetrics(const std::string& family, const std::string& match) {
    std::istringstream in(testkit::output("ip " + family + " route show default"));
    std::vector<int> metrics;
    for (std::string line; std::getline(in, line);) {
        if (line.find(match) == std::string::npos) continue;
        auto at = line.find(" metric ");
        metrics.push_back(at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 8));
    }
    return metrics;
}

bool vpnActive() {
    return testkit::output("nmcli -t -f NAME,TYPE,STATE connection show --active")
               .find(env("VT_NM_ENTRY") + ":vpn:activated") != std::string::npos;
}

bool answers(const std::string& address) {
    return testkit::sh("ping -n -q -c 1 -W 2 " + address + " >/dev/null 2>&1") == 0;
}

class NmRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("VT_NM_LAB") != "running")
            GTEST_SKIP()
                << "needs the NetworkManager lab: run tests/platform/linux/nm_lab.sh BIN routes";
        ASSERT_TRUE(ctl({"server-start"}));
        ASSERT_TRUE(ctl({"up", QString::fromStdString(env("VT_NM_ENTRY"))}));
        ASSERT_TRUE(eventually([] { return vpnActive(); }));
        ASSERT_TRUE(eventually([&] { return boxMetrics("-6") == std::vector<int>{100}; }))
            << "the box's IPv6 default route did not come up";
        // The gateway is found in the neighbour table, as the program finds it.
        ASSERT_TRUE(answers(gateway));
        w.rewire(routes);
        w.rewire(tables);
        core.settings.sPasserelleIP = gateway;
    }
    void TearDown() override {
        if (env("VT_NM_LAB") != "running") return;
        ctl({"down-all"});
        // A test that failed half-way leaves the box as it should be for the next one.
        routes.addDefaultRoute(gateway, testkit::Netns::index(lan));
        routes.liftBlock();
    }
    std::vector<int> boxMetrics(const std::string& family) const {
        return defaultMetrics(family, "dev " + lan + " ");
    }
    void expectTunnelAndServerKept(int round) {
        EXPECT_TRUE(vpnActive()) << round;
        EXPECT_THAT(defaultMetrics("-4", "dev tun"), ElementsAre(50)) << round;
        EXPECT_THAT(testkit::output("ip -4 route show " + server), HasSubstr("via " + gateway))
            << round;
        EXPECT_TRUE(answers("10.8.0.1")) << "the server through the tunnel, round " << round;
    }

    const std::string lan = env("VT_NM_LAN");
    const std::string gateway = env("VT_NM_GATEWAY");
    const std::string server = env("VT_NM_SERVER");
    linuxos::LinuxRouteSwitch routes;
    linuxos::LinuxAddressTables tables;
    testkit::SimWorld w;
    support::Core& core = w.prog().core;
};

TEST_F(NmRoutes, DeletedAndRestoredTwiceBothFamiliesGoAndComeBackWithTheirMetrics) {
    ASSERT_THAT(boxMetrics("-4"), ElementsAre(100));
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        DelAddRoute(core, kRouteDelete);
        std::cout << "[ figure ] delete (two switches): " << clock.elapsed() << " ms\n";
        EXPECT_TRUE(core.state.bRouteSupprimee) << round;
        EXPECT_TRUE(eventually([&] { return boxMetrics("-4").empty(); })) << round;
        EXPECT_TRUE(eventually([&] { return boxMetrics("-6").empty(); })) << round;
        expectTunnelAndServerKept(round);

        // The hourly check finds the flags in place and changes nothing.
        DelAddRoute(core, kRouteDelete);
        EXPECT_TRUE(core.state.bRouteSupprimee) << round;
        pump(300);
        EXPECT_THAT(boxMetrics("-4"), IsEmpty()) << round;
        EXPECT_THAT(boxMetrics("-6"), IsEmpty()) << round;

        clock.restart();
        DelAddRoute(core, kRouteAddBack);
        std::cout << "[ figure ] restore (two switches): " << clock.elapsed() << " ms\n";
        EXPECT_FALSE(core.state.bRouteSupprimee) << round;
        EXPECT_TRUE(eventually([&] { return boxMetrics("-4") == std::vector<int>{100}; })) << round;
        EXPECT_TRUE(eventually([&] { return boxMetrics("-6") == std::vector<int>{100}; })) << round;
        expectTunnelAndServerKept(round);
    }
}

TEST_F(NmRoutes, AGatewayNoDeviceRoutesThroughOrAnUnmanagedInterfaceSwitchesNothing) {
    auto del = routes.deleteDefaultRoute("10.77.0.99");
    EXPECT_FALSE(del);
    EXPECT_EQ(del.errorNumber, linuxos::kRouteNoDevice) << del.description;
    auto add = routes.addDefaultRoute(gateway, testkit::Netns::index("lo"));
    EXPECT_FALSE(add) << "lo is not NetworkManager's to reapply";
    EXPECT_FALSE(routes.addDefaultRoute(gateway, 99999));
    for (const char* bad : {"10.77.0.1; reboot", "", "fd00:77::1", "10.77.0.01"}) {
        EXPECT_FALSE(routes.deleteDefaultRoute(bad)) << bad;
        EXPECT_FALSE(routes.addDefaultRoute(bad, testkit::Netns::index(lan))) << bad;
    }
    EXPECT_THAT(boxMetrics("-4"), ElementsAre(100));
    EXPECT_THAT(boxMetrics("-6"), ElementsAre(100));
}

TEST_F(NmRoutes, DuringABlockedOutageOnlyTheServerAnswersTheRedialOnTheBoxWorksStopRestores) {
    QtTestLoop loop;
    linuxos::NmRemoteAccess ras(loop);
    w.rewire(ras);
    core.settings.bSecuTunnel = true;
    core.settings.bBloquerReconnexion = true;
    const std::string entry = env("VT_NM_ENTRY");

    // The connection is up: the route goes, the server's address is kept.
    DelAddRoute(core, kRouteDelete);
    KeepServerAddresses(core, {entry, ""});
    EXPECT_THAT(core.state.vServeursVpn, ElementsAre(server));

    // As a profile with an IPv6 remote as well would have it.
    core.state.vServeursVpn.push_back("fd00:78::2");

    // The drop: hung up, then the box closed to all but the server.
    ASSERT_TRUE(ctl({"down-all"}));
    ASSERT_TRUE(eventually([] { return !vpnActive(); }));
    RouteForRedial(core);
    EXPECT_TRUE(core.state.bRouteSupprimee);
    EXPECT_EQ(core.state.sInterfaceBox, lan);
    EXPECT_THAT(boxMetrics("-4"), IsEmpty());
    EXPECT_THAT(boxMetrics("-6"), IsEmpty());
    EXPECT_THAT(testkit::output("ip -4 route show " + server), HasSubstr("via " + gateway));
    EXPECT_THAT(testkit::output("ip -6 route show fd00:78::2"), HasSubstr("via fd00:77::1"));
    EXPECT_TRUE(answers(server)) << "the VPN server stays reachable";
    EXPECT_TRUE(answers("fd00:78::2")) << "and so does its IPv6 address";
    EXPECT_FALSE(answers("10.78.0.1")) << "IPv4 beyond the box is cut off";
    EXPECT_FALSE(answers("fd00:78::1")) << "IPv6 beyond the box is cut off";

    // The block's routes win over whatever the box's device has; the server's host route wins
    // over the block's.
    EXPECT_EQ(routes.blockInPlace(), std::optional<bool>(true));
    EXPECT_TRUE(routes.lastBlock()) << routes.lastBlock().description;
    const std::string block = routes.blockInterface();
    ASSERT_EQ(block.size(), 15u) << block;
    EXPECT_THAT(defaultMetrics("-4", "dev " + block + " "), ElementsAre(98));
    EXPECT_THAT(defaultMetrics("-6", "dev " + block + " "), ElementsAre(95));
    // And halves of each family that no default route beats, whatever its metric.
    for (const char* half : {"0.0.0.0/1", "128.0.0.0/1"})
        EXPECT_THAT(testkit::output(std::string("ip -4 route show ") + half),
                    HasSubstr("dev " + block + " "))
            << half;
    for (const char* half : {"::/1", "8000::/1"})
        EXPECT_THAT(testkit::output(std::string("ip -6 route show ") + half),
                    HasSubstr("dev " + block + " "))
            << half;

    // The redial, based on the box's device: the block going away later must not take the VPN
    // with it, as it would a VPN that NetworkManager based on the block.
    std::optional<platform::DialOutcome> got;
    QElapsedTimer clock;
    clock.start();
    ras.dialOn(entry, core.state.sInterfaceBox, [&](platform::DialOutcome o) { got = o; });
    while (!got && clock.elapsed() < 30000) pump(10);
    ASSERT_TRUE(got.has_value()) << "no report of the redial";
    std::cout << "[ figure ] redial on the closed box: " << clock.elapsed() << " ms\n";
    EXPECT_EQ(got->returnCode, 0);
    EXPECT_TRUE(eventually([] { return vpnActive(); }));
    EXPECT_THAT(testkit::output("nmcli -t -f NAME,DEVICE connection show --active"),
                HasSubstr(entry + ":" + lan));
    EXPECT_TRUE(answers("10.8.0.1")) << "the server through the tunnel";
    DelAddRoute(core, kRouteDelete);
    EXPECT_TRUE(core.state.bRouteSupprimee);
    EXPECT_THAT(boxMetrics("-4"), IsEmpty()) << "the box never got its routes back";
    EXPECT_THAT(boxMetrics("-6"), IsEmpty());
    EXPECT_TRUE(routes.lastBlock()) << routes.lastBlock().description;
    // A block of the new shape, made before the one of the outage went: a change of routes where
    // a block stands would leave a moment without them.
    const std::string upBlock = routes.blockInterface();
    EXPECT_NE(upBlock, block);
    EXPECT_THAT(defaultMetrics("-4", "dev " + upBlock + " "), ElementsAre(98));
    EXPECT_TRUE(eventually([&] { return testkit::output("ip link show dev " + block).empty(); }))
        << "the outage's block went once the new one stood";
    EXPECT_EQ(testkit::output("ip -4 route show 0.0.0.0/1"), "") << "the VPN's default wins again";
    EXPECT_TRUE(answers("10.8.0.1")) << "the server through the tunnel, the block given way";

    // Stop: hung up, then everything as the box's saved settings have it.
    ASSERT_TRUE(ctl({"down-all"}));
    ASSERT_TRUE(eventually([] { return !vpnActive(); }));
    DelAddRoute(core, kRouteAddBack);
    EXPECT_FALSE(core.state.bRouteSupprimee);
    EXPECT_EQ(core.state.sInterfaceBox, "");
    EXPECT_TRUE(eventually([&] { return boxMetrics("-4") == std::vector<int>{100}; }));
    EXPECT_TRUE(eventually([&] { return boxMetrics("-6") == std::vector<int>{100}; }));
    EXPECT_EQ(testkit::output("ip -4 route show " + server), "") << "the server's route went too";
    EXPECT_EQ(testkit::output("ip -6 route show fd00:78::2"), "");
    EXPECT_TRUE(eventually([&] { return testkit::output("ip link show dev " + upBlock).empty(); }))
        << "the block's bridge, and its routes with it, went too";
    EXPECT_EQ(routes.blockInPlace(), std::optional<bool>(false));
    EXPECT_THAT(defaultMetrics("-4", "dev " + upBlock + " "), IsEmpty());
    EXPECT_THAT(defaultMetrics("-6", "dev " + upBlock + " "), IsEmpty());
    EXPECT_TRUE(answers("10.78.0.1"));
    EXPECT_TRUE(answers("fd00:78::1"));
}

// Without NetworkManager every switch fails, within one call's time-out, and the loop runs.
TEST(NmRoutesAbsent, EverySwitchFailsWithoutHanging) {
    if (env("VT_NM_LAB") != "frozen" && env("VT_NM_LAB") != "absent")
        GTEST_SKIP()
            << "needs the NetworkManager lab: run tests/platform/linux/nm_lab.sh BIN routes";
    const bool frozen = env("VT_NM_LAB") == "frozen";
    const int bound = frozen ? linuxos::kNmCallTimeoutMs + 2000 : 1000;
    linuxos::LinuxRouteSwitch routes;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    auto del = routes.deleteDefaultRoute(env("VT_NM_GATEWAY"));
    EXPECT_FALSE(del);
    EXPECT_EQ(del.errorNumber, linuxos::kRouteUnreachable) << del.description;
    EXPECT_LT(clock.elapsed(), bound);
    clock.restart();
    auto add =
        routes.addDefaultRoute(env("VT_NM_GATEWAY"), testkit::Netns::index(env("VT_NM_LAN")));
    EXPECT_FALSE(add);
    EXPECT_EQ(add.errorNumber, linuxos::kRouteUnreachable) << add.description;
    EXPECT_LT(clock.elapsed(), bound);
    clock.restart();
    EXPECT_EQ(routes.blockInPlace(), std::nullopt) << "unknown, not absent";
    EXPECT_FALSE(routes.liftBlock());
    EXPECT_LT(clock.elapsed(), 2 * bound);
    if (frozen) {
        EXPECT_GT(ticks, linuxos::kNmCallTimeoutMs / 10 / 4) << "the loop ran meanwhile";
    }
}

}  // namespace
}  // namespace vt::network

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
