/*
 * Drives the supervision timer on simulated milliseconds and checks how it reacts while the tunnel
 * answers, falls and returns. A typical test prepares its world, launches, starts by click or by
 * setting, and waits until the watch is on before killing or restoring the server. Results are
 * then read from shared state: the drop counter, captions, log, dials, echoes, routes and
 * processes. Options go in before launch, because they are written to the settings the program
 * starts from. Totals are snapshotted just before the event under test, so earlier traffic is not
 * counted.
 */
#include "tests/supervision/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {
constexpr platform::Ipv4 kFarEnd = 0x0A080001u;  // 10.8.0.1, the server's end of the tunnel
}

TEST(Monitor, FirstTickFindsTheAddressShowsItLogsAndWatchesEveryHalfSecond) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    // Read before the loop runs, so this is the interval Start itself left on the timer.
    EXPECT_EQ(w.timer("timerPing").interval(), 500) << "connected: the first tick comes at once";
    w.loop.run(500);
    auto& m = w.main();
    EXPECT_EQ(w.timer("timerPing").interval(), 500);
    EXPECT_EQ(w.caption("lblIpVpn"), w.L("0005") + " 10.8.0.2");
    EXPECT_EQ(w.prog().settings.sVpnIP, "10.8.0.2");
    EXPECT_EQ(support::ReadINI(w.prog().core, "Paramètres du VPN", "Adresse IP"), "10.8.0.2");
    EXPECT_EQ(w.caption("lblOperationEnCours"), "0 " + w.L("0006"));
    EXPECT_EQ(w.tray.sent.back().data.szTip, "VPN Tessavon\r\n0 " + w.L("0006"));
    EXPECT_EQ(m.icon(), forms::kPictureIconNormal);
    EXPECT_EQ(w.logLines(), (std::vector<std::string>{" connexion"}));
    // Taken after the first tick, so the gateway check and the address search stay out of the
    // total. The run that follows holds 5000 / 500 = 10 ticks of 3 echoes, which gives 30.
    auto before = w.icmp.sent.size();
    w.loop.run(5000);
    EXPECT_EQ(w.icmp.sent.size() - before, 30u) << "three echoes every 500 ms";
    EXPECT_EQ(w.qbittorrents(), 1) << "nothing touched while the link is up";
}

TEST(Monitor, OneEchoOfThreeAnsweredCountsAsUp) {
    Supervised w;
    testkit::ScriptedIcmp scripted(w.icmp);
    // The wrapper goes in before launch, so the program's echoes pass through it from the start.
    w.platform->icmp = &scripted;
    w.launch();
    w.clickStart();
    w.untilWatching();
    // Scripts the three echoes of one tick; the 500 ms run then covers just that tick. Only the
    // middle one is answered, so the counter must stay at 0. With all three silent, the next tick
    // moves it to 1.
    scripted.next(kFarEnd, {false, true, false});
    w.loop.run(500);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 0);
    EXPECT_TRUE(w.timer("timerPing").enabled());
    scripted.next(kFarEnd, {false, false, false});
    w.loop.run(500);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1) << "three silent echoes are a drop";
}

