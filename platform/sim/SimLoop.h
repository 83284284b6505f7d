// The event loop in virtual time. Nothing waits for real: a wait jumps from one due timer or
// scripted event to the next, so hours of retries run in milliseconds and every nested tick
// happens in the same order on every run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Loop.h"

namespace vt::forms {
class Control;
}

namespace vt::sim {

class SimLoop : public platform::Loop {
  public:
    SimLoop() = default;
    void processEvents() override;
    void waitWithEvents(int ms) override;
    void sleep(int ms) override { now_ += ms; }
    void post(std::function<void()> fn) override;
    void bind(forms::Form& form) override;
    void unbind(forms::Form& form) override;
    std::int64_t nowMs() override { return now_; }

    // Control face for tests.
    // Schedule fn at an absolute virtual time (a user's click, a server dying).
    void at(std::int64_t when, std::function<void()> fn);
    void after(std::int64_t delay, std::function<void()> fn) { at(now_ + delay, std::move(fn)); }
    // Let virtual time run for ms, as the real program would between two user actions.
    void run(std::int64_t ms) { waitWithEvents(static_cast<int>(ms)); }
    // A blocking call that times out spends its time-out without running any event.
    void advance(std::int64_t ms) { now_ += ms; }
    // How deep the event processing is nested right now (0 = not inside any).
    int depth() const { return depth_; }
    std::int64_t ticks(const std::string& timerName) const;

  private:
    struct TimerState {
        forms::Control* control;
        std::int64_t due = -1;  // -1 = not armed
    };
    struct Scheduled {
        std::int64_t when;
        std::uint64_t seq;
        std::function<void()> fn;
    };
    void rearm(forms::Control& c);
    std::int64_t nextDue(std::int64_t limit) const;
    bool runOneDue();

    std::int64_t now_ = 0;
    int depth_ = 0;
    std::uint64_t seq_ = 0;
    std::vector<TimerState> timers_;
    std::map<forms::Form*, int> subscriptions_;
    std::vector<Scheduled> scheduled_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    std::map<std::string, std::int64_t> tickCount_;
};

}  // namespace vt::sim
