/*
 * Checks the simulated event loop against its own clock, so exact milliseconds can be asserted
 * without real waiting. The tests bind a form with two timers to a loop, give the handlers
 * something to log or count, move the clock with run, waitWithEvents or sleep, and compare what
 * ran and when. A handler may itself wait, which processes further events inside it and raises the
 * loop's depth.
 */
#include <gtest/gtest.h>

#include <thread>

#include "forms/Form.h"
#include "platform/sim/SimLoop.h"

using namespace vt;

namespace {
// slow and fast refer to controls inside form, so form must be declared before them. The
// destructor unbinds while loop and form are both still alive.
struct TwoTimers {
    forms::Form form{"frmTest"};
    forms::Control& slow = form.add(forms::Kind::Timer, "timerSlow");
    forms::Control& fast = form.add(forms::Kind::Timer, "timerFast");
    sim::SimLoop loop;
    std::vector<std::string> log;
    TwoTimers() { loop.bind(form); }
    ~TwoTimers() { loop.unbind(form); }
    void note(const std::string& what) { log.push_back(std::to_string(loop.nowMs()) + " " + what); }
};
}  // namespace

TEST(SimLoop, ATickRunsNestedInsideAnotherHandlersWait) {
    TwoTimers t;
    t.slow.onTimer = [&] {
        t.note("slow in");
        t.loop.waitWithEvents(1000);  // the handler lets events run for a second
        t.note("slow out");
    };
    t.fast.onTimer = [&] { t.note("fast depth " + std::to_string(t.loop.depth())); };
    t.slow.setInterval(5000).setEnabled(true);
    t.fast.setInterval(400).setEnabled(true);
    t.loop.run(5900);
    t.fast.setEnabled(false);
    t.slow.setEnabled(false);
    std::vector<std::string> want;
    for (int ms = 400; ms <= 4800; ms += 400) want.push_back(std::to_string(ms) + " fast depth 1");
    want.push_back("5000 slow in");
    // The nested wait lasts from 5000 to 6000, and a tick due exactly at its end still runs before
    // the wait returns.
    for (int ms = 5200; ms <= 6000; ms += 400) want.push_back(std::to_string(ms) + " fast depth 2");
    want.push_back("6000 slow out");
    EXPECT_EQ(t.log, want);
    EXPECT_EQ(t.loop.nowMs(), 6000) << "the nested wait carried the clock past the outer target";
}

TEST(SimLoop, ATimerCanTickAgainInsideItsOwnHandler) {
    TwoTimers t;
    int inside = 0, depthMax = 0;
    t.fast.onTimer = [&] {
        ++inside;
        depthMax = std::max(depthMax, t.loop.depth());
        // Only the first tick waits; if every tick did, the handler would keep nesting.
        if (inside == 1) t.loop.waitWithEvents(1000);
    };
    t.fast.setInterval(500).setEnabled(true);
    t.loop.run(500);
    EXPECT_EQ(inside, 3) << "ticks at 500, then 1000 and 1500 inside the first";
    EXPECT_EQ(depthMax, 2);
}

TEST(SimLoop, EnablingOrSettingTheIntervalRestartsTheCount) {
    TwoTimers t;
    t.fast.onTimer = [&] { t.note("tick"); };
    t.fast.setInterval(1000).setEnabled(true);
    t.loop.run(700);
    t.fast.setEnabled(true);  // restart at 700
    // Counting from the restart, the tick falls at 700 + 1000 = 1700, not at 1000.
    t.loop.run(1000);
    t.fast.setInterval(300);  // restart at 1700
    t.loop.run(300);
    t.fast.setEnabled(false);
    t.loop.run(5000);
    EXPECT_EQ(t.log, (std::vector<std::string>{"1700 tick", "2000 tick"}));
    EXPECT_EQ(t.loop.ticks("timerFast"), 2);
}

TEST(SimLoop, SleepRunsNothingAndPostedWorkFromAnotherThreadRunsAtTheNextProcessing) {
    TwoTimers t;
    int ticks = 0;
    t.fast.onTimer = [&] { ++ticks; };
    t.fast.setInterval(100).setEnabled(true);
    t.loop.sleep(1000);
    EXPECT_EQ(ticks, 0);
    bool ran = false;
    std::thread worker([&] { t.loop.post([&] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(ran);
    t.loop.processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ticks, 1) << "an overdue timer ticks once, not once per missed interval";
}

TEST(SimLoop, ScriptedEventsRunInTimeOrderBetweenTicks) {
    TwoTimers t;
    t.fast.onTimer = [&] { t.note("tick"); };
    t.fast.setInterval(1000).setEnabled(true);
    t.loop.at(1500, [&] { t.note("user"); });
    // Added after the 1500 event yet run before it; at 1000 the timer's tick goes first.
    t.loop.at(1000, [&] { t.note("same instant"); });
    t.loop.run(2000);
    EXPECT_EQ(t.log, (std::vector<std::string>{"1000 tick", "1000 same instant", "1500 user",
                                               "2000 tick"}));
}
