#include "qt/QtLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "forms/Form.h"

namespace vt::qt {

namespace {
// A wait after the application began to exit looks at posted work this often.
constexpr std::int64_t kExitingSliceMs = 10;
}  // namespace

void runHandler(const std::function<void()>& handler) noexcept {
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        qWarning("Unhandled failure in an event handler: %s", e.what());
    } catch (...) {
        qWarning("Unhandled failure in an event handler");
    }
}

QtLoop::QtLoop() : context_(std::make_unique<QObject>()) {
    clock_.start();
}

QtLoop::~QtLoop() {
    for (auto& [form, binding] : bindings_) form->unsubscribe(binding.subscription);
    // The timers are children of the context and go with it.
}

void QtLoop::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtLoop::waitWithEvents(int ms) {
    if (ms <= 0) {
        processEvents();
        return;
    }
    const std::int64_t end = nowMs() + ms;
    bool timedOut = false;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec(QEventLoop::AllEvents);
    if (timedOut) return;
    // The application is exiting: from now on every nested event loop returns at once. The wait
    // still lasts its time and lets posted work in, so that a caller waiting for a report in a
    // loop neither spins the processor nor waits forever.
    for (std::int64_t left = end - nowMs(); left > 0; left = end - nowMs()) {
        processEvents();
        QThread::msleep(static_cast<unsigned long>(std::min<std::int64_t>(left, kExitingSliceMs)));
    }
}

void QtLoop::waitWithEventsUntil(int ms, const std::function<bool()>& done) {
    const std::int64_t end = nowMs() + ms;
    if (done() || ms <= 0) return;
    bool timedOut = false;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    untils_.push_back({&loop, &done});
    loop.exec(QEventLoop::AllEvents);
    untils_.pop_back();
    if (timedOut || done()) return;
    // The application is exiting (see waitWithEvents).
    for (std::int64_t left = end - nowMs(); left > 0 && !done(); left = end - nowMs()) {
        processEvents();
        QThread::msleep(static_cast<unsigned long>(std::min<std::int64_t>(left, kExitingSliceMs)));
    }
}

void QtLoop::sleep(int ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

void QtLoop::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context_.get(),
        [this, fn = std::move(fn)] {
            runHandler(fn);
            // Only the innermost wait can end now; an outer one asks again once it runs.
            if (!untils_.empty() && (*untils_.back().done)()) untils_.back().loop->quit();
        },
        Qt::QueuedConnection);
}

std::int64_t QtLoop::nowMs() {
    return clock_.elapsed();
}

void QtLoop::bind(forms::Form& form) {
    if (bindings_.count(&form)) return;
    auto& binding = bindings_[&form];
    for (auto& c : form.controls())
        if (c->kind() == forms::Kind::Timer) sync(binding, *c);
    binding.subscription = form.subscribe([this](forms::Form& f, forms::Control* c, forms::Prop p) {
        if (!c || c->kind() != forms::Kind::Timer) return;
        if (p != forms::Prop::Enabled && p != forms::Prop::Interval) return;
        auto it = bindings_.find(&f);
        if (it != bindings_.end()) sync(it->second, *c);
    });
}

void QtLoop::unbind(forms::Form& form) {
    auto it = bindings_.find(&form);
    if (it == bindings_.end()) return;
    form.unsubscribe(it->second.subscription);
    for (auto& [control, timer] : it->second.timers) {
        timer->stop();
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        // The form may be unbound from inside one of its own ticks.
        timer->deleteLater();
    }
    bindings_.erase(it);
}

bool QtLoop::isTicking(const forms::Control& timer) const {
    auto it = bindings_.find(&timer.form());
    if (it == bindings_.end()) return false;
    auto t = it->second.timers.find(&timer);
    return t != it->second.timers.end() && t->second->isActive();
}

void QtLoop::sync(Binding& binding, forms::Control& control) {
    QTimer*& timer = binding.timers[&control];
    if (!timer) {
        timer = new QTimer(context_.get());
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [&control] {
            // Copied, so that a handler that replaces itself does not destroy what is running.
            auto tick = control.onTimer;
            runHandler(tick);
        });
    }
    // start() restarts the count, which is what setting the interval or enabling asks for.
    if (control.enabled() && control.interval() > 0)
        timer->start(control.interval());
    else
        timer->stop();
}

}  // namespace vt::qt
