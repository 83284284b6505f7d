// The signals that end a desktop program's session: SIGTERM (shutdown, systemctl, kill), SIGHUP
// (the terminal or the session went away) and SIGINT (Ctrl+C in a terminal). A signal handler may
// do almost nothing, so it only writes the signal's number into a pipe; the user-interface thread
// reads it from there at its next event processing and runs the handler in peace.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vt::app {

class SessionEndSignals {
  public:
    // At most one at a time: the signals have one disposition per process.
    explicit SessionEndSignals(std::function<void(int signal)> handler);
    ~SessionEndSignals();
    SessionEndSignals(const SessionEndSignals&) = delete;
    SessionEndSignals& operator=(const SessionEndSignals&) = delete;

  private:
    void drain();

    std::function<void(int)> handler_;
    int readFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vt::app
