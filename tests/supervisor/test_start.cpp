/*
 * Follows a Start, clicked or automatic, to the state it ends in: watching, waiting on a timer for
 * the next try, or stopped. The world runs on a virtual clock, so hours of retries cost little
 * real time. A click on Start returns once its dials are over, so whatever must happen during a
 * dial is put on the loop before the click. Faults such as a silent gateway or a dead server are
 * likewise set before the Start that should meet them, and the captions, timers, dials and message
 * boxes are checked afterwards.
 */
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

TEST(Start, WithoutAnyEntryOnlyWarns) {
    Supervised w({.withEntry = false});
    w.launch();
    // Kept to show later that the refused Start leaves the status as it was, whatever text that
    // is.
    const auto status = w.caption("lblStatut");
    w.clickStart();
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    // One sentence joined from three texts, the middle one in quotation marks.
    EXPECT_EQ(w.desktop.boxes[0].text, w.L("0016") + "\"" + w.L("0017") + "\"" + " " + w.L("0018"));
    EXPECT_EQ(w.desktop.boxes[0].caption, w.L("0019"));
    EXPECT_EQ(w.caption("lblStatut"), status);
    EXPECT_TRUE(w.ras.dials().empty());
}

TEST(Start, OutcomesByWhatTheStartMeets) {
    enum Situation { Connected, GatewaySilent, AutoDialFails, StopDuringDial };
    struct Row {
        Situation situation;
        // A null status is not checked: in that row the operation text alone is compared.
        const char* status;
        const char* operation;  // nullptr: as ArreterVPN leaves it
        const char* armed;      // the timer that decides what comes next, or nullptr
        int interval;
    } rows[] = {
        {Connected, "0026", "0027", "timerPing", 100},
        {GatewaySilent, "0020", "0021", "timerInitialisation", 4000},
        {AutoDialFails, "0023", "0024", "timerInitialisation", 5000},
        {StopDuringDial, nullptr, "0030", nullptr, 0},
    };
    for (auto& r : rows) {
        SupervisedOptions o;
        // The option has to be in place before the world is built. With it the launch makes the
        // Start by itself, so no click follows for that row.
        o.autoStart = r.situation == AutoDialFails;
        Supervised w(o);
        if (r.situation == GatewaySilent) w.icmp.hostSilent(testkit::kGateway);
        if (r.situation == AutoDialFails) w.vpn.serverDies();
        // Put on the loop before the launch because the click on Start does not return until the
        // dial is over; a Stop clicked after it would come too late.
        if (r.situation == StopDuringDial)
            w.loop.after(1000, [&] { w.main()("cmdArreter").click(); });
        w.launch();
        if (!o.autoStart) w.clickStart();
        if (r.status) {
            EXPECT_EQ(w.caption("lblStatut"), w.L(r.status)) << r.situation;
        }
        EXPECT_EQ(w.caption("lblOperationEnCours"), w.L(r.operation)) << r.situation;
        for (const char* t : {"timerPing", "timerInitialisation"}) {
            // The null test comes first, as comparing a string with a null pointer is undefined.
            // For the row without a timer it makes want false for both, so neither may be running.
            bool want = r.armed && std::string(t) == r.armed;
            EXPECT_EQ(w.timer(t).enabled(), want) << r.situation << " " << t;
            if (want) {
                EXPECT_EQ(w.timer(t).interval(), r.interval) << r.situation;
            }
        }
    }
}

TEST(Start, StopDuringADialIsCarriedOutWhenTheDialReturns) {
    Supervised w;
    // Five seconds leave the Stop, clicked after one, well inside the dial.
    w.ras.dialTakes(5000);
    w.launch();
    bool sawPending = false;
    w.loop.after(1000, [&] {
        w.main()("cmdArreter").click();
        // Read inside the callback, since these states last just until the dial returns: the
        // button is enabled again by the time the click on Start is over.
        sawPending = w.caption("lblOperationEnCours") == w.L("0028") &&
                     !w.main()("cmdArreter").enabled() && w.prog().state.bArretDemande;
    });
    w.clickStart();
    EXPECT_TRUE(sawPending) << "0028 shown and Stop disabled while the dial runs";
    ASSERT_EQ(w.ras.dials().size(), 1u);
    // A running dial is not cut short by the Stop; it completes, and its connection is then
    // closed.
    EXPECT_FALSE(w.ras.hangUps().empty()) << "the connection just made is hung up";
    EXPECT_TRUE(w.ras.connected().empty());
    EXPECT_TRUE(w.main()("cmdArreter").enabled());
    EXPECT_TRUE(w.main()("cmdDemarrer").enabled());
    EXPECT_FALSE(w.timer("timerPing").enabled());
}

