/*
 * Drives the deleting and putting back of the default route against a simulated route switch and
 * simulated address tables, so no real route is touched. The Route fixture sets up a known
 * gateway. Tests then change settings, tables or the deleted flag, call the code, and compare the
 * recorded launches and the flag with what they expect. The hourly repeat is tested both by
 * calling its tick handler directly and through the main window's timer in virtual time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "network/CRouteAddDell.h"
#include "network/ExclusiveRoute.h"
#include "network/NetworkTiming.h"
#include "tests/network/NetWorld.h"

namespace vt::network {
namespace {

using ::testing::ElementsAre;
using What = sim::RouteLaunch::What;

// The gateway is known only as a neighbour on interface 11, while the computer's own address is on
// interface 2. A launch carrying 11 therefore shows that the index came from the neighbour entry.
struct Route : ::testing::Test {
    Route() {
        core.settings.sPasserelleIP = "192.168.1.1";
        core.settings.bSecuTunnel = true;
        w.tables.addAddress("127.0.0.1", 1);
        w.tables.addAddress("192.168.1.10", 2);
        w.tables.addNeighbour("192.168.1.1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 11);
    }
    // Two launches is the default because one deletion issues its command twice. The index is 0
    // because a deletion names only the gateway.
    std::vector<sim::RouteLaunch> deletes(const std::string& gw, int n = 2) {
        return std::vector<sim::RouteLaunch>(n, {What::DeleteDefault, gw, 0});
    }
    std::vector<sim::RouteLaunch> adds(const std::string& gw, int index, int n = 2) {
        return std::vector<sim::RouteLaunch>(n, {What::AddDefault, gw, index});
    }
    // Must stay declared before core and flag: both are references into this world, and members
    // are initialised in order of declaration.
    testkit::NetWorld w;
    support::Core& core = w.core();
    bool& flag = core.state.bRouteSupprimee;
};

TEST_F(Route, DeletingLaunchesTheDeleteTwiceAndSetsTheFlagWhateverTheTableHeld) {
    w.routes.defaultRoutePresent = false;  // nothing to delete: the command will fail unseen
    DelAddRoute(core, kRouteDelete);
    EXPECT_EQ(w.routes.launches, deletes("192.168.1.1"));
    EXPECT_TRUE(flag);
}

TEST_F(Route, PuttingBackUsesTheInterfaceOfTheGatewaysNeighbourEntry) {
    flag = true;
    w.routes.defaultRoutePresent = false;
    DelAddRoute(core, kRouteAddBack);
    EXPECT_EQ(w.routes.launches, adds("192.168.1.1", 11));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(w.routes.defaultRoutePresent);
}

// Putting back needs an interface index, and neither table knows this address. The attempt ends
// like a failed one, with the flag set.
TEST_F(Route, AGatewayOfUnknownInterfaceLaunchesNothingAndLeavesTheRouteCountedDeleted) {
    core.settings.sPasserelleIP = "192.168.1.254";
    DelAddRoute(core, kRouteAddBack);
    EXPECT_TRUE(w.routes.launches.empty());
    EXPECT_TRUE(flag);
}

TEST_F(Route, AnotherModeLaunchesNothingAndClearsTheFlag) {
    for (int mode : {0, 3, -1}) {
        flag = true;
        DelAddRoute(core, mode);
        EXPECT_FALSE(flag) << mode;
    }
    EXPECT_TRUE(w.routes.launches.empty());
}

// The handler posts an event during each launch. The event showing up before the second launch
// proves that the loop gets to run between the two, not just at the end.
TEST_F(Route, PendingEventsRunAfterEachLaunch) {
    std::vector<std::string> seen;
    w.routes.whenLaunched([&](const sim::RouteLaunch&) {
        seen.push_back("launch");
        w.loop.post([&] { seen.push_back("event"); });
    });
    DelAddRoute(core, kRouteDelete);
    EXPECT_THAT(seen, ElementsAre("launch", "event", "launch", "event"));
}

// One failure per call, not two, shows that the second launch of the pair is not tried. The flag
// is preset to the opposite value each time, so the code must change it: a failed delete counts as
// not deleted, a failed putting back as still deleted.
TEST_F(Route, ALaunchThatFailsStopsAtOnceAndTheFlagFollowsIt) {
    w.routes.launchesFail(true);
    flag = true;
    DelAddRoute(core, kRouteDelete);
    EXPECT_FALSE(flag);
    EXPECT_EQ(w.routes.failed, 1);
    flag = false;
    DelAddRoute(core, kRouteAddBack);
    EXPECT_TRUE(flag);
    EXPECT_EQ(w.routes.failed, 2);
}

// Unlike a launch that reports failure, an exception skips the flag's update, and it must not
// escape DelAddRoute either. Both starting values are tried so that "unchanged" can be told from
// "set to a fixed value".
TEST_F(Route, AFailureInsideTheSwitchLeavesTheFlagAsItWas) {
    w.routes.whenLaunched([](const sim::RouteLaunch&) { throw std::runtime_error("broken"); });
    for (bool before : {false, true}) {
        flag = before;
        DelAddRoute(core, kRouteDelete);
        EXPECT_EQ(flag, before);
        DelAddRoute(core, kRouteAddBack);
        EXPECT_EQ(flag, before);
    }
}

// The whole text has to be an address: two of these begin with a valid one and are still refused.
// The flag then moves as it does after a failed launch.
TEST_F(Route, GatewayTextsThatAreNoAddressNeverReachALaunch) {
    for (const char* bad : {"1.2.3.4; rm -rf /", "999.1.1.1", "", "192.168.1.1 dev lo"}) {
        core.settings.sPasserelleIP = bad;
        DelAddRoute(core, kRouteDelete);
        EXPECT_FALSE(flag) << bad;
        DelAddRoute(core, kRouteAddBack);
        EXPECT_TRUE(flag) << bad;
    }
    EXPECT_TRUE(w.routes.launches.empty());
}

TEST_F(Route, TheGatewaysInterfaceComesFromTheLocalAddressesFirst) {
    w.tables.addAddress("10.0.0.5", 7);
    w.tables.addNeighbour("10.0.0.5", {0x00, 1, 2, 3, 4, 5}, 9);
    w.tables.addNeighbour("10.0.0.9", {0x52, 1, 2, 3, 4, 5}, 9);
    w.tables.addNeighbour("10.0.0.10", {0x00, 1, 2, 3, 4, 6}, 0);
    struct Case {
        const char* ip;
        int index;
    } cases[] = {{"192.168.1.10", 2}, {"10.0.0.5", 7},   {"192.168.1.1", 11}, {"10.0.0.9", 9},
                 {"10.0.0.10", -1},   {"127.0.0.1", -1}, {"10.9.9.9", -1},    {"", -1}};
    for (auto& c : cases) EXPECT_EQ(GetIndexPasserelle(core, c.ip), c.index) << c.ip;
}

// The -1 that GetIndexPasserelle gives for an unknown gateway is refused here too. A single
// accepted call makes both launches, so the doubling happens inside AddRoute.
TEST_F(Route, AddRouteRefusesAnIndexOfZeroOrBelow) {
    CRouteAddDell route(core);
    EXPECT_FALSE(route.AddRoute("192.168.1.1", 0));
    EXPECT_FALSE(route.AddRoute("192.168.1.1", -1));
    EXPECT_TRUE(w.routes.launches.empty());
    EXPECT_TRUE(route.AddRoute("192.168.1.1", 11));
    EXPECT_EQ(w.routes.launches, adds("192.168.1.1", 11));
}

struct RouteTimer : Route {
    void ticks(int n) {
        for (int i = 0; i < n; ++i) timerReDelRoute_Timer(core, w.net);
    }
};

// The tick that completes the period launches the pair and restarts the count at 0, so two full
// periods give 2 x 2 = 4 launches.
TEST_F(RouteTimer, EveryHourWhileConnectedTheRouteIsDeletedAgain) {
    core.state.bVpnConnecte = true;
    ticks(kReDelRouteTicks - 1);
    EXPECT_TRUE(w.routes.launches.empty());
    EXPECT_EQ(w.net.nTicksReDelRoute, kReDelRouteTicks - 1);
    ticks(1);
    EXPECT_EQ(w.routes.launches, deletes("192.168.1.1"));
    EXPECT_EQ(w.net.nTicksReDelRoute, 0);
    EXPECT_TRUE(flag);
    ticks(kReDelRouteTicks);
    EXPECT_EQ(w.routes.launches.size(), 4u);
}

// Each case breaks just one condition. The count still wraps at the full period, so a connection
// made later waits for the rest of the current period, not for a fresh one.
TEST_F(RouteTimer, TheCounterRunsButNothingIsLaunchedUnlessAllConditionsHold) {
    struct Case {
        const char* name;
        bool connected, secure;
        const char* gateway;
    } cases[] = {{"disconnected", false, true, "192.168.1.1"},
                 {"not exclusive", true, false, "192.168.1.1"},
                 {"no gateway", true, true, "127.0.0.1"}};
    for (auto& c : cases) {
        core.state.bVpnConnecte = c.connected;
        core.settings.bSecuTunnel = c.secure;
        core.settings.sPasserelleIP = c.gateway;
        ticks(kReDelRouteTicks);
        EXPECT_EQ(w.net.nTicksReDelRoute, 0) << c.name;
        ticks(5);
        EXPECT_EQ(w.net.nTicksReDelRoute, 5) << c.name;
        // Without this reset the next case would start at 5 and its full period would end at 5
        // instead of 0.
        w.net.nTicksReDelRoute = 0;
    }
    EXPECT_TRUE(w.routes.launches.empty());
    // Nothing was refused either: the switch was not even asked.
    EXPECT_EQ(w.routes.refused, 0);
}

// The count starts one short of the period, so a single tick does the work, and each of its two
// launches fires another tick from inside. The last tick being counted shows that the guard was
// released.
TEST_F(RouteTimer, ATickArrivingWhileOneIsHandledDoesNothing) {
    core.state.bVpnConnecte = true;
    w.net.nTicksReDelRoute = kReDelRouteTicks - 1;
    int nested = 0;
    w.routes.whenLaunched([&](const sim::RouteLaunch&) {
        ++nested;
        timerReDelRoute_Timer(core, w.net);
    });
    ticks(1);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(w.net.nTicksReDelRoute, 0);  // the nested ticks were not counted
    EXPECT_FALSE(w.net.bReDelRouteEnCours);
    ticks(1);
    EXPECT_EQ(w.net.nTicksReDelRoute, 1);
}

// The hour is checked to the millisecond: nothing after 3,599,999 ms, the pair one millisecond
// later. Two more hours add two pairs, making 6 launches.
TEST_F(RouteTimer, TheMainWindowsTimerDeletesTheRouteOnceAnHourOfVirtualTime) {
    core.state.bVpnConnecte = true;
    auto& timer = w.main()("timerReDelRoute");
    timer.onTimer = [&] { timerReDelRoute_Timer(core, w.net); };
    w.loop.bind(w.main());
    timer.setEnabled(true);
    w.loop.run(3600 * 1000 - 1);
    EXPECT_TRUE(w.routes.launches.empty());
    w.loop.run(1);
    EXPECT_EQ(w.routes.launches, deletes("192.168.1.1"));
    w.loop.run(2 * 3600 * 1000);
    EXPECT_EQ(w.routes.launches.size(), 6u);
    w.loop.unbind(w.main());
}

TEST_F(Route, TheMenuCommandDeletesWhateverTheModeAndTheConnectionSay) {
    core.settings.bSecuTunnel = false;
    core.state.bVpnConnecte = false;
    mnuPopupDelRoute_Click(core);
    EXPECT_EQ(w.routes.launches, deletes("192.168.1.1"));
    EXPECT_TRUE(flag);
    // Loopback as the gateway stops even the menu command, so the count stays at the two launches
    // made above.
    core.settings.sPasserelleIP = "127.0.0.1";
    mnuPopupDelRoute_Click(core);
    EXPECT_EQ(w.routes.launches.size(), 2u);
}

// This command is launched once, not as a pair. Success shows no box; a failed launch returns
// false and reports the system's error in one critical box.
TEST_F(Route, TheAddressWindowOpensOrSaysWhyNot) {
    CRouteAddDell route(core);
    EXPECT_TRUE(route.ShowIPconfig());
    EXPECT_THAT(w.routes.launches, ElementsAre(sim::RouteLaunch{What::ShowIpConfig, "", 0}));
    EXPECT_TRUE(w.desktop.boxes.empty());
    w.routes.launchesFail(true);
    EXPECT_FALSE(route.ShowIPconfig());
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].text,
              "Error 2 (No such file or directory) line 10 in ShowIPconfig of CRouteAddDell");
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kCritical);
}

}  // namespace
}  // namespace vt::network
