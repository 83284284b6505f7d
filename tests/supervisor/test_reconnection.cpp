// The reconnection loop: after a drop the programs come back within seconds of the server's
// return, however long it was away, and the dials of a dead server never pile up.
#include <functional>

#include "dialer/modRasFunction.h"
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {

// Runs until the managed program runs again, at most limitMs; how long that took, -1 if never.
std::int64_t untilRestarted(Supervised& w, std::int64_t limitMs) {
    const auto t0 = w.loop.nowMs();
    const auto started = w.processes.started.size();
    while (w.processes.started.size() == started && w.loop.nowMs() - t0 < limitMs) w.loop.run(10);
    return w.processes.started.size() > started ? w.loop.nowMs() - t0 : -1;
}

// Whether two dials ever ran at the same time.
bool dialsOverlap(const sim::SimRemoteAccess& ras) {
    const auto& d = ras.dials();
    for (std::size_t i = 1; i < d.size(); ++i)
        if (d[i - 1].endedAt < 0 || d[i].startedAt < d[i - 1].endedAt) return true;
    return false;
}

// The managed program runs and the tunnel is watched; dials take 400 ms, and one that finds the
// server away waits for it, resending its handshake.
void watchingWithHandshakeResends(Supervised& w) {
    w.ras.dialTakes(400);
    w.ras.handshakesRetried(true);
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
}

}  // namespace

TEST(Reconnection, TheProgramsAreBackWithinSecondsOfTheServerWhateverTheOutage) {
    // The server comes back anywhere in the dials' rhythm: at each of these moments once, over a
    // few dials, or over the minute of the longer dials after minutes.
    struct Outage {
        const char* name;
        std::int64_t awayMs, backWithinMs, phasesMs, stepMs;
    } outages[] = {
        {"5 s", 5000, 3000, 10000, 250},
        {"30 s", 30000, 3000, 10000, 250},
        {"2 minutes", 120000, 3000, 10000, 250},
        {"10 minutes", 600000, 10000, 60000, 1000},
    };
    for (const auto& o : outages) {
        for (std::int64_t phase = 0; phase < o.phasesMs; phase += o.stepMs) {
            SupervisedOptions options;
            options.exclusive = true;
            Supervised w(options);
            w.ras.dialTakes(400);
            w.ras.handshakesRetried(true);
            w.ras.hangUpLingers(50);
            w.launch();
            w.processes.process("qbittorrent");
            w.clickStart();
            w.untilWatching();
            w.loop.run(2000);
            const auto logBefore = w.logLines().size();
            w.vpn.serverDies();
            // Scheduled, so that it lands in the middle of whatever the program waits for.
            const std::int64_t backAt = w.loop.nowMs() + o.awayMs + phase;
            std::size_t attempts = 0;
            bool nothingRan = false;
            w.loop.at(backAt, [&] {
                nothingRan = w.qbittorrents() == 0;
                attempts = w.ras.dials().size() - 1;
                w.vpn.serverBack();
            });
            const auto started = w.processes.started.size();
            while (w.processes.started.size() == started && w.loop.nowMs() < backAt + 60000)
                w.loop.run(10);
            const std::string what = std::string(o.name) + " +" + std::to_string(phase) + " ms";
            EXPECT_TRUE(nothingRan) << what;
            ASSERT_GT(w.processes.started.size(), started) << what;
            const auto back = w.loop.nowMs() - backAt;
            EXPECT_LE(back, o.backWithinMs) << what;
            EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1) << what << ": one drop for the outage";
            EXPECT_FALSE(dialsOverlap(w.ras)) << what << ": one dial at a time";
            EXPECT_GE(attempts, 1u) << what;
            // The drop's line and the connection's, whatever the attempts that failed between.
            const auto log = w.logLines();
            EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logBefore),
                                               log.end()),
                      (std::vector<std::string>{" déconnexion", " connexion"}))
                << what;
        }
    }
}

