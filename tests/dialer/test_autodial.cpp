/*
 * Checks what AutoDialThreaded returns and leaves behind when a dial succeeds, fails, breaks down
 * or is called again while one is running. The dial runs against a simulated remote access service
 * on a loop with virtual time, so a call that waits thirty seconds ends at once in real time.
 * Because the call does not return before its wait ends, whatever must happen during the dial is
 * queued on the loop beforehand. The tests then compare the returned handle, the handle kept in
 * the dialer state, the service's log of dials and hang-ups, and the main window's buttons.
 */
#include <gtest/gtest.h>

#include "dialer/CMultithreadingRasdial.h"
#include "dialer/DialerTiming.h"
#include "dialer/modRasFunction.h"
#include "platform/Absent.h"
#include "platform/Loop.h"
#include "support/ErrorReport.h"
#include "tests/dialer/DialWorld.h"

using namespace vt;
using dialer::AutoDialThreaded;
using dialer::GetHandleVpn;
using sim::SimRemoteAccess;
using testkit::DialWorld;

namespace {

constexpr const char* kEntry = "Bureau";

// A started program whose phone book holds one entry, with the dialer state kept from one dial to
// the next within a test.
struct Dialling : DialWorld {
    Dialling() { ras.addEntry(kEntry); }
    std::uint32_t dial(const std::string& entry = kEntry) {
        return AutoDialThreaded(core(), dialer, entry, supervisor::dialWindow(prog()));
    }
    bool buttonsEnabled() {
        return main()("cmdAbout").enabled() && main()("cmdConfigurer").enabled() &&
               main()("cmdQuitter").enabled();
    }
    // Not the opposite of buttonsEnabled: with only one of the three disabled both return false,
    // so a partial lock fails either check.
    bool buttonsDisabled() {
        return !main()("cmdAbout").enabled() && !main()("cmdConfigurer").enabled() &&
               !main()("cmdQuitter").enabled();
    }
};

}  // namespace

TEST(AutoDialThreaded, TakesOverAConnectionAlreadyUpOfAnyEntryWithoutDialling) {
    Dialling w;
    // "Maison" is not in the phone book and is not the entry asked for, so the takeover cannot
    // depend on the name.
    const auto other = w.ras.connectionAlreadyUp("Maison");
    EXPECT_EQ(w.dial(), other);
    EXPECT_EQ(GetHandleVpn(w.dialer), other);
    EXPECT_TRUE(w.ras.dials().empty());
    EXPECT_EQ(w.loop.nowMs(), 0) << "no wait without a dial";
}

TEST(AutoDialThreaded, TwoConnectionsUpCountAsNoneSoItDials) {
    Dialling w;
    const auto a = w.ras.connectionAlreadyUp("Maison");
    const auto b = w.ras.connectionAlreadyUp("Autre");
    const auto h = w.dial();
    ASSERT_EQ(w.ras.dials().size(), 1u);
    EXPECT_EQ(w.ras.dials()[0].entry, kEntry);
    EXPECT_NE(h, 0u);
    // The new handle must differ from both existing ones, otherwise one of them was taken over
    // after all.
    EXPECT_NE(h, a);
    EXPECT_NE(h, b);
    EXPECT_EQ(GetHandleVpn(w.dialer), h);
}

TEST(AutoDialThreaded, SuccessReturnsTheNewConnectedHandleAndLocksTheButtonsMeanwhile) {
    Dialling w;
    bool flagDuring = false, lockedDuring = false;
    // Queued before the dial so that it runs inside the wait, one virtual second in. If the dial
    // ended sooner, both flags would stay false and the test would fail.
    w.loop.after(1000, [&] {
        flagDuring = w.core().state.bRasdialEnCours;
        lockedDuring = w.buttonsDisabled();
    });
    const auto h = w.dial();
    EXPECT_TRUE(flagDuring);
    EXPECT_TRUE(lockedDuring);
    EXPECT_FALSE(w.core().state.bRasdialEnCours);
    EXPECT_TRUE(w.buttonsEnabled());
    // Exactly one connection is up, and it is the one returned.
    ASSERT_EQ(w.ras.connected(), std::vector<std::uint32_t>{h});
    EXPECT_EQ(GetHandleVpn(w.dialer), h);
    EXPECT_EQ(dialer::GetRasConnectState(w.core(), h), platform::kRasConnected);
    EXPECT_TRUE(w.ras.hangUps().empty());
    EXPECT_FALSE(w.dialer.m_clsRasdial) << "the worker lives for one dial";
}

