#include "app/SessionEndSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace vt::app {

namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

// The handler's only way out; written once before the handlers are installed.
volatile std::sig_atomic_t gWriteFd = -1;
struct sigaction gPrevious[kSignals.size()];

extern "C" void onSessionEndSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that will be handled; this one adds nothing.
    [[maybe_unused]] auto written = ::write(gWriteFd, &number, 1);
    errno = saved;
}

}  // namespace

SessionEndSignals::SessionEndSignals(std::function<void(int)> handler)
    : handler_(std::move(handler)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("no pipe for the session's end signals");
    readFd_ = fds[0];
    gWriteFd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &gPrevious[i]);
        // Whoever started the program ignoring one (nohup, a script's background job) meant it
        // to go on through that signal.
        if (gPrevious[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onSessionEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

SessionEndSignals::~SessionEndSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    notifier_.reset();
    ::close(gWriteFd);
    gWriteFd = -1;
    ::close(readFd_);
}

void SessionEndSignals::drain() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(readFd_, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (handler_) handler_(numbers[i]);
}

}  // namespace vt::app
