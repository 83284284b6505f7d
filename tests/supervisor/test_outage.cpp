// One outage, one story: however many attempts the reconnection loop makes while the server is
// away, the user is told once, the box's routes are given back once, the buttons and the window
// are the user's, and a Stop ends the outage for good.
#include "supervisor/SupervisorTiming.h"
#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;
using What = sim::RouteLaunch::What;

namespace {

constexpr std::int64_t kHourMs = 60 * 60 * 1000;
// The leading blank belongs to the value, since logLines returns entries untrimmed.
const std::string kNoServerAddress = " reconnexion sans blocage : adresse du serveur VPN inconnue";

// Watching, with the managed program running; dials take 400 ms and those that find the server
// away wait for it, resending their handshakes.
void watching(Supervised& w) {
    w.ras.dialTakes(400);
    w.ras.handshakesRetried(true);
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    w.loop.run(2000);  // the log's entries are a second apart
}

// from is a launch count noted before the event of interest, so launches made by the first Start
// are left out. Each comparison adds 0 or 1.
std::size_t launchesOf(const Supervised& w, std::size_t from, What what) {
    std::size_t n = 0;
    for (std::size_t i = from; i < w.routes.launches.size(); ++i)
        n += w.routes.launches[i].what == what;
    return n;
}

// A Stop of the user's in the middle of an outage: the server stays away.
void outageEndedByStop(Supervised& w) {
    watching(w);
    // From here a dial that finds the server away fails instead of waiting for it, which the
    // callers' own Start relies on.
    w.ras.handshakesRetried(false);
    w.vpn.serverDies();
    w.loop.run(20000);
    w.main()("cmdArreter").click();
    // A fatal assertion leaves only this function, not the test that called it.
    ASSERT_TRUE(w.main()("cmdDemarrer").enabled());
}

}  // namespace

TEST(Outage, AnHourWithoutTheServerIsOneDropOneBalloonOneLineEachWayAndTheRoutesBackOnce) {
    // log lists the entries expected from the drop to the return, in order. Plain mode touches no
    // routes, hence 0; exclusive mode gives them back once, one launch per address family, hence
    // 2. The last mode names no server address to the simulation, so the blocking is given up and
    // one extra line says so.
    struct Mode {
        const char* name;
        bool exclusive, blocking;
        std::vector<std::string> log;
        std::size_t routesBack;  // the launches of one give-back: both families
    } modes[] = {
        {"plain", false, false, {" déconnexion", " connexion"}, 0},
        {"exclusive", true, false, {" déconnexion", " connexion"}, 2},
        {"blocking, no server address",
         true,
         true,
         {kNoServerAddress, " déconnexion", " connexion"},
         2},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        SupervisedOptions o;
        o.exclusive = m.exclusive;
        o.blockWhileReconnecting = m.blocking;
        Supervised w(o);
        watching(w);
        const auto log0 = w.logLines().size();
        const auto balloons0 = w.tray.balloons().size();
        const auto routes0 = w.routes.launches.size();
        const auto dials0 = w.ras.dials().size();
        w.vpn.serverDies();
        // Lets the drop's own messages finish, so the tip, the count and the caption noted next
        // are those that must stand unchanged for the hour.
        w.loop.run(5000);
        const std::string tip = w.tray.sent.back().tip;
        const auto sent = w.tray.sent.size();
        const std::string line = w.caption("lblOperationEnCours");
        EXPECT_EQ(line, w.L("0012"));
        w.loop.run(kHourMs);
        // More than 300 dials in about 3600 s means one at least every 12 s on average; without
        // this the silence checked below could come from a loop that had stopped.
        ASSERT_GT(w.ras.dials().size() - dials0, 300u) << "the loop kept trying";
        EXPECT_EQ(w.tray.sent.size(), sent) << "nothing new for the tray at each attempt";
        EXPECT_EQ(w.tray.sent.back().tip, tip);
        EXPECT_EQ(w.caption("lblOperationEnCours"), line);
        EXPECT_EQ(launchesOf(w, routes0, What::AddDefault), m.routesBack);

        w.vpn.serverBack();
        w.loop.run(10000);
        ASSERT_TRUE(w.watching());
        const auto log = w.logLines();
        // Only the entries after the mark are compared, as a whole list, so a repeated line fails
        // as surely as a missing one.
        EXPECT_EQ(
            std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(log0), log.end()),
            m.log);
        EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
        EXPECT_EQ(w.tray.balloons().size() - balloons0, 1u);
        EXPECT_EQ(w.balloonsTitled(w.L("0011")), 1u);
    }
}

