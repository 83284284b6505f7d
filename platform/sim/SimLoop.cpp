#include "platform/sim/SimLoop.h"

#include <algorithm>
#include <limits>

#include "forms/Form.h"

namespace vt::sim {

using forms::Control;
using forms::Kind;
using forms::Prop;

void SimLoop::post(std::function<void()> fn) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
}

void SimLoop::at(std::int64_t when, std::function<void()> fn) {
    scheduled_.push_back({std::max(when, now_), seq_++, std::move(fn)});
}

void SimLoop::bind(forms::Form& form) {
    if (subscriptions_.count(&form)) return;
    for (auto& c : form.controls())
        if (c->kind() == Kind::Timer) {
            timers_.push_back({c.get(), -1});
            rearm(*c);
        }
    subscriptions_[&form] = form.subscribe([this](forms::Form&, Control* c, Prop p) {
        if (c && c->kind() == Kind::Timer && (p == Prop::Enabled || p == Prop::Interval)) rearm(*c);
    });
}

void SimLoop::unbind(forms::Form& form) {
    auto it = subscriptions_.find(&form);
    if (it == subscriptions_.end()) return;
    form.unsubscribe(it->second);
    subscriptions_.erase(it);
    std::erase_if(timers_, [&](const TimerState& t) { return &t.control->form() == &form; });
}

void SimLoop::rearm(Control& c) {
    for (auto& t : timers_)
        if (t.control == &c) t.due = (c.enabled() && c.interval() > 0) ? now_ + c.interval() : -1;
}

std::int64_t SimLoop::ticks(const std::string& timerName) const {
    auto it = tickCount_.find(timerName);
    return it == tickCount_.end() ? 0 : it->second;
}

std::int64_t SimLoop::nextDue(std::int64_t limit) const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (auto& t : timers_)
        if (t.due >= 0) best = std::min(best, t.due);
    for (auto& s : scheduled_) best = std::min(best, s.when);
    return best <= limit ? best : -1;
}

// Runs the one event that is due first (posted callbacks before timers, a timer before a
// scripted event due at the same moment in the order they were armed). Returns false when
// nothing is due now.
bool SimLoop::runOneDue() {
    std::function<void()> fn;
    {
        std::lock_guard lock(postedMutex_);
        if (!posted_.empty()) {
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
    }
    if (fn) {
        fn();
        return true;
    }
    TimerState* timer = nullptr;
    for (auto& t : timers_)
        if (t.due >= 0 && t.due <= now_ && (!timer || t.due < timer->due)) timer = &t;
    auto sched = std::min_element(scheduled_.begin(), scheduled_.end(),
                                  [](const Scheduled& a, const Scheduled& b) {
                                      return a.when != b.when ? a.when < b.when : a.seq < b.seq;
                                  });
    bool schedDue = sched != scheduled_.end() && sched->when <= now_;
    if (timer && (!schedDue || timer->due <= sched->when)) {
        Control* c = timer->control;
        // The next tick counts from this one, before the handler runs: a handler that lets
        // events run long enough sees its own timer tick again inside it.
        timer->due += c->interval();
        if (timer->due <= now_) timer->due = now_ + c->interval();
        ++tickCount_[c->key()];
        if (c->onTimer) c->onTimer();
        return true;
    }
    if (schedDue) {
        auto job = std::move(sched->fn);
        scheduled_.erase(sched);
        job();
        return true;
    }
    return false;
}

void SimLoop::processEvents() {
    ++depth_;
    // Only what is due at this moment runs; what a handler schedules for now runs too, but a
    // handler cannot starve the caller by re-arming itself for the same instant.
    for (int guard = 0; guard < 100000 && runOneDue(); ++guard) {
    }
    --depth_;
}

void SimLoop::waitWithEvents(int ms) {
    const std::int64_t target = now_ + std::max(ms, 0);
    processEvents();
    while (now_ < target) {
        std::int64_t next = nextDue(target);
        now_ = next < 0 ? target : std::max(next, now_);
        processEvents();
    }
}

}  // namespace vt::sim