TEST(AutoDialThreaded, FailedDialReturnsZeroReleasesAHalfMadeConnectionAndKeepsTheVpnHandle) {
    struct Case {
        bool leavesHandle;
    };
    for (Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.leavesHandle ? "with a handle" : "without a handle");
        Dialling w;
        // A first success gives the dialer a handle to keep, which the failed dial must then leave
        // alone.
        const auto first = w.dial();
        ASSERT_NE(first, 0u);
        // With this connection still up, the next call would take it over instead of dialling.
        w.ras.hangUp(first);
        w.ras.dialFails(691, c.leavesHandle);
        EXPECT_EQ(w.dial(), 0u);
        ASSERT_EQ(w.ras.dials().size(), 2u);
        const auto failed = w.ras.dials()[1].outcome.handle;
        EXPECT_EQ(failed != 0, c.leavesHandle);
        if (c.leavesHandle) {
            // The first hang-up is the test's own, of the earlier connection; the second is the
            // release of the failed dial's handle.
            ASSERT_EQ(w.ras.hangUps().size(), 2u);
            EXPECT_EQ(w.ras.hangUps()[1].handle, failed);
        } else {
            EXPECT_EQ(w.ras.hangUps().size(), 1u) << "nothing to release";
        }
        EXPECT_TRUE(w.ras.activeConnections().empty());
        EXPECT_EQ(GetHandleVpn(w.dialer), first) << "only a success replaces it";
        // The kept handle says nothing about a live connection: its state reads 0 once it has been
        // hung up.
        EXPECT_EQ(dialer::GetRasConnectState(w.core(), GetHandleVpn(w.dialer)), 0u);
    }
}

TEST(AutoDialThreaded, ServerDownEndsTheDialWithoutAConnection) {
    Dialling w;
    w.ras.vpnServerDies();
    EXPECT_EQ(w.dial(), 0u);
    ASSERT_EQ(w.ras.dials().size(), 1u);
    EXPECT_EQ(w.ras.dials()[0].outcome.returnCode, SimRemoteAccess::kErrorNoAnswer);
    EXPECT_TRUE(w.ras.activeConnections().empty()) << "the half-made connection is released";
    w.ras.vpnServerBack();
    // The same dialer can dial again, so the failure left no running state behind.
    EXPECT_NE(w.dial(), 0u);
}

TEST(AutoDialThreaded, SecondCallDuringTheWaitStartsNoWorkerAndAnswersFromTheLastReport) {
    struct Case {
        const char* name;
        bool earlierDial;
    };
    for (Case c : {Case{"after an earlier dial", true}, Case{"first dial of the run", false}}) {
        SCOPED_TRACE(c.name);
        Dialling w;
        std::uint32_t earlier = 0;
        if (c.earlierDial) {
            earlier = w.dial();
            w.ras.hangUp(earlier);
        }
        w.ras.dialTakes(5000);
        // Empty until the nested call has run, which tells "never called" apart from an answer of
        // 0.
        std::optional<std::uint32_t> nested;
        std::int64_t nestedTook = -1;
        // One second into a dial of five, so the outer call is still waiting when the nested one
        // comes in.
        w.loop.after(1000, [&] {
            const auto t0 = w.loop.nowMs();
            nested = w.dial();
            nestedTook = w.loop.nowMs() - t0;
        });
        const auto outer = w.dial();
        ASSERT_TRUE(nested.has_value());
        // The nested call gives the handle of the last success, or 0 when there was none, and not
        // that of the dial in progress.
        EXPECT_EQ(*nested, earlier);
        EXPECT_EQ(nestedTook, 0) << "it returns at once";
        EXPECT_EQ(w.ras.dials().size(), c.earlierDial ? 2u : 1u) << "no second worker";
        EXPECT_NE(outer, 0u);
        EXPECT_NE(outer, earlier);
        EXPECT_EQ(GetHandleVpn(w.dialer), outer);
    }
}

TEST(AutoDialThreaded, ThirtySecondDialKeepsTimersTickingAndEndsWithinASliceOfTheReport) {
    Dialling w;
    w.ras.dialTakes(30000);
    int ticks = 0;
    auto& timer = w.main()("timerTest");
    timer.onTimer = [&] { ++ticks; };
    timer.setInterval(500);
    timer.setEnabled(true);
    const auto h = w.dial();
    timer.setEnabled(false);
    EXPECT_NE(h, 0u);
    // 30000 / 500 = 60, counting the tick due at 30000 itself; the next would be due at 30500,
    // after the wait has ended.
    EXPECT_EQ(ticks, 60);
    ASSERT_EQ(w.ras.dials().size(), 1u);
    const auto ended = w.ras.dials()[0].endedAt;
    EXPECT_EQ(ended, 30000);
    // The wait looks for its end once per slice, so it may overrun the report by one slice at
    // most.
    EXPECT_LE(w.loop.nowMs() - ended, platform::Loop::kUntilSliceMs);
}