TEST(Outage, TheButtonsStayUsableAndAPressGivesTheAttemptUpAndDoesWhatItSays) {
    Supervised w;
    watching(w);
    // Dials long enough for the samples, and later the presses, to fall in the middle of one.
    w.ras.dialTakes(3000);
    w.vpn.serverDies();
    int sampled = 0, usable = 0;
    // Queues itself again every 10 ms and gives up after 3000 samples, about 30 s. The 31 s run
    // below outlasts that, so no call is left pending.
    std::function<void()> look = [&] {
        ++sampled;
        // Adds 1 only if all three buttons are enabled at that moment; a single disabled sample
        // makes the two totals differ.
        usable += w.main()("cmdConfigurer").enabled() && w.main()("cmdAbout").enabled() &&
                  w.main()("cmdQuitter").enabled();
        if (sampled < 3000) w.loop.after(10, look);
    };
    w.loop.after(10, look);
    w.loop.run(31000);
    EXPECT_EQ(usable, sampled) << "through the attempts' dials";

    struct Press {
        const char* button;
        const char* shown;  // what the press shows, modally
    } presses[] = {{"cmdAbout", "frmAbout (modal)"}, {"cmdConfigurer", nullptr}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.button);
        int configShown = 0;
        // Takes the place of the real dialog: the press is counted and returns at once, where the
        // About box stays open for two seconds.
        w.prog().showConfigModal = [&] { ++configShown; };
        // The user reads the box a while, then closes it: the loop waits for him meanwhile.
        w.desktop.whenShownModal("frmAbout", [&](forms::Form& box) {
            w.loop.after(2000, [&box] { box("cmdQuit").click(); });
        });
        const auto forms = w.desktop.shownForms.size();
        // In the middle of an attempt's dial, which runs inside the loop's turn.
        int cancelled = -1;
        // Looks every 10 ms until a dial is running, then presses once. The cancels are read right
        // before and after the click, so the difference belongs to this press alone; -1 would mean
        // that no dial was ever caught.
        std::function<void()> press = [&] {
            if (!w.prog().state.bRasdialEnCours) return w.loop.after(10, press);
            const int before = w.ras.cancels;
            w.main()(p.button).click();
            cancelled = w.ras.cancels - before;
        };
        w.loop.after(10, press);
        w.loop.run(5000);
        EXPECT_EQ(cancelled, 1) << "the attempt's dial given up";
        if (p.shown) {
            const auto& shown = w.desktop.shownForms;
            EXPECT_NE(
                std::find(shown.begin() + static_cast<std::ptrdiff_t>(forms), shown.end(), p.shown),
                shown.end());
        } else {
            EXPECT_EQ(configShown, 1);
        }
        w.loop.run(5000);
        // The last dial began within the 5 s just run, so an attempt was made after the box was
        // closed.
        EXPECT_GT(w.ras.dials().back().startedAt, w.loop.nowMs() - 5000) << "the loop goes on";
    }
    w.vpn.serverBack();
    w.loop.run(10000);
    EXPECT_TRUE(w.watching());
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
}

