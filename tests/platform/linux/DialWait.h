// Dials through NmRemoteAccess from a Qt test's user-interface thread and waits for the report,
// counting the ticks of a timer meanwhile: proof that the thread was not blocked.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/NmRemoteAccess.h"
#include "tests/harness/QtTestLoop.h"

namespace vt::testkit {

// Counts the ticks of a user-interface timer. A tick may do work of its own, as the program's
// timers do in the middle of a dial.
struct Ticker {
    explicit Ticker(std::function<void()> work = {}) : work_(std::move(work)) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++ticks;
            if (work_) work_();
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;

  private:
    std::function<void()> work_;
};

struct Dialled {
    platform::DialOutcome outcome;
    std::int64_t ms = 0;
    bool onUserInterfaceThread = false;
    int ticks = 0;
};

// baseInterface: dialOn that device; "" dials as the program's dial does.
inline std::optional<Dialled> dialAndWait(QtTestLoop& loop, linuxos::NmRemoteAccess& ras,
                                          const std::string& name, int limitMs = 60000,
                                          std::function<void()> onTick = {},
                                          const std::string& baseInterface = "") {
    Ticker ticker(std::move(onTick));
    std::optional<Dialled> got;
    QElapsedTimer clock;
    clock.start();
    auto report = [&](platform::DialOutcome o) {
        got = Dialled{o, clock.elapsed(), QThread::currentThread() == qApp->thread(), 0};
    };
    if (baseInterface.empty())
        ras.dial(name, report);
    else
        ras.dialOn(name, baseInterface, report);
    while (!got && clock.elapsed() < limitMs) loop.waitWithEvents(5);
    if (got) got->ticks = ticker.ticks;
    return got;
}

inline bool waitFor(QtTestLoop& loop, const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (condition()) return true;
        loop.waitWithEvents(100);
    }
    return condition();
}

}  // namespace vt::testkit
