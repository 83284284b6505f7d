// The user-interface loop on Qt: the program's waits and "let pending events run" are nested Qt
// event loops, its timer controls are QTimers, and work posted from other threads arrives as
// queued calls.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Loop.h"

class QTimer;
class QEventLoop;

namespace vt::forms {
class Control;
}

namespace vt::qt {

// Runs a handler of the program from inside Qt's event dispatch. An exception must not unwind
// through Qt, which is not written for it; an unguarded handler that fails is logged and the
// program goes on serving its next event.
void runHandler(const std::function<void()>& handler) noexcept;

class QtLoop : public platform::Loop {
  public:
    QtLoop();
    ~QtLoop() override;
    QtLoop(const QtLoop&) = delete;
    QtLoop& operator=(const QtLoop&) = delete;

    void processEvents() override;
    void waitWithEvents(int ms) override;
    void waitWithEventsUntil(int ms, const std::function<bool()>& done) override;
    void sleep(int ms) override;
    void post(std::function<void()> fn) override;
    // A bound form must be unbound before it is destroyed.
    void bind(forms::Form& form) override;
    void unbind(forms::Form& form) override;
    std::int64_t nowMs() override;

    // For tests and diagnostics: whether the timer control is counting right now.
    bool isTicking(const forms::Control& timer) const;

  private:
    struct Binding {
        int subscription = 0;
        std::unordered_map<const forms::Control*, QTimer*> timers;
    };
    void sync(Binding& binding, forms::Control& timer);

    QElapsedTimer clock_;
    // The waits that end once their condition holds, innermost last: posted work may fulfil one.
    struct Until {
        QEventLoop* loop;
        const std::function<bool()>* done;
    };
    std::vector<Until> untils_;
    // Owns the timers and receives the posted calls, so that neither outlives the loop.
    std::unique_ptr<QObject> context_;
    std::unordered_map<forms::Form*, Binding> bindings_;
};

}  // namespace vt::qt
