// The Qt host's loop: timers, waits that let events run, and work posted from other threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

#include "forms/Form.h"
#include "qt/QtLoop.h"
#include "tests/qt/QtEvents.h"

namespace {

using namespace vt;
using namespace vt::qttest;
using forms::Control;
using forms::Form;
using forms::Kind;

// Runs timers, waits and cross-thread posts in real time against one form with two timer controls.
// The constructor adds both timers disabled and binds the form to the loop, so nothing ticks until
// a test sets a handler, an interval and the enabled flag. Ticks and posted work arrive while the
// test thread processes events, mostly inside one of the loop's waits. Timings are checked with
// wide margins, because a busy machine can delay a tick.
class LoopTest : public ::testing::Test {
  protected:
    LoopTest() : form("frmTimers") {
        form.add(Kind::Timer, "timerA").setEnabled(false);
        form.add(Kind::Timer, "timerB").setEnabled(false);
        loop.bind(form);
    }
    ~LoopTest() override {
        // Unbound while both the form and the loop still exist; the flush then clears what was
        // already queued.
        loop.unbind(form);
        flush();
    }
    Form form;
    qt::QtLoop loop;
};

TEST_F(LoopTest, TimersTickOnlyWhileEnabledWithAnInterval) {
    struct Case {
        bool enabled;
        int interval;
        bool ticking;
    } cases[] = {{true, 10, true}, {false, 10, false}, {true, 0, false}};
    for (const auto& c : cases) {
        // The cases share one timer, so they also cover the changes between states: ticking, then
        // disabled, then enabled again with an interval of 0.
        form("timerA").setInterval(c.interval).setEnabled(c.enabled);
        EXPECT_EQ(loop.isTicking(form("timerA")), c.ticking) << c.enabled << " " << c.interval;
    }
}

TEST_F(LoopTest, AWaitUntilEndsWithThePostedWorkThatFulfilsItAndOtherwiseAtItsTime) {
    bool reported = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is set by the posted work on the waiting thread, not by the worker, so it needs
        // no lock.
        loop.post([&] { reported = true; });
    });
    const auto t0 = loop.nowMs();
    loop.waitWithEventsUntil(5000, [&] { return reported; });
    const auto took = loop.nowMs() - t0;
    worker.join();
    EXPECT_TRUE(reported);
    EXPECT_LT(took, 1000) << "ended by the report, not by its time";
    const auto t1 = loop.nowMs();
    // A condition that stays false makes the wait run its full 100 ms.
    loop.waitWithEventsUntil(100, [] { return false; });
    EXPECT_GE(loop.nowMs() - t1, 100);
}

TEST_F(LoopTest, NestedWaitInsideATickLetsAnotherTimerTick) {
    int a = 0, b = 0, bDuringA = -1;
    form("timerA").onTimer = [&] {
        // The first tick alone enters the nested wait; later ones return at once, so waits do not
        // pile up.
        if (++a > 1) return;
        const int before = b;
        loop.waitWithEvents(120);
        bDuringA = b - before;
    };
    form("timerB").onTimer = [&] { ++b; };
    form("timerA").setInterval(20).setEnabled(true);
    form("timerB").setInterval(5).setEnabled(true);
    // Room for both: timerA ticks at about 20 ms, its nested wait lasts until about 140 ms, and
    // the remaining 110 ms hold its second tick.
    loop.waitWithEvents(250);
    EXPECT_GE(a, 2);
    EXPECT_GE(bDuringA, 3) << "timerB went on ticking inside timerA's wait";

    form("timerA").setEnabled(false);
    const int stopped = a;
    loop.waitWithEvents(80);
    EXPECT_EQ(a, stopped);
    EXPECT_FALSE(loop.isTicking(form("timerA")));
}

TEST_F(LoopTest, EnablingAnEnabledTimerRestartsItsCount) {
    int ticks = 0;
    form("timerA").onTimer = [&] { ++ticks; };
    form("timerA").setInterval(300).setEnabled(true);
    loop.waitWithEvents(200);
    form("timerA").setEnabled(true);
    loop.waitWithEvents(200);  // 400 ms after the first start, 200 after the restart
    EXPECT_EQ(ticks, 0);
    // Brings the time since the restart to 450 ms, past the 300 ms interval.
    loop.waitWithEvents(250);
    EXPECT_GE(ticks, 1);
}

TEST_F(LoopTest, PostFromAnotherThreadRunsOnTheUiThread) {
    QThread* ranOn = nullptr;
    std::thread worker([&] { loop.post([&] { ranOn = QThread::currentThread(); }); });
    // Joining before events are processed also shows that post returns without waiting for the UI
    // thread, otherwise this would deadlock.
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "nothing runs before the loop processes events";
    loop.processEvents();
    EXPECT_EQ(ranOn, qApp->thread());
    const auto t0 = loop.nowMs();
    loop.sleep(20);
    EXPECT_GE(loop.nowMs() - t0, 20);
}

// Once QCoreApplication::exit has run, every nested QEventLoop::exec returns at once. A wait
// must still last its time, and let the posted report in that its caller loops for, or that
// caller spins the processor for ever.
TEST_F(LoopTest, AWaitAfterTheApplicationBeganToExitStillWaitsAndLetsPostedWorkIn) {
    // Stays at -1 if the call below did not run, so the final check cannot pass by accident.
    std::int64_t waited = -1;
    bool posted = false;
    // Queued before exec so that it runs inside the application's loop, where exit takes effect.
    QTimer::singleShot(0, [&] {
        // Must come before the post and the wait, since both are to be tried on a loop that is
        // already ending.
        QCoreApplication::exit(0);
        loop.post([&] { posted = true; });
        const auto t0 = loop.nowMs();
        loop.waitWithEvents(200);
        waited = loop.nowMs() - t0;
    });
    QCoreApplication::exec();  // returns once the call above has returned
    EXPECT_GE(waited, 200);
    EXPECT_TRUE(posted);
}

}  // namespace