TEST(Reconnection, OutagesInARowDoNotLengthenTheBound) {
    Supervised w;
    watchingWithHandshakeResends(w);
    for (int k = 1; k <= 5; ++k) {
        w.loop.run(3000);
        w.vpn.serverDies();
        w.loop.run(30000);
        // Back just after a dial began: it connects at its next handshake, having waited for
        // the server.
        std::int64_t backAt = -1;
        const auto dials = w.ras.dials().size();
        std::function<void()> look = [&] {
            if (w.ras.dials().size() > dials && w.ras.dials().back().endedAt < 0) {
                w.loop.after(500, [&] {
                    w.vpn.serverBack();
                    backAt = w.loop.nowMs();
                });
                return;
            }
            w.loop.after(10, look);
        };
        w.loop.after(10, look);
        const auto started = w.processes.started.size();
        while (w.processes.started.size() == started && w.loop.nowMs() < 120000 * k) w.loop.run(10);
        ASSERT_GE(backAt, 0);
        EXPECT_LE(w.loop.nowMs() - backAt, 3000) << "outage " << k;
        EXPECT_EQ(dialer::DialBoundMs(w.prog().dialer, w.loop.nowMs()), 4000) << "outage " << k;
    }
}

TEST(Reconnection, TheLoopLooksAtEveryProcessOnlyAtTheOldPaceYetClosesAProgramStartedMeanwhile) {
    Supervised w;
    watchingWithHandshakeResends(w);
    w.vpn.serverDies();
    w.loop.run(2000);
    ASSERT_EQ(w.qbittorrents(), 0);
    const int before = w.processes.snapshots;
    const auto turns = w.ras.dials().size();
    w.loop.run(18000);
    // The user starts it again while the server is away.
    w.processes.process("qbittorrent");
    w.loop.run(11000);
    EXPECT_EQ(w.qbittorrents(), 0) << "closed within the loop's old pace";
    EXPECT_GE(w.ras.dials().size() - turns, 8u) << "the loop turned every few seconds";
    EXPECT_LE(w.processes.snapshots - before, 3) << "but looked at the processes every 10 s";
}

TEST(Reconnection, ExclusiveModeGivesTheRoutesBackOnceForTheWholeOutage) {
    SupervisedOptions options;
    options.exclusive = true;
    Supervised w(options);
    w.ras.dialTakes(400);
    w.ras.handshakesRetried(true);
    w.launch();
    w.clickStart();
    w.untilWatching();
    ASSERT_FALSE(w.routes.defaultRoutePresent);
    const auto dials = w.ras.dials().size();
    w.vpn.serverDies();
    w.loop.run(3000);
    EXPECT_TRUE(w.routes.defaultRoutePresent) << "back for the redials";
    const auto afterTheDrop = w.routes.launches.size();
    w.loop.run(30000);
    ASSERT_GE(w.ras.dials().size() - dials, 6u);
    EXPECT_TRUE(w.routes.defaultRoutePresent);
    EXPECT_EQ(w.routes.launches.size(), afterTheDrop) << "given back once, not at every turn";
    w.vpn.serverBack();
    w.loop.run(10000);
    ASSERT_TRUE(w.watching());
    EXPECT_FALSE(w.routes.defaultRoutePresent) << "deleted again once connected";
    // The next outage gives them back again.
    w.vpn.serverDies();
    w.loop.run(5000);
    EXPECT_TRUE(w.routes.defaultRoutePresent);
}

TEST(Reconnection, ADialThatCanNeverConnectIsGivenUpAtItsBound) {
    Supervised w;
    w.ras.dialTakes(400);
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    EXPECT_EQ(dialer::DialBoundMs(w.prog().dialer, w.loop.nowMs()), 4000) << "ten times 400 ms";
    // A server that is gone without a word: the service waits a minute before it gives up.
    w.ras.dialTakes(60000);
    w.ras.hangUpLingers(300);
    w.vpn.serverDies();
    w.loop.run(60000);
    ASSERT_GE(w.ras.cancels, 4);
    EXPECT_FALSE(dialsOverlap(w.ras));
    const auto& dials = w.ras.dials();
    for (std::size_t i = 1; i + 1 < dials.size(); ++i) {
        EXPECT_LE(dials[i].endedAt - dials[i].startedAt, 4000 + 300) << "given up at its bound";
        // The half-made connection goes away first; a dial given up has waited its pace.
        EXPECT_LE(dials[i + 1].startedAt - dials[i].endedAt, 800) << "the next follows at once";
        EXPECT_GE(dials[i + 1].startedAt - dials[i].endedAt, 300) << "never onto the old one";
    }
    EXPECT_TRUE(w.ras.connected().empty()) << "every half-made connection hung up";
    w.ras.dialTakes(400);
    w.vpn.serverBack();
    EXPECT_LE(untilRestarted(w, 30000), 30000);
    EXPECT_EQ(dialer::DialBoundMs(w.prog().dialer, w.loop.nowMs()), 4000);
}

