// The user-interface thread's event loop. The program has no loop of its own: timers, posted
// callbacks and user input run from here, also nested inside an operation that lets pending
// events run, exactly like the operations that wait for a dial or a second.
#pragma once

#include <cstdint>
#include <functional>

namespace vt::forms {
class Form;
}

namespace vt::platform {

class Loop {
  public:
    static constexpr std::int64_t kUntilSliceMs = 10;
    virtual ~Loop() = default;
    // Run what is due now (timers, posted callbacks, user input), then return.
    virtual void processEvents() = 0;
    // Keep processing events until ms milliseconds have passed.
    virtual void waitWithEvents(int ms) = 0;
    // Keep processing events until done() says yes or ms milliseconds have passed, whichever
    // comes first. This one asks after every slice of a few milliseconds; a loop that knows when
    // work was posted asks only then, and sleeps meanwhile.
    virtual void waitWithEventsUntil(int ms, const std::function<bool()>& done) {
        const std::int64_t end = nowMs() + ms;
        for (std::int64_t left = ms; !done() && left > 0; left = end - nowMs())
            waitWithEvents(static_cast<int>(left < kUntilSliceMs ? left : kUntilSliceMs));
    }
    // Block the thread without processing anything.
    virtual void sleep(int ms) = 0;
    // Thread-safe: fn runs on the user-interface thread at its next event processing.
    virtual void post(std::function<void()> fn) = 0;
    // Drive the timer controls of a window: a timer ticks while it is enabled with an interval
    // above 0; setting its interval or enabling it restarts its count.
    virtual void bind(forms::Form& form) = 0;
    virtual void unbind(forms::Form& form) = 0;
    // Monotonic milliseconds, for measuring waits.
    virtual std::int64_t nowMs() = 0;
};

}  // namespace vt::platform