TEST(Start, ManualStartsWithTheServerDownDialThreeTimesThenSayTheServerIsAway) {
    Supervised w;
    w.vpn.serverDies();
    w.launch();
    w.clickStart();
    // The third failure in a row brings the message, and the count goes back to 0 with it, so a
    // later run of failures starts afresh.
    EXPECT_EQ(w.ras.dials().size(), 3u);
    ASSERT_EQ(w.desktop.boxes.size(), 1u);
    EXPECT_EQ(w.desktop.boxes[0].text, w.L("0025"));
    EXPECT_EQ(w.desktop.boxes[0].style, platform::kInformation);
    EXPECT_EQ(w.prog().sup.nEchecsConnexion, 0);
    EXPECT_TRUE(w.main()("cmdDemarrer").enabled()) << "stopped, ready for the next try";

    // The counter lives across Starts: one failure, then a success, leaves it at 1, so the next
    // run of failures shows the message after two dials.
    Supervised x;
    x.launch();
    // Makes one dial fail; the next one succeeds, which gives two dials and a count of 1 that the
    // success does not clear.
    x.ras.dialFails(sim::SimRemoteAccess::kErrorNoAnswer);
    x.clickStart();
    EXPECT_EQ(x.ras.dials().size(), 2u);
    EXPECT_EQ(x.prog().sup.nEchecsConnexion, 1);
    // stopped the way the configuration flow stops it: a fresh supervision at the next Start
    supervisor::ArreterVPN(x.prog());
    x.vpn.serverDies();
    x.clickStart();
    // Two more dials, 2 + 2 = 4: the count goes from 1 to 2 and then to 3, where the message
    // comes. Clearing the count on success would make this 5.
    EXPECT_EQ(x.ras.dials().size(), 4u);
    EXPECT_EQ(x.desktop.boxes.size(), 1u);
}

TEST(Start, SilentGatewayWithAutomaticStartRetriesEveryFourSecondsForThreeHours) {
    SupervisedOptions o;
    o.autoStart = true;
    o.autoReduire = true;
    Supervised w(o);
    w.icmp.hostSilent(testkit::kGateway);
    w.launch();
    auto echoesToGateway = [&] {
        int n = 0;
        // The address is held as one number with its first byte highest: C0 A8 01 01 is
        // 192.168.1.1. Adding the comparison counts 1 for a match and 0 otherwise.
        for (auto& e : w.icmp.sent) n += e.target == 0xC0A80101u;
        return n;
    };
    // The launch has already made the first attempt, so the counts below include it.
    EXPECT_EQ(echoesToGateway(), 1);
    // Each retry comes 4 s after the previous Start has stopped the supervision (which itself
    // waits 200 ms for the silent echo; with nothing to hang up, no wait for a tunnel to go).
    std::vector<std::int64_t> at;
    w.icmp.hostSilent(testkit::kGateway);
    for (int i = 0; i < 5; ++i) {
        // The time is noted at the first 100 ms step that shows a new echo, which is fine enough
        // for the 4200 ms expected between two of them.
        auto before = echoesToGateway();
        while (echoesToGateway() == before) w.loop.run(100);
        at.push_back(w.loop.nowMs());
    }
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 4200);
    EXPECT_FALSE(w.main().visible()) << "the retries keep it in the tray";
    // 2701 is the first attempt plus 2700 retries, and 2700 waits of 4 s make 10800 s, or three
    // hours. The flag must stay down through the 2700th and be up after the last.
    while (echoesToGateway() < 2701) {
        EXPECT_FALSE(w.prog().state.bDelaiPasserelleDepasse) << echoesToGateway();
        // Leaves the loop once the flag is up too early, so that the failure is reported once and
        // not for thousands of further turns.
        if (w.prog().state.bDelaiPasserelleDepasse) break;
        w.loop.run(4200);
    }
    EXPECT_EQ(echoesToGateway(), 2701);
    EXPECT_TRUE(w.prog().state.bDelaiPasserelleDepasse) << "after the 2701st failure";
    EXPECT_EQ(w.balloonsTitled(w.L("0022")), 1u) << "once per run";
    // No more minimising: the user brings the window back and it stays.
    w.tray.activate(platform::TrayActivation::DoubleClick);
    // 26 s, several times the 4.2 s between two retries, so a retry that still minimised the
    // window would be caught.
    w.loop.run(5200 * 5);
    EXPECT_TRUE(w.main().visible());
    EXPECT_NE(w.main().windowState(), forms::WindowState::Minimized);
    // The silent gateway stops every attempt before it reaches a dial, even after the three hours.
    EXPECT_TRUE(w.ras.dials().empty());
    EXPECT_GE(w.loop.nowMs(), 3LL * 3600 * 1000) << "more than three virtual hours";
}