TEST(Reconnection, AConnectionThatFailsBeforeItsAddressIsFoundIsNoConnection) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    // Another device's address stays, which the table would offer once the service has nothing.
    w.tables.addAddress("192.0.2.254", 9, "vtblock");
    w.ras.dialTakes(400);
    w.clickStart();
    // Connected, then gone before the first tick looks for the address.
    ASSERT_TRUE(w.prog().state.bVpnConnecte);
    w.vpn.serverDies();
    w.loop.run(200);
    EXPECT_TRUE(w.logLines().empty() || w.logLines().back() != " connexion")
        << "never logged as connected";
    EXPECT_NE(w.prog().settings.sVpnIP, "192.0.2.254") << "another device's address is not ours";
    EXPECT_FALSE(w.prog().sup.veille) << "nothing watched";
    w.vpn.serverBack();
    w.loop.run(5000);
    EXPECT_TRUE(w.watching()) << "dialled again and watching";
    EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2");
}

TEST(Reconnection, AfterAnOutageOfTheBoxTheProgramsStartOnce) {
    SupervisedOptions o;
    o.autoStart = true;
    o.autoAppli = true;
    Supervised w(o);
    w.ras.dialTakes(400);
    w.launch();
    w.loop.run(15000);
    ASSERT_EQ(w.processes.started.size(), 1u);
    ASSERT_TRUE(w.watching());
    // The box's link goes: the tunnel with it, and the box answers no more.
    w.icmp.hostSilent(testkit::kGateway);
    w.vpn.serverDies();
    w.loop.run(30000);
    EXPECT_EQ(w.qbittorrents(), 0);
    w.icmp.hostAnswers(testkit::kGateway);
    w.vpn.serverBack();
    w.loop.run(30000);
    EXPECT_EQ(w.processes.started.size(), 2u) << "started again, once";
    EXPECT_EQ(w.qbittorrents(), 1);
}

TEST(Reconnection, TheBoxBackAfterItsLinkWasLostTheProgramsAreBackWithinSeconds) {
    for (std::int64_t phase = 0; phase < 4000; phase += 500) {
        SupervisedOptions o;
        o.autoStart = true;
        o.autoAppli = true;
        Supervised w(o);
        w.ras.dialTakes(400);
        w.ras.handshakesRetried(true);
        w.launch();
        w.loop.run(15000);
        ASSERT_TRUE(w.watching());
        w.icmp.hostSilent(testkit::kGateway);
        w.vpn.serverDies();
        const std::int64_t backAt = w.loop.nowMs() + 30000 + phase;
        w.loop.at(backAt, [&] {
            w.icmp.hostAnswers(testkit::kGateway);
            w.vpn.serverBack();
        });
        const auto started = w.processes.started.size();
        while (w.processes.started.size() == started && w.loop.nowMs() < backAt + 60000)
            w.loop.run(10);
        EXPECT_LE(w.loop.nowMs() - backAt, 3000) << "+" << phase << " ms";
    }
}

TEST(Reconnection, TheBoundFollowsTheTypicalDialAndOneTakesItsTimeAfterMinutes) {
    Supervised w;
    w.ras.dialTakes(400);
    w.launch();
    w.clickStart();
    w.untilWatching();
    const auto outage = w.loop.nowMs();
    w.ras.dialTakes(60000);
    w.vpn.serverDies();
    w.loop.run(7 * 60 * 1000);
    std::vector<std::int64_t> longAt;
    for (const auto& d : w.ras.dials()) {
        if (d.endedAt - d.startedAt <= 4000 + 300) continue;
        longAt.push_back(d.startedAt - outage);
        // Longer, not the cap: a server back in the middle of it hears from us within seconds.
        EXPECT_LE(d.endedAt - d.startedAt, 15000 + 300);
    }
    ASSERT_FALSE(longAt.empty()) << "a line turned slow gets a longer dial";
    EXPECT_GE(longAt.front(), 5 * 60 * 1000) << "but only after minutes of short ones";
    EXPECT_LE(longAt.size(), 2u);
    // The server back while a dial waits: that dial took the outage's time, not the line's.
    w.ras.dialTakes(3500);
    w.vpn.serverBack();
    w.loop.run(40000);
    ASSERT_TRUE(w.watching());
    EXPECT_EQ(dialer::DialBoundMs(w.prog().dialer, w.loop.nowMs()), 4000)
        << "the middle one of the last dials that connected";
}