TEST(Outage, ASilentBoxDuringAnOutageLeavesTheWindowAsTheUserPutIt) {
    SupervisedOptions o;
    o.autoStart = true;
    o.autoReduire = true;
    Supervised w(o);
    w.ras.dialTakes(400);
    w.launch();
    // Covers the automatic Start, its dial and the minimising, with no click.
    w.loop.run(15000);
    ASSERT_TRUE(w.watching());
    ASSERT_FALSE(w.main().visible()) << "minimised at start";
    // With the gateway silent too, the attempts of the outage meet a box that does not answer, and
    // that must not hide or minimise the window the user has just opened.
    w.icmp.hostSilent(testkit::kGateway);
    w.vpn.serverDies();
    w.loop.run(5000);
    w.main()("mnuPopupShowMe").click();
    ASSERT_TRUE(w.main().visible());
    // Checked second by second, because a window hidden and shown again in between would escape a
    // single look at the end.
    for (int i = 0; i < 30; ++i) {
        w.loop.run(1000);
        ASSERT_TRUE(w.main().visible()) << "after " << i + 1 << " s";
        ASSERT_EQ(w.main().windowState(), forms::WindowState::Normal);
    }
    w.icmp.hostAnswers(testkit::kGateway);
    w.vpn.serverBack();
    w.loop.run(10000);
    EXPECT_TRUE(w.watching());
    EXPECT_TRUE(w.main().visible());
}

TEST(Outage, AStopLandingWhileTheDropClosesTheProgramsLosesNothingOfTheDrop) {
    Supervised w;
    watching(w);
    const auto log0 = w.logLines().size();
    // The widget's Stop, which keeps the count, in the events the termination lets run.
    w.processes.onExit = [&](std::uint32_t) {
        w.processes.onExit = nullptr;
        // Queued instead of called directly, so the Stop arrives as an event while the drop is
        // still being handled.
        w.loop.after(0, [&] { supervisor::StopVPN(w.prog()); });
    };
    w.vpn.serverDies();
    w.loop.run(3000);
    ASSERT_EQ(w.qbittorrents(), 0);
    ASSERT_TRUE(w.main()("cmdDemarrer").enabled()) << "stopped";
    EXPECT_EQ(w.prog().state.nNombreDeconnexions, 1);
    EXPECT_EQ(w.balloonsTitled(w.L("0011")), 1u);
    const auto log = w.logLines();
    // The drop's line alone: it is written in spite of the Stop, and no connection follows it.
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(log0), log.end()),
              std::vector<std::string>{" déconnexion"});
    // The one dial is that of the first Start; the redial that normally ends a drop is not made.
    EXPECT_EQ(w.ras.dials().size(), 1u) << "and nothing dialled after the Stop";
}

TEST(Outage, AStopEndsTheOutageTheNextDialIsTheUsersAgain) {
    {
        SCOPED_TRACE("the tray's Quit during the user's dial");
        Supervised w;
        outageEndedByStop(w);
        w.ras.dialTakes(3000);
        // Queued before the click, because clickStart returns only when the 3 s dial is over; Quit
        // lands one second into it.
        w.loop.after(1000, [&] { w.main()("mnuPopupQuit").click(); });
        w.clickStart();
        EXPECT_TRUE(w.main().loaded()) << "turned away, as during any dial the user started";
    }
    {
        SCOPED_TRACE("a failed manual Start");
        Supervised w;
        outageEndedByStop(w);
        // The server is still away and the dial does not wait for it, so this Start fails. The
        // outage's slower state must not leak into the timer it arms.
        w.clickStart();
        ASSERT_TRUE(w.timer("timerPing").enabled());
        EXPECT_EQ(w.timer("timerPing").interval(), supervisor::kPingArmMs)
            << "the pace of a supervision, not of the outage";
    }
    {
        SCOPED_TRACE("the gateway's retries");
        Supervised w;
        outageEndedByStop(w);
        // Silent only now, so the Start below stops at the gateway check and waits on its retry
        // timer without reaching the dial.
        w.icmp.hostSilent(testkit::kGateway);
        w.clickStart();
        ASSERT_TRUE(w.timer("timerInitialisation").enabled());
        EXPECT_EQ(w.timer("timerInitialisation").interval(), supervisor::kGatewayRetryMs);
    }
}