TEST(Start, TakesOverAConnectionAlreadyUpWithoutDialling) {
    Supervised w;
    // The connection that is up bears another name than the listed entry, and the Start adopts it
    // all the same.
    w.vpn.alreadyUp("other");
    w.launch();
    w.clickStart();
    EXPECT_TRUE(w.ras.dials().empty());
    EXPECT_TRUE(w.prog().state.bVpnConnecte);
    EXPECT_EQ(w.caption("lblStatut"), w.L("0026"));
}

TEST(Start, ExclusiveModeDeletesTheDefaultRouteOnceConnected) {
    SupervisedOptions o;
    o.exclusive = true;
    Supervised w(o);
    w.launch();
    w.clickStart();
    ASSERT_GE(w.routes.launches.size(), 2u);
    // The first and last switches are compared, not the whole list, so the number of switches in
    // between is left open.
    EXPECT_EQ(w.routes.launches.front().what, sim::RouteLaunch::What::AddDefault)
        << "the program's first Start puts the route back";
    EXPECT_EQ(w.routes.launches.back().what, sim::RouteLaunch::What::DeleteDefault);
    EXPECT_TRUE(w.prog().state.bRouteSupprimee);
    EXPECT_TRUE(w.timer("timerReDelRoute").enabled());
}

TEST(Start, AFailureReportedDuringTheLoadStillActivatesTheWindowOnce) {
    Supervised w;
    // Seven managed programs cannot be: the load reports it, which shows the window at once.
    w.writeSettings("[Paramètres des applications]\r\nNombre d'applications=7\r\n");
    // Has to be registered before the launch, as the error window opens during it and waits to be
    // closed.
    w.desktop.whenShownModal("frmMessageErreur", [](forms::Form& f) { f("cmdQuitter").click(); });
    w.launch();
    // Without a reported failure the rest would merely repeat an ordinary launch and prove
    // nothing.
    ASSERT_FALSE(w.prog().core.report.sErreur.empty()) << "the failure was reported";
    EXPECT_TRUE(w.tray.present);
    // The failure shows the window ahead of its usual moment; a second activation would add the
    // tray icon twice, so the additions are counted and not just its presence.
    EXPECT_EQ(std::count_if(w.tray.sent.begin(), w.tray.sent.end(),
                            [](auto& r) { return r.op == sim::SimTray::Op::Add; }),
              1);
    EXPECT_EQ(w.main()("listConnexionsReseaux").items(), std::vector<std::string>{"labvpn"});
    EXPECT_EQ(w.main()("listConnexionsReseaux").listIndex(), 0);
    EXPECT_EQ(w.main().icon(), forms::kPictureIconDisconnected);
    w.clickStart();
    EXPECT_EQ(w.ras.dials().size(), 1u) << "the entry the activation listed can be dialled";
}