TEST(AutoDialThreaded, WorkerBreakingDownIsReportedByBalloonVariantAndEndsTheWait) {
    Dialling w;
    w.confirmReports();
    // Counted beforehand, so that balloons from the program's start do not matter.
    const auto balloons = w.tray.balloons().size();
    w.ras.workerFails(7, "Out of memory");
    EXPECT_EQ(w.dial(), 0u);
    // The worker's own error number 7 travels inside the text, while the report itself carries
    // 9999 and names no line.
    EXPECT_EQ(w.core().report.sErreur,
              "Debian GNU/Linux 12 (bookworm) - 1.4.14 - L'erreur 9999 s'est produite dans la "
              "fenêtre frmMain de la procédure m_clsRasdial_Error à la ligne (non spécifiée)  : "
              "Error 7 (Out of memory) line 50 in RasDialThreaded of CMultithreadingRasdial\r\n");
    ASSERT_EQ(w.tray.balloons().size(), balloons + 1);
    EXPECT_EQ(w.tray.balloons().back().title, support::kReminderTitle);
    EXPECT_NE(w.main().windowState(), forms::WindowState::Minimized) << "balloon variant only";
    EXPECT_FALSE(w.core().state.bRasdialEnCours);
    EXPECT_TRUE(w.buttonsEnabled());
}

// The worker's breakdown produced no connection: the handle of an earlier successful dial must
// not come back as if this dial had made it.
TEST(AutoDialThreaded, WorkerBreakdownAfterAnEarlierSuccessReturnsNoHandle) {
    Dialling w;
    w.confirmReports();
    const auto first = w.dial();
    ASSERT_NE(first, 0u);
    // Ends the first connection so that the next call really dials; it is also the single hang-up
    // counted at the end.
    w.ras.hangUp(first);
    w.ras.workerFails(7, "Out of memory");
    EXPECT_EQ(w.dial(), 0u);
    EXPECT_EQ(w.ras.hangUps().size(), 1u) << "the old connection is not hung up again";
}

// A failure that leaves the wait (here a timer handler's, which the simulated loop lets through)
// must not leave the program thinking a dial still runs.
TEST(AutoDialThreaded, FailureDuringTheWaitIsReportedAndEndsTheDialState) {
    Dialling w;
    w.confirmReports();
    auto& timer = w.main()("timerTest");
    // The handler switches its timer off before throwing, so the failure happens once and not at
    // each later tick.
    timer.onTimer = [&] {
        timer.setEnabled(false);
        throw support::Failure(13, "Type mismatch");
    };
    timer.setInterval(1000);
    timer.setEnabled(true);
    EXPECT_EQ(w.dial(), 0u);
    // A failure in the wait is reported under AutoDialThreaded itself, unlike a worker's
    // breakdown, which is reported under m_clsRasdial_Error.
    EXPECT_NE(w.core().report.sErreur.find("de la procédure AutoDialThreaded à la ligne 70 : "
                                           "Type mismatch"),
              std::string::npos)
        << w.core().report.sErreur;
    EXPECT_FALSE(w.core().state.bRasdialEnCours);
    EXPECT_TRUE(w.buttonsEnabled());
}

TEST(AutoDialThreaded, UnknownEntryFailsWithoutAConnection) {
    Dialling w;
    EXPECT_EQ(w.dial("Inconnu"), 0u);
    // The name is not checked beforehand: the dial reaches the service, which refuses it with its
    // own code.
    ASSERT_EQ(w.ras.dials().size(), 1u);
    EXPECT_EQ(w.ras.dials()[0].outcome.returnCode, SimRemoteAccess::kErrorCannotFindEntry);
    EXPECT_TRUE(w.ras.activeConnections().empty());
}

TEST(AutoDialThreaded, HostWithoutRemoteAccessGetsAWorkerErrorNotAHang) {
    Dialling w;
    w.confirmReports();
    platform::AbsentRemoteAccess none(w.loop);
    // Replaces the simulated service that the fixture wired in, so w.ras plays no part from here
    // on.
    w.rewire(none);
    EXPECT_EQ(w.dial(), 0u);
    // The missing service surfaces as an error of the worker, on the same path as a breakdown, so
    // the wait ends with 0.
    EXPECT_NE(w.core().report.sErreur.find(": Error 91 (Object variable or With block variable "
                                           "not set) line 50 in RasDialThreaded of "
                                           "CMultithreadingRasdial\r\n"),
              std::string::npos)
        << w.core().report.sErreur;
    EXPECT_FALSE(w.core().state.bRasdialEnCours);
}
