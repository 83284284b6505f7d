/*
 * Takes a supervised VPN through the Stop button and through the different ways of quitting, with
 * simulated processes, routes, connections and time. The usual path is launch(), clickStart() and
 * untilWatching(), after which the test stops, quits or closes. A Stop leaves the program loaded
 * and ready for another Start, whereas a real quit unloads the main window. What is left of the
 * connection then depends on the kind of close and on the options.
 */
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

TEST(Stop, UserStopTerminatesHangsUpAndShowsTheStoppedState) {
    SupervisedOptions o;
    o.exclusive = true;
    Supervised w(o);
    w.launch();
    // The application has to run before the Start, so that the Stop has something to terminate and
    // the next Start something to relaunch.
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    // Set by hand to a value other than zero, so that the 0 checked below proves a reset.
    w.prog().state.nNombreDeconnexions = 4;
    w.main()("cmdArreter").click();
    EXPECT_EQ(w.qbittorrents(), 0);
    EXPECT_TRUE(w.ras.connected().empty());
    // Only the last route command counts: after the Stop, the default route must be the one put
    // back.
    EXPECT_EQ(w.routes.launches.back().what, sim::RouteLaunch::What::AddDefault);
    for (const char* t : {"timerPing", "timerInitialisation", "timerReDelRoute"})
        EXPECT_FALSE(w.timer(t).enabled()) << t;
    EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
    EXPECT_EQ(w.tray.sent.back().text, "") << "the last record clears a balloon";
    bool tip0031 = false;
    // The tip is searched for in all records, because the last one only clears the balloon.
    for (auto& r : w.tray.sent) tip0031 |= r.tip == "VPN Tessavon\r\n" + w.L("0031");
    EXPECT_TRUE(tip0031);
    EXPECT_EQ(w.main().icon(), forms::kPictureIconDisconnected);
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 0);
    EXPECT_TRUE(w.main()("cmdDemarrer").enabled());
    // the next Start relaunches what the Stop stopped, at its first good echo
    w.clickStart();
    w.untilWatching();
    w.loop.run(500);
    EXPECT_EQ(w.qbittorrents(), 1);
}

TEST(Stop, ADropWhileTheUsersStopRunsTerminatesButNeverRelaunches) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    // The drop's tick runs inside the Stop, while its hang-up lets events run.
    w.processes.onExit = [&](std::uint32_t) {
        // The flag limits the drop to exits that happen during the Stop.
        if (w.prog().state.bArretEnCours) w.vpn.serverDies();
    };
    w.main()("cmdArreter").click();
    // The hook is removed before the long run, which gives a wrongly scheduled relaunch time to
    // show itself.
    w.processes.onExit = nullptr;
    w.loop.run(20000);
    EXPECT_EQ(w.qbittorrents(), 0);
    EXPECT_TRUE(w.processes.started.empty());
}

TEST(Quit, CloseBoxWithIconQuitHidesAndKeepsRunningTheTrayQuitStillQuits) {
    SupervisedOptions o;
    o.iconQuit = true;
    Supervised w(o);
    w.launch();
    w.clickStart();
    w.untilWatching();
    w.main().onCloseRequest(forms::kCloseFromControlMenu);
    EXPECT_TRUE(w.main().loaded());
    EXPECT_FALSE(w.main().visible());
    EXPECT_TRUE(w.timer("timerPing").enabled()) << "the supervision goes on";
    // The choice is queued first, because the menu opens and is answered inside activate().
    w.desktop.pickInNextMenu("mnuPopup", "mnuPopupQuit");
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_FALSE(w.main().loaded());
    EXPECT_FALSE(w.tray.present);
}

TEST(Quit, OffQuitDecidesWhetherTheVpnAndTheRouteAreRestored) {
    for (bool offQuit : {true, false}) {
        SupervisedOptions o;
        o.exclusive = true;
        Supervised w(o);
        w.launch();
        w.clickStart();
        w.untilWatching();
        w.main()("chkDecoOFF").setValue(offQuit ? 1 : 0);
        // Starting in exclusive mode may launch route commands too, so the count is taken just
        // before quitting. With the box ticked it must grow and the connection must end; unticked,
        // both stay as they are.
        const auto routes = w.routes.launches.size();
        w.main()("cmdQuitter").click();
        EXPECT_FALSE(w.main().loaded());
        EXPECT_EQ(w.ras.connected().empty(), offQuit) << offQuit;
        EXPECT_EQ(w.routes.launches.size() > routes, offQuit) << offQuit;
        EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0003"));
    }
}

TEST(Quit, SessionEndSavesTheSettingsButLeavesTheVpnUp) {
    Supervised w;
    w.launch();
    w.clickStart();
    w.untilWatching();
    w.main()("chkApplicationSupporte", 0).setValue(0);
    w.main().setRect({1200, 900, 5760, 3960});
    // Unlike the Quit button with chkDecoOFF ticked, the end of the session must keep the
    // connection, yet the changed checkbox and position still have to reach the settings file.
    w.main().onCloseRequest(forms::kCloseAppWindows);
    EXPECT_FALSE(w.main().loaded());
    EXPECT_FALSE(w.ras.connected().empty());
    auto& core = w.prog().core;
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(
            support::ReadINI(core, "Paramètres des applications", "Checkbox" + std::to_string(j)),
            j == 0 ? "0" : "1")
            << j;
    EXPECT_EQ(support::ReadINI(core, "Paramètres de la fenêtre", "Left"), "1200");
    EXPECT_EQ(support::ReadINI(core, "Paramètres de la fenêtre", "Top"), "900");
    EXPECT_EQ(support::ReadINI(core, "Paramètres du VPN", "Adresse IP"), "10.8.0.2");
}

TEST(Quit, WindowPositionIsWrittenOnlyWhenBothArePositive) {
    Supervised w;
    w.launch();
    // Top is valid here, but Left is not, so neither is written. Reading at start is less strict
    // and takes each coordinate by itself.
    w.main().setRect({-48000, 900, 5760, 3960});  // minimised
    w.main()("cmdQuitter").click();
    EXPECT_EQ(support::ReadINI(w.prog().core, "Paramètres de la fenêtre", "Left"), "");
    EXPECT_EQ(support::ReadINI(w.prog().core, "Paramètres de la fenêtre", "Top"), "");
}

TEST(Quit, DuringADialNothingQuitsAndTheCloseHidesTheWindow) {
    Supervised w;
    w.launch();
    w.ras.dialTakes(5000);
    // Queued before the Start at 1000, which falls inside the 5000 that the dial takes. Both
    // attempts to leave therefore arrive while clickStart() is still dialling.
    w.loop.after(1000, [&] {
        w.main()("cmdQuitter").click();
        EXPECT_TRUE(w.main().loaded()) << "the Quit button does nothing during a dial";
        w.main().onCloseRequest(forms::kCloseFromControlMenu);
        EXPECT_TRUE(w.main().loaded()) << "a close during a dial never ends the program";
        EXPECT_EQ(w.main().windowState(), forms::WindowState::Minimized);
    });
    w.clickStart();
    EXPECT_TRUE(w.main().loaded());
}
