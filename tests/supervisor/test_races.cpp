// A Stop or a Quit that the user gives while a procedure waits runs inside that wait; once it has
// run, nothing of the procedure that was waiting may undo it.
#include <functional>

#include "tests/supervisor/Supervised.h"

using namespace vt;
using testkit::Supervised;
using testkit::SupervisedOptions;

namespace {

// Runs action once, at the first event processing that finds cond true: that is inside the
// wait of whatever procedure let events run at that moment.
void whenFirst(Supervised& w, std::function<bool()> cond, std::function<void()> action) {
    auto poll = std::make_shared<std::function<void()>>();
    // Only the scheduled checks own the poll, so that it goes with the last of them.
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [&w, cond, action, self] {
        if (cond()) {
            action();
            return;
        }
        if (auto again = self.lock()) w.loop.after(10, [again] { (*again)(); });
    };
    w.loop.after(0, [poll] { (*poll)(); });
}

enum class Where { AfterDialConnected, DropHangUpWait, AddressSearch, RedialPending };
enum class What { Stop, TrayQuit };

const char* name(Where w) {
    switch (w) {
        case Where::AfterDialConnected:
            return "the second after the dial connected";
        case Where::DropHangUpWait:
            return "the wait after the drop's hang-up";
        case Where::AddressSearch:
            return "the address search";
        case Where::RedialPending:
            return "a redial of a server that is away";
    }
    return "";
}

}  // namespace

TEST(StopOrQuitWins, NothingOfTheProcedureThatWaitedUndoesIt) {
    for (Where where : {Where::AfterDialConnected, Where::DropHangUpWait, Where::AddressSearch,
                        Where::RedialPending})
        for (What what : {What::Stop, What::TrayQuit}) {
            const std::string trace =
                std::string(what == What::Stop ? "Stop" : "Quit") + " during " + name(where);
            SCOPED_TRACE(trace);
            SupervisedOptions o;
            o.exclusive = true;
            Supervised w(o);
            w.launch();
            w.processes.process("qbittorrent");
            auto& st = w.prog().state;
            bool landed = false;
            std::size_t dialsAtLanding = 0, routesAtLanding = 0;
            std::string statusAfterIt;
            std::size_t hangUps = 0;
            std::int64_t landedAt = -1;
            auto act = [&] {
                landed = true;
                landedAt = w.loop.nowMs();
                dialsAtLanding = w.ras.dials().size();
                if (what == What::Stop) {
                    w.main()("cmdArreter").click();
                } else {
                    w.desktop.pickInNextMenu("mnuPopup", "mnuPopupQuit");
                    w.tray.activate(platform::TrayActivation::ContextMenu);
                }
                routesAtLanding = w.routes.launches.size();
                statusAfterIt = w.caption("lblStatut");
            };
            if (where == Where::AfterDialConnected) {
                // The dial has reported and the connection's state loop waits its second.
                whenFirst(
                    w, [&] { return !w.ras.dials().empty() && !st.bRasdialEnCours; }, act);
                w.clickStart();
            } else if (where == Where::DropHangUpWait) {
                w.clickStart();
                w.untilWatching();
                hangUps = w.ras.hangUps().size();
                // The service takes a moment to let go of the connection, which the drop awaits.
                w.ras.hangUpLingers(500);
                w.vpn.serverDies();
                // The drop has hung up and cleared the connected mark: its wait for the tunnel
                // to go.
                whenFirst(
                    w, [&] { return w.ras.hangUps().size() > hangUps && !st.bVpnConnecte; }, act);
            } else if (where == Where::RedialPending) {
                w.ras.dialTakes(400);
                w.ras.handshakesRetried(true);
                w.clickStart();
                w.untilWatching();
                w.vpn.serverDies();
                // The reconnection loop's first dial waits for the server's answer.
                whenFirst(
                    w, [&] { return st.bRasdialEnCours && w.ras.dials().size() >= 2; }, act);
            } else {
                w.clickStart();
                // The tunnel is up but has no address yet: the first tick searches for it.
                w.tables.vpnAddressVanishes(w.vpn.address);
                whenFirst(
                    w, [&] { return w.prog().sup.bPingEnCours; }, act);
            }
            w.loop.run(60000);
            ASSERT_TRUE(landed);

            EXPECT_EQ(w.ras.dials().size(), dialsAtLanding) << "no dial after it";
            EXPECT_TRUE(w.ras.connected().empty()) << "the VPN stays hung up";
            EXPECT_TRUE(w.routes.defaultRoutePresent) << "the default route stays back";
            for (auto i = routesAtLanding; i < w.routes.launches.size(); ++i)
                EXPECT_NE(w.routes.launches[i].what, sim::RouteLaunch::What::DeleteDefault);
            EXPECT_TRUE(w.processes.started.empty()) << "nothing relaunched";
            const bool dropped = where == Where::DropHangUpWait || where == Where::RedialPending;
            EXPECT_EQ(w.balloonsTitled(w.L("0011")), dropped ? 1u : 0u)
                << "no drop made up from the stop";
            if (where == Where::RedialPending) {
                EXPECT_LE(w.ras.dials().back().endedAt - landedAt, 100)
                    << "the dial given up at once";
            }
            if (dropped) {
                const auto log = w.logLines();
                EXPECT_EQ(std::count(log.begin(), log.end(), " déconnexion"), 1)
                    << "the drop that was shown is logged, once";
            }
            EXPECT_FALSE(w.prog().sup.bPingEnCours);
            if (what == What::Stop) {
                EXPECT_TRUE(w.main().loaded());
                EXPECT_EQ(w.caption("lblOperationEnCours"), w.L("0030"));
                EXPECT_EQ(w.caption("lblStatut"), statusAfterIt) << "not shown as watched again";
                EXPECT_TRUE(w.main()("cmdDemarrer").enabled());
                for (const char* t : {"timerPing", "timerInitialisation", "timerReDelRoute"})
                    EXPECT_FALSE(w.timer(t).enabled()) << t;
            } else {
                EXPECT_FALSE(w.main().loaded());
                EXPECT_FALSE(w.tray.present);
            }
        }
}

// The close of the session (logout, shutdown, a termination signal) keeps the VPN up, and the
// procedure it ran inside does not go on behind it either.
TEST(StopOrQuitWins, SessionEndDuringTheDropsHangUpWaitEndsTheSupervision) {
    Supervised w;
    w.launch();
    w.processes.process("qbittorrent");
    w.clickStart();
    w.untilWatching();
    const auto hangUps = w.ras.hangUps().size();
    w.vpn.serverDies();
    std::size_t dials = 0;
    whenFirst(
        w, [&] { return w.ras.hangUps().size() > hangUps && !w.prog().state.bVpnConnecte; },
        [&] {
            dials = w.ras.dials().size();
            w.main().onCloseRequest(forms::kCloseAppWindows);
        });
    w.loop.run(60000);
    EXPECT_FALSE(w.main().loaded());
    EXPECT_EQ(w.ras.dials().size(), dials);
    EXPECT_TRUE(w.processes.started.empty());
    EXPECT_FALSE(w.tray.present);
}