TEST(Monitor, ADropIsHandledInOrderAndStartRunsAgainInsideTheTick) {
    SupervisedOptions o;
    o.exclusive = true;
    Supervised w(o);
    w.launch();
    w.processes.process("qbittorrent");
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    // Snapshots taken once the watch is on: the route launch at index routesBefore is then the
    // first one the drop causes, not one left from the initial Start.
    const auto routesBefore = w.routes.launches.size();
    const auto hangUpsBefore = w.ras.hangUps().size();
    std::vector<std::string> seen;
    w.processes.onExit = [&](std::uint32_t) { seen.push_back("kill"); };
    // what the user would see when the drop's steps are done: watch the model as it changes
    w.main().subscribe([&](forms::Form& f, forms::Control* c, forms::Prop p) {
        // A null control means the form's own property changed, here its icon. The caption filter
        // on 0012 keeps other operation texts out of the recorded order.
        if (!c && p == forms::Prop::Icon) seen.push_back("icon " + f.icon());
        if (c && c->name() == "lblOperationEnCours" && p == forms::Prop::Caption &&
            c->caption() == w.L("0012"))
            seen.push_back("op 0012");
        if (c && c->name() == "lblDateDeconnexion" && p == forms::Prop::Caption)
            seen.push_back("date");
    });
    // Set before the run because one call to run(500) covers the tick that sees the drop, its
    // handling and the redial.
    w.ras.dialTakes(3000);
    w.vpn.serverDies();
    w.loop.run(500);

    EXPECT_EQ(w.qbittorrents(), 0) << "both instances terminated";
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    // Stops the test here if fewer than five steps were recorded; otherwise seen.begin() + 5 below
    // would pass the end of the vector.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"kill", "kill",
                                        std::string("icon ") + forms::kPictureIconDisconnected,
                                        "op 0012", "date"}));
    // rfind with position 0 can match only at the start, so a result of 0 means the caption begins
    // with this text and the hour 09.
    EXPECT_EQ(w.caption("lblDateDeconnexion").rfind(w.L("0077") + " 09:", 0), 0u)
        << w.caption("lblDateDeconnexion");
    EXPECT_NE(w.caption("lblDateDeconnexion").find(" " + w.L("0078") + " 22/12/2026"),
              std::string::npos);
    EXPECT_EQ(w.balloonsTitled(w.L("0011")), 1u);
    EXPECT_GT(w.ras.hangUps().size(), hangUpsBefore) << "hung up";
    ASSERT_GT(w.routes.launches.size(), routesBefore);
    EXPECT_EQ(w.routes.launches[routesBefore].what, sim::RouteLaunch::What::AddDefault)
        << "route back before the redial";
    EXPECT_EQ(w.logLines(), (std::vector<std::string>{" connexion", " déconnexion"}));
    EXPECT_EQ(w.ras.dials().size(), 2u) << "Start ran again inside the tick";
}

TEST(Monitor, ReconnectionLoopCountsOnlyDropsSeenWhileConnectedAndRelaunchesOnce) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    w.vpn.serverDies();
    // Each failed redial shows a balloon, but the counter stays at 1: only the loss of a working
    // connection counts, not the attempts that follow it.
    w.loop.run(60000);  // the server stays away for a minute
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    EXPECT_GE(w.ras.dials().size(), 4u) << "a new dial about every 10 s";
    EXPECT_EQ(w.qbittorrents(), 0);
    EXPECT_GE(w.balloonsTitled(w.L("0011")), 4u) << "a balloon at every turn";
    EXPECT_TRUE(w.processes.started.empty());

    w.vpn.serverBack();
    w.loop.run(30000);
    // The instance planted at the top is not in the started list, so the one entry is the relaunch
    // after the reconnection.
    EXPECT_EQ(w.processes.started.size(), 1u) << "relaunched once";
    EXPECT_EQ(w.qbittorrents(), 1);
    EXPECT_EQ(w.processes.started[0].workingFolder, w.folder.str());
    EXPECT_EQ(w.caption("lblOperationEnCours"), "1 " + w.L("0009"));
    EXPECT_FALSE(w.prog().state.bApplisFermees);

    // A second drop: the label says 2 and the plural text.
    w.vpn.serverDies();
    // One second spans two 500 ms looks, enough for the drop to be seen before the server returns.
    w.loop.run(1000);
    w.vpn.serverBack();
    w.loop.run(30000);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 2);
    EXPECT_EQ(w.caption("lblOperationEnCours"), "2 " + w.L("0010"));
}

TEST(Monitor, AutomaticStartWithApplicationsStartsThemAtTheFirstGoodEcho) {
    SupervisedOptions o;
    o.autoStart = true;
    o.autoAppli = true;
    Supervised w(o);
    w.launch();
    EXPECT_TRUE(w.processes.started.empty());
    // No click here: the start comes from the settings. The managed program is absent right after
    // launch and present within 11 seconds; the further five seconds of good echoes must not start
    // a second copy.
    w.loop.run(11000);
    EXPECT_EQ(w.processes.started.size(), 1u);
    w.loop.run(5000);
    EXPECT_EQ(w.processes.started.size(), 1u) << "only once";
}

TEST(Monitor, AShortAddressIsADropWithoutAnyEcho) {
    Supervised w;
    w.launch();
    w.clickStart();
    w.untilWatching();
    // Six characters, one short of the shortest full address such as 0.0.0.0. It replaces the
    // address found earlier, so the next tick must count a drop without sending to the tunnel.
    w.prog().settings.sVpnIP = "0.0.0.";
    auto before = w.icmp.sent.size();
    w.vpn.serverDies();
    w.loop.run(500);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    // the only echoes sent are those of the gateway check of the new Start
    for (auto i = before; i < w.icmp.sent.size(); ++i)
        EXPECT_EQ(w.icmp.sent[i].target, 0xC0A80101u);
}
